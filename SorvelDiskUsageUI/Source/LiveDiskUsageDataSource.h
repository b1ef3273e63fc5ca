// The data source the application uses: the scanner module's discovery, planner, scanner and snapshot
// store, each call independent of the others (a new scanner for every scan).
#pragma once

#include <optional>

#include "SorvelDiskUsage/Scan/DiskScanner.h"
#include "SorvelDiskUsage/Snapshots/SnapshotStore.h"
#include "SorvelDiskUsageUI/Source/DiskUsageDataSource.h"

namespace sorvel::diskusage {

class LiveDiskUsageDataSource : public DiskUsageDataSource {
public:
    // Without a store, "DiskSnapshots" of the application-support folder.
    LiveDiskUsageDataSource(std::optional<SnapshotStore> store, DiskScanner::Options options);

    const SnapshotStore& store() const { return store_; }
    const DiskScanner::Options& options() const { return options_; }

    std::vector<DiskVolume> volumes() override;
    FullDiskAccess::Status fullDiskAccess() override;
    std::optional<ScanPlan> plan(const DiskUsageTarget& target, const std::vector<DiskVolume>& volumes,
                                 bool partial) override;
    ScanResult scan(const ScanPlan& plan, const ProgressHandler& progress) override;
    std::optional<DiskSnapshot> previousSnapshot(const std::string& volumeUUID,
                                                 const std::string& rootPath) override;
    void saveSnapshot(const DiskSnapshot& snapshot, int retention) override;

private:
    const SnapshotStore store_;
    const DiskScanner::Options options_;
};

} // namespace sorvel::diskusage
