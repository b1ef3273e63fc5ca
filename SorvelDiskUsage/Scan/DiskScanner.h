// The engine behind the disk-usage window: scans a plan on a coordinator, a progress and a fixed
// number of worker threads into a compact size tree, reporting progress as it goes. Cancelling the
// calling task stops the scan.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "SorvelDiskUsage/Scan/ScanPlan.h"
#include "SorvelDiskUsage/Scan/ScanProgress.h"
#include "SorvelDiskUsage/Scan/ScanResult.h"

namespace sorvel::diskusage {

class DiskScanner {
public:
    struct Options {
        // At least 1.
        int workerCount = 8;
        // Consumed bytes from which a regular file gets a node of its own; none derives it from the plan.
        std::optional<std::int64_t> largeFileThreshold;
        // Seconds between progress reports while scanning.
        double progressInterval = 0.1;
        // How many refused paths the result keeps as samples.
        int unreadableSampleLimit = 20;

        Options() = default;
        Options(int workerCount, std::optional<std::int64_t> largeFileThreshold, double progressInterval,
                int unreadableSampleLimit);

        // What the window passes: the processor count held between 8 and 16, no threshold, 0.1 s, 20.
        static Options window();
    };

    using ProgressHandler = std::function<void(const ScanProgress&)>;

    explicit DiskScanner(Options options);

    const Options& options() const { return options_; }

    // Blocks until the scan ends. The handler may be called from the coordinator and the progress
    // thread, never from two at once. Throws ScanError for a single root that is missing or no folder,
    // CancellationError when the calling task is cancelled.
    ScanResult scan(const ScanPlan& plan, const ProgressHandler& progress) const;

private:
    Options options_;
};

} // namespace sorvel::diskusage
