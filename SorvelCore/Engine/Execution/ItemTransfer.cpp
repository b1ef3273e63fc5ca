// One item carried into a folder of its own provider: a move by rename, or a copy (also a move across
// local volumes, whose original is removed once the copy is verified), with the replaced item set aside
// first and put back when the new one does not arrive.
#include "SorvelCore/Engine/Execution/ItemTransfer.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Providers/FileProvider.h"
#include "SorvelBase/Text/Localization.h"
#include "SorvelBase/Concurrency/Offload.h"
#include "SorvelBase/Providers/LocalCopying.h"
#include "SorvelCore/Engine/Execution/OriginalRemoval.h"
#include "SorvelCore/Engine/Execution/Replacement.h"
#include "SorvelCore/Engine/Execution/SMBBatch.h"
#include "SorvelCore/Engine/FileOperationEngine.h"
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
    ReplacementGuard(const FileOperationEngine& engine, ExecState& state) : replacement_(engine), state_(state) {}
    ReplacementGuard(const ReplacementGuard&) = delete;
    ReplacementGuard& operator=(const ReplacementGuard&) = delete;
    ~ReplacementGuard() { putBack(); }

    void hold(Replacement::SetAside aside)
    {
        aside_ = std::move(aside);
        holding_ = true;
    }
    void putBack() noexcept
    {
        if (std::exchange(holding_, false)) {
            replacement_.putBack(aside_, state_);
        }
    }
    void commit() noexcept
    {
        if (std::exchange(holding_, false)) {
            replacement_.commit(aside_, state_);
        }
    }
    // The new item stands at the place but is not whole: the old one is neither put back nor trashed; it
    // is kept under its hidden name, told and recorded for undo.
    void keep() noexcept
    {
        if (std::exchange(holding_, false)) {
            replacement_.keep(aside_, state_);
        }
    }

private:
    Replacement::SetAside aside_;
    bool holding_ = false;
    Replacement replacement_;
    ExecState& state_;
};

} // namespace

LocalCopyListener ItemTransfer::copyEvents(ProgressReporter& reporter, const ProgressReporter::Unit& unit,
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
ItemTransfer::copyWithinProvider(const FileLocation& source, const FileLocation& destination, FileProvider& provider,
                                 const ProgressReporter::Unit& unit, std::optional<std::int64_t> limit,
                                 ProgressReporter& reporter, CopiedSoFar& before) const
{
    if (auto* local = provider.localCopying()) {
        try {
            return local->copy(source, destination, copyEvents(reporter, unit, limit), before);
        } catch (const PartlyCopiedError& failure) {
            before = failure.copied();
            throw;
        }
    }
    provider.copy(source, destination,
                  [&reporter, unit](std::int64_t bytes) { reporter.unitBytes(unit, bytes); });
    return std::nullopt;
}

void ItemTransfer::run(const BatchItem& item, const FileLocation& into, FileOperationKind kind,
                       FileProvider& provider, ExecState& state, ProgressReporter& reporter, bool topLevel) const
{
    const auto destination = into.appending(item.name);
    const auto items = item.items.value_or(1);
    reporter.setFile(item.name);
    const auto unit = reporter.beginUnit();
    UnitClosing closing(reporter, unit, item.bytes, items);
    ReplacementGuard replacement(engine_, state);

    if (item.replacing &&
        !engine_.attempt(state, TransferIssue::Stage::replaceExisting, item.source, *item.replacing, items,
                         [&] { replacement.hold(Replacement(engine_).setAside(*item.replacing, state)); })) {
        return;
    }

    const auto mark = state.reportedCount();
    auto renames = [&] {
        return kind == FileOperationKind::move && !engine_.forceCopyDeleteMoves() &&
               !FileOperationEngine::movesByCopy(item.source, destination);
    };
    const auto stage = renames() ? TransferIssue::Stage::rename : TransferIssue::Stage::writeDestination;
    std::optional<LocalCopyOutcome> outcome;
    bool byCopy = false;
    // What the failed attempts of the copy left as their own: a Retry takes the copy up from there.
    CopiedSoFar before;
    if (!engine_.attempt(state, stage, item.source, destination, items, [&] {
            byCopy = !renames();
            if (byCopy) {
                outcome = copyWithinProvider(item.source, destination, provider, unit, item.items, reporter, before);
            } else {
                outcome.reset();
                provider.move(item.source, destination);
            }
        })) {
        if (!byCopy || before.empty()) {
            return;
        }
        // Skipped after part of the copy arrived: that part stays the copy's, as in a batch.
        outcome = SMBBatch::skippedAfterPart({{item.source, destination}}, before, state.reportedSince(mark));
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
    if (byCopy && !OriginalRemoval(engine_).removeMoved(item.source, destination, outcome, provider, state)) {
        return;
    }
    std::erase(state.copied, destination);
    state.moved.push_back({item.source, destination});
}

} // namespace sorvel::core
