// A scan is one job on its own coordinator thread; the calling task waits for it, and cancelling that
// task stops the job's queue so the workers end after the directory in hand.
#include "SorvelDiskUsage/Scan/DiskScanner.h"

#include <exception>
#include <thread>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelDiskUsage/Scan/ScanJob.h"
#include "SorvelDiskUsage/Scan/ScanThread.h"

namespace sorvel::diskusage {

DiskScanner::Options DiskScanner::Options::window()
{
    const int processors = static_cast<int>(std::thread::hardware_concurrency());
    return Options(std::clamp(processors, 8, 16), std::nullopt, 0.1, 20);
}

DiskScanner::DiskScanner(Options options) : options_(std::move(options))
{
    options_.workerCount = std::max(1, options_.workerCount);
}

ScanResult DiskScanner::scan(const ScanPlan& plan, const ProgressHandler& progress) const
{
    ScanJob job(plan, options_, progress);
    CancellationHandler onCancel([&job] { job.cancel(); });
    std::optional<ScanResult> result;
    std::exception_ptr error;
    {
        ScanThread coordinator("DiskScan.coord", 0, [&] {
            try {
                result.emplace(job.run());
            } catch (...) {
                error = std::current_exception();
            }
        });
    }
    if (error) {
        std::rethrow_exception(error);
    }
    return std::move(*result);
}

} // namespace sorvel::diskusage
