// One scan from start to result: the shared state of its threads (work stack, key sets, counters, the
// tree under construction) and what a worker does with one directory.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "SorvelBase/Concurrency/Clocks.h"
#include "SorvelDiskUsage/Scan/BulkDirectoryReader.h"
#include "SorvelDiskUsage/Scan/DiskScanner.h"
#include "SorvelDiskUsage/Scan/ShardedKeySet.h"
#include "SorvelDiskUsage/Scan/WorkQueue.h"
#include "SorvelDiskUsage/Tree/DiskTreeBuilder.h"
#include "SorvelLog/Logger/LogEvent.h"

namespace sorvel {
class ActionToken;
}

namespace sorvel::diskusage {

// A worker's own memo of extension → category, kept for the whole scan; it needs no lock.
class ExtensionCache {
public:
    FileCategory category(std::string_view lowercasedExtension);

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_map<std::string, FileCategory, Hash, std::equal_to<>> map_;
};

class ScanJob {
public:
    // The derived large-file threshold never drops below this, so that a volume whose size is unknown
    // (or tiny) does not turn every file into a node.
    static constexpr std::int64_t minimumDerivedThreshold = 1'000'000;
    static constexpr std::int64_t maximumDerivedThreshold = 50'000'000;
    // Shared counters are brought up to date every this many files of a directory, and at its end.
    static constexpr int flushEvery = 4096;
    static constexpr std::size_t workerStackSize = 1'048'576;

    ScanJob(ScanPlan plan, DiskScanner::Options options, DiskScanner::ProgressHandler progress);

    // The threshold in force: the option when given, else 0.05 % of the expected total, held between
    // the two bounds above.
    static std::int64_t largeFileThreshold(const DiskScanner::Options& options, const ScanPlan& plan);

    // Runs the whole scan on the calling thread (the coordinator); throws ScanError or CancellationError.
    ScanResult run();
    // Stops the scan from any thread: workers finish the directory in hand and start no other.
    void cancel();
    void emitProgress(ScanProgress::Phase phase);

    // The directory step: reads one directory and queues its subdirectories; never throws for what the
    // file system does.
    void process(const DirTask& task, BulkDirectoryReader& reader, ExtensionCache& cache);
    void recordUnreadable(const std::string& path, NodeID node);
    // The devices a directory may lie on: the set of the root that is the longest prefix of the path,
    // or the only root's whatever the path; none when no root holds it.
    const std::set<std::uint64_t>* allowed(std::string_view path) const;

    std::int64_t largeThreshold() const { return largeThreshold_; }

private:
    struct ChildDir {
        std::string name;
        std::string path;
        std::optional<FileCategory> category;
    };
    struct BigFile {
        std::string name;
        std::int64_t consumed;
        std::int64_t allocated;
        std::int64_t logical;
        FileCategory category;
    };

    // The parts of process(): what one directory's listing adds up to, and the steps that fill it.
    struct DirectoryTally;
    // Opens the task's directory and answers its device; none when it is not read (it cannot be opened,
    // lies on a device outside its root, or was visited already).
    std::optional<std::uint64_t> openForScan(const DirTask& task, platform::UniqueFd& fd);
    void countDirectory(const DirTask& task, const BulkEntry& entry, std::uint64_t device, DirectoryTally& tally);
    void countFile(const DirTask& task, const BulkEntry& entry, ExtensionCache& cache, DirectoryTally& tally);
    // Brings the shared counters up to date with what the tally holds back.
    void flush(DirectoryTally& tally);
    std::vector<DirTask> addToTree(const DirTask& task, DirectoryTally& tally);

    void worker(int index);
    void runProgressThread();
    void stopProgressThread();
    std::optional<FileCategory> directoryCategory(std::string_view name, const std::string& path,
                                                  std::optional<FileCategory> inherited) const;
    void listingFailed(const std::string& path, NodeID node, const BulkReadError& error);
    ScanStats stats(double duration) const;
    // The parts of run(), in order.
    LogParams startParams() const;
    std::vector<DirTask> initialTasks(ActionToken& action);
    void runWorkers(std::vector<DirTask> initial, ActionToken& action);
    std::shared_ptr<const DiskTree> finishTree();
    ScanStats finalStats(double duration);

    const ScanPlan plan_;
    const DiskScanner::Options options_;
    const DiskScanner::ProgressHandler progressHandler_;
    const std::int64_t largeThreshold_;
    const UptimeClock::time_point startTime_;
    // A directory can only be reached twice through overlapping roots or an entered mount point.
    const bool tracksVisitedDirs_;

    WorkQueue queue_;
    std::mutex builderLock_;
    std::optional<DiskTreeBuilder> builder_;
    ShardedKeySet hardLinks_;
    ShardedKeySet visitedDirs_;
    std::map<std::string, std::set<std::uint64_t>> allowedDevices_;

    std::atomic<std::int64_t> files_{0};
    std::atomic<std::int64_t> directories_{0};
    std::atomic<std::int64_t> consumed_{0};
    std::atomic<std::int64_t> allocated_{0};
    std::atomic<std::int64_t> logical_{0};
    std::atomic<std::int64_t> hardLinkDupes_{0};
    std::atomic<std::int64_t> otherErrors_{0};
    std::atomic<std::int64_t> skippedMounts_{0};
    std::atomic<std::int64_t> duplicateDirs_{0};
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> finished_{false};

    std::mutex unreadableLock_;
    std::int64_t unreadableCount_ = 0;
    std::vector<std::string> unreadableSamples_;
    std::mutex currentPathLock_;
    std::string currentPath_;
    std::mutex fractionLock_;
    double lastFraction_ = 0;

    // The first failure that is the scanner's own (no memory, a tree past its index space).
    std::mutex fatalLock_;
    std::exception_ptr fatal_;

    std::mutex progressLock_;
    std::condition_variable progressWake_;
    bool progressStop_ = false;
};

} // namespace sorvel::diskusage
