// The coordinator's side of a scan: the logged action, the first tasks, the threads, progress reports
// and the completion of the tree. The directory step lives in DirectoryScanStep.cpp.
#include "SorvelDiskUsage/Scan/ScanJob.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelDiskUsage/Categories/CategoryClassifier.h"
#include "SorvelDiskUsage/Categories/DiskUsageLocalization.h"
#include "SorvelDiskUsage/Scan/ScanError.h"
#include "SorvelDiskUsage/Scan/ScanThread.h"
#include "SorvelDiskUsage/Support/SaturatingMath.h"
#include "SorvelLog/Logger/ActionToken.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelLog/Logger/SorvelLogger.h"

namespace sorvel::diskusage {

namespace {

double secondsSince(UptimeClock::time_point start)
{
    return std::chrono::duration<double>(UptimeClock::now() - start).count();
}

std::string joined(const std::vector<std::string>& parts, const char* separator)
{
    std::string text;
    for (const auto& part : parts) {
        text += (text.empty() ? "" : separator) + part;
    }
    return text;
}

// Why a single root cannot be scanned at all: missing, no folder, or a link (never followed). A
// refused root, or one that fails otherwise, is left to its reading, which marks or counts it.
std::optional<int> rootFailure(const std::string& path)
{
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) {
        int error = errno;
        if (error == ENOENT || error == ENOTDIR || error == ELOOP || error == ENAMETOOLONG) {
            return error;
        }
        return std::nullopt;
    }
    if (S_ISLNK(st.st_mode)) {
        return ELOOP;
    }
    if (!S_ISDIR(st.st_mode)) {
        return ENOTDIR;
    }
    return std::nullopt;
}

LogParams succeededParams(const ScanStats& totals, std::int64_t nodes, double duration)
{
    char durationText[32];
    std::snprintf(durationText, sizeof durationText, "%.2f", duration);
    return {{"files", std::to_string(totals.files)},
            {"directories", std::to_string(totals.directories)},
            {"items", std::to_string(totals.items())},
            {"consumed", std::to_string(totals.consumedBytes)},
            {"allocated", std::to_string(totals.allocatedBytes)},
            {"logical", std::to_string(totals.logicalBytes)},
            {"hardLinkDuplicates", std::to_string(totals.hardLinkDuplicates)},
            {"cloneSaved", std::to_string(totals.cloneSharedBytesSaved)},
            {"unreadable", std::to_string(totals.unreadableCount)},
            {"otherErrors", std::to_string(totals.otherErrors)},
            {"skippedMounts", std::to_string(totals.skippedMountPoints)},
            {"duplicateDirs", std::to_string(totals.duplicateDirectories)},
            {"nodes", std::to_string(nodes)},
            {"itemsPerSecond", std::to_string(static_cast<std::int64_t>(totals.itemsPerSecond()))},
            {"durationS", durationText}};
}

} // namespace

FileCategory ExtensionCache::category(std::string_view lowercasedExtension)
{
    if (auto it = map_.find(lowercasedExtension); it != map_.end()) {
        return it->second;
    }
    FileCategory found = CategoryClassifier::category(std::optional<std::string_view>(lowercasedExtension));
    map_.emplace(std::string(lowercasedExtension), found);
    return found;
}

DiskScanner::Options::Options(int workerCount_, std::optional<std::int64_t> largeFileThreshold_,
                              double progressInterval_, int unreadableSampleLimit_)
    : workerCount(std::max(1, workerCount_)), largeFileThreshold(largeFileThreshold_),
      progressInterval(progressInterval_), unreadableSampleLimit(unreadableSampleLimit_)
{
}

ScanJob::ScanJob(ScanPlan plan, DiskScanner::Options options, DiskScanner::ProgressHandler progress)
    : plan_(std::move(plan)), options_(std::move(options)), progressHandler_(std::move(progress)),
      largeThreshold_(largeFileThreshold(options_, plan_)), startTime_(UptimeClock::now()),
      tracksVisitedDirs_(plan_.roots.size() > 1 || !plan_.enterableMountPoints.empty())
{
    builder_.emplace(plan_.rootName, plan_.rootPath);
    for (const auto& root : plan_.roots) {
        allowedDevices_[root.path] = root.allowedDevices;
    }
}

std::int64_t ScanJob::largeFileThreshold(const DiskScanner::Options& options, const ScanPlan& plan)
{
    if (options.largeFileThreshold) {
        return *options.largeFileThreshold;
    }
    std::int64_t derived = plan.scope.scannedVolumesUsed / 2000;
    return std::clamp(derived, minimumDerivedThreshold, maximumDerivedThreshold);
}

void ScanJob::cancel()
{
    cancelled_.store(true);
    queue_.stop();
}

void ScanJob::emitProgress(ScanProgress::Phase phase)
{
    if (!progressHandler_) {
        return;
    }
    ScanProgress report;
    report.phase = phase;
    report.isEstimate = plan_.scope.isEstimate;
    report.directoriesScanned = directories_.load(std::memory_order_relaxed);
    report.itemsScanned = saturatingAdd(files_.load(std::memory_order_relaxed), report.directoriesScanned);
    report.bytesScanned = consumed_.load(std::memory_order_relaxed);
    report.totalBytes = plan_.scope.scannedVolumesUsed >= 2 ? plan_.scope.scannedVolumesUsed : 1;
    report.elapsed = secondsSince(startTime_);
    report.itemsPerSecond = report.elapsed > 0 ? static_cast<double>(report.itemsScanned) / report.elapsed : 0;
    {
        std::lock_guard guard(fractionLock_);
        double fraction = phase == ScanProgress::Phase::finished
                              ? 1.0
                              : std::min(0.995, static_cast<double>(report.bytesScanned) /
                                                    static_cast<double>(report.totalBytes));
        lastFraction_ = std::max(fraction, lastFraction_);
        report.fraction = lastFraction_;
    }
    {
        std::lock_guard guard(currentPathLock_);
        report.currentPath = currentPath_;
    }
    {
        std::lock_guard guard(unreadableLock_);
        report.unreadableCount = unreadableCount_;
    }
    progressHandler_(report);
}

void ScanJob::runProgressThread()
{
    const auto interval = std::chrono::duration<double>(std::max(0.0, options_.progressInterval));
    std::unique_lock guard(progressLock_);
    for (;;) {
        progressWake_.wait_for(guard, interval, [&] { return progressStop_; });
        if (progressStop_) {
            return;
        }
        guard.unlock();
        emitProgress(ScanProgress::Phase::scanning);
        guard.lock();
    }
}

void ScanJob::stopProgressThread()
{
    {
        std::lock_guard guard(progressLock_);
        progressStop_ = true;
    }
    progressWake_.notify_all();
}

void ScanJob::worker(int)
{
    BulkDirectoryReader reader(BulkDirectoryReader::scannerBufferSize);
    ExtensionCache cache;
    while (auto task = queue_.pop()) {
        if (!cancelled_.load()) {
            try {
                process(*task, reader, cache);
            } catch (...) {
                // Only the scanner's own failures get here; the file system's are counted by the step.
                {
                    std::lock_guard guard(fatalLock_);
                    if (!fatal_) {
                        fatal_ = std::current_exception();
                    }
                }
                queue_.stop();
            }
        }
        queue_.finishOne();
    }
}

ScanStats ScanJob::stats(double duration) const
{
    ScanStats stats;
    stats.files = files_.load();
    stats.directories = directories_.load();
    stats.consumedBytes = consumed_.load();
    stats.allocatedBytes = allocated_.load();
    stats.logicalBytes = logical_.load();
    stats.hardLinkDuplicates = hardLinkDupes_.load();
    stats.cloneSharedBytesSaved = 0;
    stats.otherErrors = otherErrors_.load();
    stats.skippedMountPoints = skippedMounts_.load();
    stats.duplicateDirectories = duplicateDirs_.load();
    stats.duration = duration;
    return stats;
}

LogParams ScanJob::startParams() const
{
    std::vector<std::string> rootPaths;
    for (const auto& root : plan_.roots) {
        rootPaths.push_back(root.path);
    }
    return {{"volume", plan_.scope.displayName},
            {"roots", joined(rootPaths, ",")},
            {"kind", plan_.kind == ScanPlan::Kind::folder ? "folder" : "volume"},
            {"scopeUsed", std::to_string(plan_.scope.scannedVolumesUsed)},
            {"estimate", plan_.scope.isEstimate ? "true" : "false"},
            {"workers", std::to_string(options_.workerCount)},
            {"largeFileThreshold", std::to_string(largeThreshold_)},
            {"partial", plan_.isPartial ? "true" : "false"},
            {"skipPaths", std::to_string(plan_.skipPaths.size())}};
}

std::vector<DirTask> ScanJob::initialTasks(ActionToken& action)
{
    std::vector<DirTask> initial;
    if (plan_.roots.size() == 1) {
        const auto& root = plan_.roots.front();
        if (auto failure = rootFailure(root.path)) {
            auto error = ScanError::rootUnreadable(root.path, *failure);
            action.fail(std::make_exception_ptr(error));
            throw error;
        }
        initial.push_back({root.path, builder_->root(), plan_.initialCategory});
        return initial;
    }
    std::lock_guard guard(builderLock_);
    for (const auto& root : plan_.roots) {
        NodeID node =
            builder_->addDirectory(builder_->root(), root.displayName, NodeKind::directory, FileCategory::other);
        builder_->setPathOverride(node, root.path);
        initial.push_back({root.path, node, plan_.initialCategory});
    }
    return initial;
}

void ScanJob::runWorkers(std::vector<DirTask> initial, ActionToken& action)
{
    ScanThread progress("DiskScan.prog", 0, [this] { runProgressThread(); });
    // Ends the progress thread once the workers are joined (they are destroyed first), so none of its
    // reports comes after the closing ones.
    struct ProgressStopper {
        ScanJob* job;
        ~ProgressStopper() { job->stopProgressThread(); }
    } stopper{this};
    queue_.push(std::move(initial));
    std::vector<std::unique_ptr<ScanThread>> workers;
    try {
        for (int i = 0; i < options_.workerCount; ++i) {
            workers.push_back(std::make_unique<ScanThread>("DiskScan.w" + std::to_string(i), workerStackSize,
                                                           [this, i] { worker(i); }));
        }
    } catch (...) {
        cancel();
        action.fail(std::current_exception());
        throw;
    }
}

std::shared_ptr<const DiskTree> ScanJob::finishTree()
{
    std::lock_guard guard(builderLock_);
    if (plan_.kind == ScanPlan::Kind::volume) {
        const std::int64_t others = plan_.scope.unscannedBytes();
        if (others > 0) {
            builder_->addPseudo(builder_->root(), NodeKind::otherVolumes,
                                DiskUsageLocalization::string("pseudo.otherVolumes"), others, FileCategory::system);
        }
        const std::int64_t hidden = saturatingSubtract(plan_.scope.scannedVolumesUsed, consumed_.load());
        if (hidden > 0) {
            builder_->addPseudo(builder_->root(), NodeKind::hidden, DiskUsageLocalization::string("pseudo.hidden"),
                                hidden, FileCategory::other);
        }
    }
    std::shared_ptr<const DiskTree> tree = std::move(*builder_).build();
    builder_.reset();
    return tree;
}

ScanStats ScanJob::finalStats(double duration)
{
    ScanStats totals = stats(duration);
    {
        std::lock_guard guard(unreadableLock_);
        totals.unreadableCount = unreadableCount_;
        totals.unreadableSamples = unreadableSamples_;
    }
    if (totals.unreadableCount > 0) {
        Log::warning(LogCategory::diskUsage, "Unreadable directories during scan",
                     LogParams{{"count", std::to_string(totals.unreadableCount)},
                               {"first", joined(totals.unreadableSamples, " | ")}});
    }
    return totals;
}

ScanResult ScanJob::run()
{
    auto action = SorvelLogger::shared().begin("diskUsage.scan", LogCategory::diskUsage, startParams());
    emitProgress(ScanProgress::Phase::preparing);
    runWorkers(initialTasks(*action), *action);

    if (fatal_) {
        finished_.store(true);
        action->fail(fatal_);
        std::rethrow_exception(fatal_);
    }
    if (cancelled_.load()) {
        finished_.store(true);
        emitProgress(ScanProgress::Phase::cancelled);
        const auto items = saturatingAdd(files_.load(), directories_.load());
        action->cancel({{"items", std::to_string(items)}, {"bytes", std::to_string(consumed_.load())}});
        throw CancellationError();
    }

    emitProgress(ScanProgress::Phase::finalizing);
    const double duration = secondsSince(startTime_);
    auto tree = finishTree();
    ScanStats totals = finalStats(duration);

    finished_.store(true);
    emitProgress(ScanProgress::Phase::finished);
    action->succeed(succeededParams(totals, tree->nodeCount(), duration));
    return ScanResult(std::move(tree), plan_, std::move(totals), std::chrono::system_clock::now());
}

} // namespace sorvel::diskusage
