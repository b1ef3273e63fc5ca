// A run of local items copied or moved onto an SMB mount in one batch of the local provider, which
// uploads them over SMB2 directly; the run counts as one progress unit and is recorded item by item.
#include "SorvelCore/Engine/Execution/SMBBatch.h"

#include <algorithm>
#include <unordered_set>

#include "SorvelBase/Providers/FileProvider.h"
#include "SorvelBase/Providers/LocalCopying.h"
#include "SorvelCore/Engine/Execution/ItemTransfer.h"
#include "SorvelCore/Engine/Execution/OriginalRemoval.h"
#include "SorvelCore/Engine/FileOperationEngine.h"

namespace sorvel::core {

namespace {

// The pairs of a batch whose item did not arrive whole in an earlier run.
std::vector<std::pair<FileLocation, FileLocation>>
notArrived(const std::vector<std::pair<FileLocation, FileLocation>>& pairs, const CopiedSoFar& before)
{
    std::unordered_set<std::string> arrived;
    for (const auto& object : before.arrived) {
        arrived.insert(object.source + "\n" + object.destination);
    }
    std::vector<std::pair<FileLocation, FileLocation>> left;
    for (const auto& pair : pairs) {
        const auto source = FileOperationEngine::resolved(pair.first).path();
        if (!arrived.contains(source + "\n" + pair.second.path())) {
            left.push_back(pair);
        }
    }
    return left;
}

} // namespace

LocalCopyOutcome SMBBatch::skippedAfterPart(const std::vector<std::pair<FileLocation, FileLocation>>& pairs,
                                            const CopiedSoFar& before, const std::vector<TransferIssue>& problems)
{
    // What arrived, as the failure of the last run found it still standing, is the copy's.
    LocalCopyOutcome outcome{"smb2", before.bytes, before.items, {}, {}, false, before.arrived};
    for (const auto& pair : notArrived(pairs, before)) {
        const auto& destination = pair.second.path();
        if (std::find(before.madeFolders.begin(), before.madeFolders.end(), destination) == before.madeFolders.end()) {
            outcome.failedSources.push_back(pair.first.path());
            outcome.rootFailed = true;
            continue;
        }
        // The folder is the copy's own and stays with what arrived in it; what did not is what the
        // failure named below it.
        const auto root = FileOperationEngine::resolved(pair.first).path();
        for (const auto& problem : problems) {
            if (problem.sourcePath.starts_with(root + "/") && problem.stage != TransferIssue::Stage::setAttributes &&
                problem.stage != TransferIssue::Stage::removeSource) {
                outcome.failedSources.push_back(problem.sourcePath);
            }
        }
    }
    return outcome;
}

bool SMBBatch::run(const std::vector<BatchItem>& items, const FileLocation& into, FileOperationKind kind,
                   FileProvider& local, ExecState& state, ProgressReporter& reporter, bool topLevel) const
{
    auto* batch = local.localCopying();
    if (batch == nullptr || items.empty()) {
        return false;
    }
    std::vector<std::pair<FileLocation, FileLocation>> pairs;
    std::int64_t count = 0;
    std::optional<std::int64_t> known = 0;
    for (const auto& item : items) {
        pairs.emplace_back(item.source, into.appending(item.name));
        count += item.items.value_or(1);
        known = known && item.bytes ? std::optional(*known + *item.bytes) : std::nullopt;
    }
    const auto unit = reporter.beginUnit();
    const auto mark = state.reportedCount();
    const auto events = ItemTransfer::copyEvents(reporter, unit, count);

    std::optional<LocalCopyOutcome> outcome;
    bool declined = false;
    // What the failed runs of this batch left as their own: a Retry takes the batch up from there. The
    // whole batch goes again: the run looks at what arrived before, passes over what still stands as
    // it arrived and counts it, and meets anything else at a name as a name taken.
    CopiedSoFar before;
    bool copied = engine_.attempt(state, TransferIssue::Stage::writeDestination, items.front().source,
                                  pairs.front().second, count, [&] {
                                      try {
                                          outcome = batch->copySMBBatch(pairs, into, events, before);
                                      } catch (const PartlyCopiedError& failure) {
                                          before = failure.copied();
                                          throw;
                                      }
                                      declined = !outcome;
                                  });
    if (!copied && !before.empty()) {
        // Skipped after part of it arrived: that part stays the copy's, the rest failed with the
        // batch. One by one, the items would meet what arrived as names taken.
        outcome = skippedAfterPart(pairs, before, state.reportedSince(mark));
        copied = true;
    }
    if (!copied || declined) {
        // Whatever the attempt counted is taken back: the items go one by one next.
        reporter.endUnit(unit, 0, 0);
        return false;
    }
    reporter.endUnit(unit, known ? known : std::optional(outcome->bytes), count);

    const std::unordered_set<std::string> failed(outcome->failedSources.begin(),
                                                 outcome->failedSources.end());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        const auto& destination = pairs[i].second;
        if (item.source.isLocal() && failed.contains(item.source.path())) {
            continue;
        }
        // A copy first, whatever becomes of its original.
        state.copied.push_back(destination);
        if (topLevel) {
            state.created.push_back(destination);
        }
        if (kind != FileOperationKind::move) {
            continue;
        }
        // What of the batch's outcome belongs to this item.
        const auto root = FileOperationEngine::resolved(item.source).path();
        std::vector<CopiedObject> arrived;
        bool partial = false;
        for (const auto& object : outcome->arrived) {
            if (object.source == root || object.source.starts_with(root + "/")) {
                arrived.push_back(object);
            }
        }
        for (const auto& path : outcome->failedSources) {
            partial = partial || path.starts_with(root + "/");
        }
        if (OriginalRemoval(engine_).removeArrived(item.source, destination, arrived, {}, partial, state)) {
            std::erase(state.copied, destination);
            state.moved.push_back({item.source, destination});
        }
    }
    if (!topLevel) {
        return true;
    }
    if (!outcome->failedSources.empty() || outcome->rootFailed) {
        state.bytes += outcome->bytes;
        state.items += outcome->items;
    } else {
        state.addCompleted(known ? known : std::optional(outcome->bytes), count, state.reportedSince(mark));
    }
    return true;
}

} // namespace sorvel::core
