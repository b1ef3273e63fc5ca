// The one way the disk-usage window reaches the outside world: the volumes it can scan, the privacy
// gate, the plan of a target, the scan itself and the snapshots of earlier scans. The live source
// forwards to the scanner; the preview source answers with fixed demonstration data.
//
// Every call but fullDiskAccess() may block on the file system (or on a whole scan): the window's model
// calls them on the concurrency kit, never on the UI thread. A source is shared between the UI thread
// and those workers, so it keeps no unguarded state.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "SorvelDiskUsage/Scan/ScanPlan.h"
#include "SorvelDiskUsage/Scan/ScanProgress.h"
#include "SorvelDiskUsage/Scan/ScanResult.h"
#include "SorvelDiskUsage/Snapshots/DiskSnapshot.h"
#include "SorvelDiskUsage/Volumes/DiskVolume.h"
#include "SorvelDiskUsageUI/Source/DiskUsageTarget.h"
#include "SorvelLog/Access/FullDiskAccess.h"

namespace sorvel::diskusage {

class DiskUsageDataSource {
public:
    // Called from the scanner's threads, never from the UI thread.
    using ProgressHandler = std::function<void(const ScanProgress&)>;

    virtual ~DiskUsageDataSource() = default;

    // Blocking; never fails. Not shortened by the caller's cancellation.
    virtual std::vector<DiskVolume> volumes() = 0;
    // Cheap; asked afresh every time.
    virtual FullDiskAccess::Status fullDiskAccess() = 0;
    // Blocking (a folder's plan reads the newest snapshot for its estimate). None for a volume that is
    // not in `volumes`.
    virtual std::optional<ScanPlan> plan(const DiskUsageTarget& target, const std::vector<DiskVolume>& volumes,
                                         bool partial) = 0;
    // Blocks for the whole scan. Cancelling the calling task ends it with CancellationError; the
    // scanner's own errors (ScanError) pass unchanged.
    virtual ScanResult scan(const ScanPlan& plan, const ProgressHandler& progress) = 0;
    // The newest readable snapshot of that volume key and root; blocking, never fails.
    virtual std::optional<DiskSnapshot> previousSnapshot(const std::string& volumeUUID,
                                                         const std::string& rootPath) = 0;
    // Keeps the snapshot and prunes to `retention` (at least 1) of its volume and root; blocking, never
    // fails: a failure is logged and older snapshots stay.
    virtual void saveSnapshot(const DiskSnapshot& snapshot, int retention) = 0;
};

} // namespace sorvel::diskusage
