// A data source with fixed demonstration data: two volumes, one home-folder tree that grows a little
// with every scan, simulated progress and snapshots kept in memory. The window's tests drive the model
// with it; the application never makes one.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "SorvelDiskUsageUI/Source/DiskUsageDataSource.h"

namespace sorvel::diskusage {

class PreviewDiskUsageDataSource : public DiskUsageDataSource {
public:
    // Figures are decimal: 1 GB is 10^9 bytes.
    static constexpr std::int64_t gigabyte = 1'000'000'000;
    static constexpr std::int64_t megabyte = 1'000'000;

    // `simulatedDuration` is how long one scan lasts, in seconds; 0 returns at once.
    PreviewDiskUsageDataSource(FullDiskAccess::Status fullDiskAccess, double simulatedDuration);

    static const DiskVolume& bootVolume();
    static const DiskVolume& externalVolume();
    // The demonstration tree; `growth` earlier scans make four of its entries larger, and `volume` adds
    // the two pseudo nodes of a volume scan.
    static std::shared_ptr<const DiskTree> makeTree(const std::string& rootName, const std::string& rootPath,
                                                    int growth, bool volume);

    std::vector<DiskVolume> volumes() override;
    FullDiskAccess::Status fullDiskAccess() override;
    std::optional<ScanPlan> plan(const DiskUsageTarget& target, const std::vector<DiskVolume>& volumes,
                                 bool partial) override;
    ScanResult scan(const ScanPlan& plan, const ProgressHandler& progress) override;
    std::optional<DiskSnapshot> previousSnapshot(const std::string& volumeUUID,
                                                 const std::string& rootPath) override;
    void saveSnapshot(const DiskSnapshot& snapshot, int retention) override;

    // What the tests read back.
    int scanCount() const;
    std::vector<DiskSnapshot> snapshots() const;

private:
    mutable std::mutex snapshotsLock_;
    std::vector<DiskSnapshot> snapshots_;
    mutable std::mutex scanCountLock_;
    int scanCount_ = 0;
    const FullDiskAccess::Status fdaStatus_;
    const double simulatedDuration_;
};

} // namespace sorvel::diskusage
