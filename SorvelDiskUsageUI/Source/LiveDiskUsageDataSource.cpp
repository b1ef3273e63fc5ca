/*
 * Forwards the window's requests to volume discovery, the planner, the scanner and the snapshot
 * store. Saved snapshots feed back into planning, where the last total of a folder becomes the
 * estimate for its next scan. The members are const, so concurrent calls share no state that
 * changes here.
 */
#include "SorvelDiskUsageUI/Source/LiveDiskUsageDataSource.h"

#include <algorithm>
#include <exception>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelDiskUsage/Scan/ScanPlanner.h"
#include "SorvelDiskUsage/Volumes/VolumeDiscovery.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::diskusage {

LiveDiskUsageDataSource::LiveDiskUsageDataSource(std::optional<SnapshotStore> store, DiskScanner::Options options)
    : store_(store ? std::move(*store) : SnapshotStore::standard()), options_(std::move(options))
{
}

std::vector<DiskVolume> LiveDiskUsageDataSource::volumes()
{
    // Discovery runs to its end even when the caller gives up: it is short and leaves nothing behind.
    return withoutCancellation([] { return VolumeDiscovery::discover(); });
}

FullDiskAccess::Status LiveDiskUsageDataSource::fullDiskAccess()
{
    return FullDiskAccess::probe();
}

std::optional<ScanPlan> LiveDiskUsageDataSource::plan(const DiskUsageTarget& target,
                                                      const std::vector<DiskVolume>& volumes, bool partial)
{
    if (target.isVolume()) {
        auto volume = std::find_if(volumes.begin(), volumes.end(),
                                   [&](const DiskVolume& candidate) { return candidate.id == target.value; });
        if (volume == volumes.end()) {
            return std::nullopt;
        }
        return ScanPlanner::plan(*volume, {}, partial);
    }
    // Planned once without an estimate, because the snapshot key and root path needed for the
    // lookup come out of the plan itself. If a snapshot turns up, the plan is made again with its
    // total; otherwise this first one stands.
    ScanPlan first = ScanPlanner::plan(target.value, volumes, std::nullopt, {}, partial);
    // The last scan of the same folder tells how much to expect, so the progress has a fraction.
    if (auto last = store_.latest(first.scope.snapshotKey, first.rootPath, std::nullopt)) {
        return ScanPlanner::plan(target.value, volumes, last->totalConsumed, {}, partial);
    }
    return first;
}

ScanResult LiveDiskUsageDataSource::scan(const ScanPlan& plan, const ProgressHandler& progress)
{
    DiskScanner scanner(options_);
    return scanner.scan(plan, progress);
}

std::optional<DiskSnapshot> LiveDiskUsageDataSource::previousSnapshot(const std::string& volumeUUID,
                                                                      const std::string& rootPath)
{
    // Shielded like discovery, so a cancelled caller still gets the lookup's answer rather than a
    // cancellation error.
    return withoutCancellation([&] { return store_.latest(volumeUUID, rootPath, std::nullopt); });
}

void LiveDiskUsageDataSource::saveSnapshot(const DiskSnapshot& snapshot, int retention)
{
    // Saving and pruning run as one shielded step, so a cancellation does not come between them.
    withoutCancellation([&] {
        try {
            store_.save(snapshot);
        } catch (...) {
            Log::error(LogCategory::diskUsage, "Snapshot save failed", LogParams{{"root", snapshot.rootPath}},
                       std::current_exception());
            // Leaves before pruning: with nothing new stored, older snapshots must not be removed
            // to make room.
            return;
        }
        store_.prune(snapshot.volumeUUID, snapshot.rootPath, std::max(retention, 1));
    });
}

} // namespace sorvel::diskusage
