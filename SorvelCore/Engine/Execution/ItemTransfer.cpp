// One item carried into a folder of its own provider: a move by rename, or a copy (also a move across
// local volumes, whose original is removed once the copy is verified), with the replaced item set aside
// first and put back when the new one does not arrive.
#include "SorvelCore/Engine/FileOperationEngine.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Providers/FileProvider.h"
#include "SorvelBase/Text/Localization.h"
#include "SorvelBase/Concurrency/Offload.h"
#include "SorvelBase/Providers/LocalCopying.h"
#include "SorvelCore/Local/Removal/ArrivedOriginals.h"
#include "SorvelCore/Util/SorvelErrors.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelLog/Transfer/TransferContext.h"

namespace sorvel::core {

namespace {
bool continuesOnError()
{
    auto context = TransferContext::current();
    return context && context->continueOnError();
}

// Settles the item set aside for a replacement on every way out: committed when the new item stands at
// its place, put back otherwise.
class ReplacementGuard {
public:
    ReplacementGuard(const FileOperationEngine& engine, ExecState& state) : engine_(engine), state_(state) {}
    ReplacementGuard(const ReplacementGuard&) = delete;
    ReplacementGuard& operator=(const ReplacementGuard&) = delete;
    ~ReplacementGuard() { putBack(); }

    void hold(FileOperationEngine::SetAside aside)
    {
        aside_ = std::move(aside);
        holding_ = true;
    }
    void putBack() noexcept
    {
        if (std::exchange(holding_, false)) {
            engine_.putBack(aside_, state_);
        }
    }
    void commit() noexcept
    {
        if (std::exchange(holding_, false)) {
            engine_.commitReplace(aside_, state_);
        }
    }
    // The new item stands at the place but is not whole: the old one is neither put back nor trashed; it
    // is kept under its hidden name, told and recorded for undo.
    void keep() noexcept
    {
        if (std::exchange(holding_, false)) {
            engine_.keepSetAside(aside_, state_);
        }
    }

private:
    FileOperationEngine::SetAside aside_;
    bool holding_ = false;
    const FileOperationEngine& engine_;
    ExecState& state_;
};

FileKind plainKind(FileKind kind)
{
    return isDirectoryLike(kind) ? FileKind::directory : kind;
}
} // namespace

bool FileOperationEngine::fatalSince(const ExecState& state, std::size_t mark)
{
    auto since = state.reportedSince(mark);
    return std::any_of(since.begin(), since.end(), [](const auto& issue) { return issue.isFatal; });
}

bool FileOperationEngine::copyArrived(const FileLocation& original, const FileLocation& copy) const
{
    auto from = provider(original);
    auto to = provider(copy);
    auto source = from->stat(original);
    FileItem arrived = [&] {
        try {
            return to->stat(copy);
        } catch (...) {
            return FileItem();
        }
    }();
    if (arrived.location != copy || plainKind(source.kind) != plainKind(arrived.kind)) {
        return false;
    }
    if (source.kind == FileKind::regular) {
        return source.size.value_or(0) == arrived.size.value_or(0);
    }
    if (plainKind(source.kind) != FileKind::directory) {
        return true;
    }
    auto children = from->list(original, true);
    auto copies = to->list(copy, true);
    if (children.size() != copies.size()) {
        return false;
    }
    std::unordered_map<std::string, FileItem> byName;
    for (auto& item : copies) {
        byName.insert_or_assign(item.name, std::move(item));
    }
    return std::all_of(children.begin(), children.end(), [&](const FileItem& child) {
        auto match = byName.find(child.name);
        return match != byName.end() &&
               copyArrived(resolved(child.location), resolved(match->second.location));
    });
}

LocalCopyListener FileOperationEngine::copyEvents(ProgressReporter& reporter,
                                                  const ProgressReporter::Unit& unit,
                                                  std::optional<std::int64_t> limit)
{
    return [&reporter, unit, limit](const LocalCopyEvent& event) {
        switch (event.kind) {
        case LocalCopyEvent::Kind::bytes:
            reporter.unitBytes(unit, event.bytes);
            break;
        case LocalCopyEvent::Kind::file:
            reporter.setFile(event.file);
            break;
        case LocalCopyEvent::Kind::itemFinished:
            reporter.unitItem(unit, limit, std::nullopt);
            break;
        }
    };
}

std::optional<LocalCopyOutcome>
FileOperationEngine::copyWithinProvider(const FileLocation& source, const FileLocation& destination,
                                        FileProvider& provider, const ProgressReporter::Unit& unit,
                                        std::optional<std::int64_t> limit, ProgressReporter& reporter) const
{
    if (auto* local = provider.localCopying()) {
        return local->copy(source, destination, copyEvents(reporter, unit, limit));
    }
    provider.copy(source, destination,
                  [&reporter, unit](std::int64_t bytes) { reporter.unitBytes(unit, bytes); });
    return std::nullopt;
}

bool FileOperationEngine::removeMovedOriginal(const FileLocation& source, const FileLocation& copiedTo,
                                              const std::optional<LocalCopyOutcome>& outcome,
                                              FileProvider& provider, ExecState& state) const
{
    if (outcome && source.isLocal() && copiedTo.isLocal()) {
        return removeArrivedOriginals(source, copiedTo, outcome->arrived, {}, !outcome->failedSources.empty(),
                                      state);
    }
    return attempt(state, TransferIssue::Stage::removeSource, source, copiedTo, 1,
                   [&] { removeVerified(provider, source, copiedTo); });
}

bool FileOperationEngine::removeArrivedOriginals(const FileLocation& original, const FileLocation& copy,
                                                 const std::vector<CopiedObject>& arrived,
                                                 const ArrivedOriginals::CopyCheck& check, bool partial,
                                                 ExecState& state) const
{
    const auto root = resolved(original).path();
    const auto copyRoot = resolved(copy).path();
    ArrivedOriginals::Result removal;
    const bool ran = attempt(state, TransferIssue::Stage::removeSource, original, copy, 1, [&] {
        removal = offload([&] { return ArrivedOriginals::remove(arrived, check); });
        // Without going on after errors, the first original that stays ends the step like any failure.
        if (!continuesOnError()) {
            if (!removal.kept.empty()) {
                throw SorvelErrors::originalChanged(removal.kept.front());
            }
            if (!removal.failures.empty()) {
                throw SorvelErrors::posix(removal.failures.front().code, removal.failures.front().path);
            }
        }
    });
    if (!ran) {
        return false;
    }
    std::unordered_map<std::string, const CopiedObject*> byPath;
    for (const auto& object : arrived) {
        byPath.emplace(object.source, &object);
    }
    auto report = [&](TransferIssue issue, const std::string& path) {
        auto context = TransferContext::current();
        if (!context) {
            return;
        }
        issue.isFatal = false;
        if (auto object = byPath.find(path); object != byPath.end()) {
            issue.facts[ArrivedOriginals::copiedStateFact] = ArrivedOriginals::stateText(object->second->st);
        }
        context->report(issue);
    };
    // An original that changed while it was copied is newer than its copy: it stays, and is told.
    auto copyOf = [&](const std::string& path) { return copyRoot + path.substr(std::min(root.size(), path.size())); };
    for (const auto& path : removal.kept) {
        report(TransferIssue::from(SorvelErrors::originalChanged(path), TransferIssue::Stage::removeSource, path,
                                   copyOf(path)),
               path);
    }
    for (const auto& failure : removal.failures) {
        report(TransferIssue::posix(failure.code, TransferIssue::Stage::removeSource, failure.path,
                                    copyOf(failure.path)),
               failure.path);
    }
    struct stat st {};
    const bool gone = ::lstat(root.c_str(), &st) != 0;
    // A copy that went on after errors leaves what failed behind and still counts as a move; whatever
    // stays because it changed makes it a copy, so undoing it never takes the newer original away.
    return gone || (partial && removal.kept.empty());
}

SorvelError FileOperationEngine::copyMismatch(const FileLocation& original)
{
    return SorvelError::io(L("The copy of \u201c%@\u201d does not match its original, which was kept.", original.name()));
}

void FileOperationEngine::removeVerified(FileProvider& owner, const FileLocation& original,
                                         const FileLocation& copy) const
{
    // Name and existence prove nothing: a copy that is not whole keeps its original.
    if (!copyArrived(original, copy)) {
        throw copyMismatch(original);
    }
    owner.removeItem(original);
}

void FileOperationEngine::transferItem(const BatchItem& item, const FileLocation& into,
                                       FileOperationKind kind, FileProvider& provider, ExecState& state,
                                       ProgressReporter& reporter, bool topLevel) const
{
    const auto destination = into.appending(item.name);
    const auto items = item.items.value_or(1);
    reporter.setFile(item.name);
    const auto unit = reporter.beginUnit();
    UnitClosing closing(reporter, unit, item.bytes, items);
    ReplacementGuard replacement(*this, state);

    if (item.replacing &&
        !attempt(state, TransferIssue::Stage::replaceExisting, item.source, *item.replacing, items,
                 [&] { replacement.hold(removeForReplace(*item.replacing, state)); })) {
        return;
    }

    const auto mark = state.reportedCount();
    auto renames = [&] {
        return kind == FileOperationKind::move && !forceCopyDeleteMoves_ &&
               !movesByCopy(item.source, destination);
    };
    const auto stage = renames() ? TransferIssue::Stage::rename : TransferIssue::Stage::writeDestination;
    std::optional<LocalCopyOutcome> outcome;
    bool byCopy = false;
    if (!attempt(state, stage, item.source, destination, items, [&] {
            byCopy = !renames();
            if (byCopy) {
                outcome = copyWithinProvider(item.source, destination, provider, unit, item.items, reporter);
            } else {
                outcome.reset();
                provider.move(item.source, destination);
            }
        })) {
        return;
    }
    if (outcome && outcome->rootFailed) {
        return;
    }
    if (!outcome && continuesOnError() && !provider.exists(destination)) {
        return;
    }
    // The new item stands at its place: the old one is not needed to undo a failure any more, unless
    // parts of the new one are missing; then it is all that holds them.
    const auto since = state.reportedSince(mark);
    const bool incomplete =
        (outcome && !outcome->failedSources.empty()) ||
        std::any_of(since.begin(), since.end(), [](const TransferIssue& issue) {
            return issue.stage != TransferIssue::Stage::setAttributes &&
                   issue.stage != TransferIssue::Stage::removeSource;
        });
    if (incomplete) {
        replacement.keep();
    } else {
        replacement.commit();
    }

    // Recorded as copied before its original is touched: whatever happens to the original, the copy
    // stands and undoing the run removes it.
    state.copied.push_back(destination);
    if (topLevel) {
        state.created.push_back(destination);
        if (outcome && !outcome->failedSources.empty()) {
            state.bytes += outcome->bytes;
            state.items += outcome->items;
        } else {
            auto bytes = item.bytes ? item.bytes : (outcome ? std::optional(outcome->bytes) : std::nullopt);
            auto count = item.items ? *item.items : (outcome ? std::max<std::int64_t>(outcome->items, 1) : 1);
            state.addCompleted(bytes, count, state.reportedSince(mark));
        }
    }
    if (kind != FileOperationKind::move) {
        return;
    }
    // A move whose original stays whole is a copy, and undoing it removes only the copy.
    if (byCopy && !removeMovedOriginal(item.source, destination, outcome, provider, state)) {
        return;
    }
    std::erase(state.copied, destination);
    state.moved.push_back({item.source, destination});
}

} // namespace sorvel::core
