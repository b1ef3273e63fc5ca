// The originals of moves removed as far as their copies prove them: a local original only while it is
// still the object that was copied, an original on another provider once its copy is verified, and of
// a transfer between providers the original and its copy walked side by side, so that what failed, what
// is missing and the folders that hold either stay.
#include "SorvelCore/Engine/Execution/OriginalRemoval.h"

#include <algorithm>
#include <cerrno>
#include <unordered_map>
#include <unordered_set>
#include <sys/stat.h>
#include <unistd.h>

#include "SorvelBase/Concurrency/Offload.h"
#include "SorvelBase/Providers/FileProvider.h"
#include "SorvelBase/Text/Localization.h"
#include "SorvelCore/Engine/FileOperationEngine.h"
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

FileKind plainKind(FileKind kind)
{
    return isDirectoryLike(kind) ? FileKind::directory : kind;
}

bool atOrInside(const std::string& path, const std::string& top)
{
    return path == top || path.starts_with(top == "/" ? top : top + "/");
}

FileLocation resolved(const FileLocation& location)
{
    return FileOperationEngine::resolved(location);
}
} // namespace

bool OriginalRemoval::copyArrived(const FileLocation& original, const FileLocation& copy) const
{
    auto from = engine_.provider(original);
    auto to = engine_.provider(copy);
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
        return match != byName.end() && copyArrived(resolved(child.location), resolved(match->second.location));
    });
}

bool OriginalRemoval::removeMoved(const FileLocation& source, const FileLocation& copiedTo,
                                  const std::optional<LocalCopyOutcome>& outcome, FileProvider& provider,
                                  ExecState& state) const
{
    if (outcome && source.isLocal() && copiedTo.isLocal()) {
        return removeArrived(source, copiedTo, outcome->arrived, {}, !outcome->failedSources.empty(), state);
    }
    return engine_.attempt(state, TransferIssue::Stage::removeSource, source, copiedTo, 1,
                           [&] { removeVerified(provider, source, copiedTo); });
}

bool OriginalRemoval::removeArrived(const FileLocation& original, const FileLocation& copy,
                                    const std::vector<CopiedObject>& arrived,
                                    const ArrivedOriginals::CopyCheck& check, bool partial, ExecState& state) const
{
    const auto root = resolved(original).path();
    const auto copyRoot = resolved(copy).path();
    ArrivedOriginals::Result removal;
    const bool ran = engine_.attempt(state, TransferIssue::Stage::removeSource, original, copy, 1, [&] {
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
    reportStaying(removal, arrived, root, copyRoot);
    struct stat st {};
    const bool gone = ::lstat(root.c_str(), &st) != 0;
    // A copy that went on after errors leaves what failed behind and still counts as a move; whatever
    // stays because it changed makes it a copy, so undoing it never takes the newer original away.
    return gone || (partial && removal.kept.empty());
}

void OriginalRemoval::reportStaying(const ArrivedOriginals::Result& removal, const std::vector<CopiedObject>& arrived,
                                    const std::string& root, const std::string& copyRoot)
{
    auto context = TransferContext::current();
    if (!context) {
        return;
    }
    std::unordered_map<std::string, const CopiedObject*> byPath;
    for (const auto& object : arrived) {
        byPath.emplace(object.source, &object);
    }
    auto report = [&](TransferIssue issue, const std::string& path) {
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
}

SorvelError OriginalRemoval::copyMismatch(const FileLocation& original)
{
    return SorvelError::io(L("The copy of \u201c%@\u201d does not match its original, which was kept.", original.name()));
}

void OriginalRemoval::removeVerified(FileProvider& owner, const FileLocation& original, const FileLocation& copy) const
{
    // Name and existence prove nothing: a copy that is not whole keeps its original.
    if (!copyArrived(original, copy)) {
        throw copyMismatch(original);
    }
    owner.removeItem(original);
}

std::vector<CopiedObject> OriginalRemoval::sentOriginals(const ExecState& state, const std::string& root)
{
    std::vector<CopiedObject> objects;
    for (const auto& [path, object] : state.sentOriginals) {
        if (path == root || path.starts_with(root + "/")) {
            objects.push_back(object);
        }
    }
    // Called without a transfer before it: the originals as they are now are all there is to go by.
    return objects.empty() ? ArrivedOriginals::snapshot(root) : objects;
}

bool OriginalRemoval::removeTransferred(const FileLocation& original, const FileLocation& arrivedAt,
                                        const std::vector<std::string>& failed, ExecState& state) const
{
    const auto p = resolved(original).path();
    bool inside = false;
    for (const auto& path : failed) {
        if (path == p || p.rfind(path + "/", 0) == 0) {
            return false;
        }
        inside = inside || path.rfind(p + "/", 0) == 0;
    }
    auto source = engine_.provider(original);
    auto destination = engine_.provider(arrivedAt);
    if (inside) {
        return removeAround(original, arrivedAt, failed, *source, *destination, state);
    }
    const auto stage = TransferIssue::Stage::removeSource;
    if (original.isLocal()) {
        // An original of the local disks goes by the one rule for them: only while it is still what was
        // sent, once its copy is there in full.
        if (!engine_.attempt(state, stage, original, arrivedAt, 1, [&] {
                if (!copyArrived(original, arrivedAt)) {
                    throw copyMismatch(original);
                }
            })) {
            return false;
        }
        return removeArrived(original, arrivedAt, sentOriginals(state, p), [](const CopiedObject&) { return true; },
                             false, state);
    }
    return engine_.attempt(state, stage, original, arrivedAt, 1,
                           [&] { removeVerified(*source, original, arrivedAt); });
}

bool OriginalRemoval::removeAround(const FileLocation& original, const FileLocation& arrivedAt,
                                   const std::vector<std::string>& failed, FileProvider& source,
                                   FileProvider& destination, ExecState& state) const
{
    const auto stage = TransferIssue::Stage::removeSource;
    std::vector<FileItem> children;
    std::unordered_set<std::string> names;
    if (!engine_.attempt(state, stage, original, arrivedAt, 1, [&] {
            children = source.list(original, true);
            names.clear();
            for (const auto& item : destination.list(arrivedAt, true)) {
                names.insert(item.name);
            }
        })) {
        return false;
    }
    bool allRemoved = true;
    for (const auto& child : children) {
        FileOperationEngine::checkpoint();
        if (names.contains(child.name)) {
            allRemoved =
                removeTransferred(resolved(child.location), arrivedAt.appending(child.name), failed, state) &&
                allRemoved;
        } else {
            allRemoved = false;
        }
    }
    if (!allRemoved) {
        return false;
    }
    // Emptied by the walk; anything that appeared in it meanwhile keeps it.
    bool emptied = true;
    bool passed = engine_.attempt(state, stage, original, arrivedAt, 1, [&] {
        emptied = source.list(original, true).empty();
        if (emptied) {
            source.removeItem(original);
        }
    });
    return passed && emptied;
}

void OriginalRemoval::removeRetried(const FileLocation& original, const RetryPlan::OriginalCheck& check) const
{
    const auto place = resolved(original);
    if (!check.copy) {
        throw copyMismatch(place);
    }
    const auto copy = resolved(*check.copy);
    if (place.isLocal()) {
        // Still the object that was copied, or it stays: a newer original is never given up for an
        // older copy.
        auto copied = check.copiedState ? ArrivedOriginals::stateFromText(*check.copiedState) : std::nullopt;
        struct stat now {};
        if (!copied || ::lstat(place.path().c_str(), &now) != 0) {
            throw copyMismatch(place);
        }
        if (!ArrivedOriginals::unchanged(now, *copied)) {
            throw SorvelErrors::originalChanged(place.path());
        }
        const bool whole = copy.isLocal() && !S_ISDIR(now.st_mode)
                               ? ArrivedOriginals::faithfulCopy({place.path(), copy.path(), *copied, {}})
                               : copyArrived(place, copy);
        if (!whole) {
            throw copyMismatch(place);
        }
    } else if (!copyArrived(place, copy)) {
        throw copyMismatch(place);
    }
    engine_.provider(place)->removeItem(place);
}

void OriginalRemoval::removeEmptiedFolders(const FileLocation& moved, const FileLocation& upTo) const noexcept
{
    try {
        const auto top = resolved(upTo);
        auto owner = engine_.provider(top);
        if (owner->exists(resolved(moved))) {
            return;
        }
        for (auto folder = resolved(moved).parent(); folder && atOrInside(folder->path(), top.path());
             folder = folder->parent()) {
            if (folder->isLocal()) {
                // rmdir goes only when the folder is empty, whatever arrives in it meanwhile.
                if (::rmdir(folder->path().c_str()) != 0) {
                    return;
                }
            } else {
                if (!owner->list(*folder, true).empty()) {
                    return;
                }
                owner->removeItem(*folder);
            }
            if (folder->path() == top.path()) {
                return;
            }
        }
    } catch (...) {
        Log::warning(LogCategory::fileOps, "Emptied folder not removed",
                     LogParams{{"path", FileOperationEngine::logPath(moved)}}, std::current_exception());
    }
}

} // namespace sorvel::core
