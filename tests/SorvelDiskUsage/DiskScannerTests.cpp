// The parallel scanner on small real trees: roots that cannot be scanned, several roots, skipped and
// foreign-device folders, hard links, large files, pseudo nodes, progress and cancellation, and the
// shared work stack.
#include "SorvelDiskUsage/Scan/DiskScanner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Concurrency/Task.h"
#include "SorvelDiskUsage/Categories/CategoryClassifier.h"
#include "SorvelDiskUsage/Scan/ScanError.h"
#include "SorvelDiskUsage/Scan/ScanJob.h"
#include "SorvelDiskUsage/Scan/ScanPlanner.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "tests/SorvelDiskUsage/DiskUsageTestSupport.h"

namespace sorvel::diskusage {
namespace {

using sorvel::testing::ScratchDir;
using sorvel::testing::writeFile;
using sorvel::diskusage::testing::LogCapture;

// Four workers, and by default no fixed threshold: it is then derived from the expected total and
// is at least 1,000,000 bytes, so the small files of most tests here get no nodes.
DiskScanner::Options options(std::optional<std::int64_t> threshold = std::nullopt, int workers = 4)
{
    return DiskScanner::Options(workers, threshold, 0.01, 20);
}

// The plan has neither an expected total nor paths to skip.
ScanPlan folderPlan(const std::string& path)
{
    return ScanPlanner::plan(path, {}, std::nullopt, {}, false);
}

// lstat measures the entry itself and does not follow a link. A failure gives -1, which an
// allocated size can never be, so a missing file spoils the expected sum.
std::int64_t blocksOf(const std::string& path)
{
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_blocks * 512 : -1;
}

ScanResult scan(const ScanPlan& plan, DiskScanner::Options opts = options())
{
    return DiskScanner(opts).scan(plan, {});
}

// A symlinked root gives ELOOP here, while BulkDirectoryReader::openDirectory answers ENOTDIR for
// a link. The second link names itself, so resolving a path through it can never end.
TEST(SorvelDiskUsageDiskScanner, RootsThatCannotBeScannedThrowWithTheirCode)
{
    ScratchDir dir;
    writeFile(dir / "file", "x");
    ASSERT_EQ(::mkdir((dir / "real").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("real", (dir / "link").c_str()), 0);
    ASSERT_EQ(::symlink("loop", (dir / "loop").c_str()), 0);
    struct Case {
        std::string path;
        int code;
    };
    const std::vector<Case> cases{
        {dir / "missing", ENOENT},
        {dir / "file", ENOTDIR},
        {dir / "link", ELOOP},
        {dir / "loop/below", ELOOP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The plan is made for a folder that can be scanned and its root replaced afterwards,
        // because the planner resolves symlinks and the scanner would otherwise never meet the
        // link.
        ScanPlan plan = folderPlan(dir.path());
        plan.rootPath = c.path;
        plan.roots = {{c.path, "x", {}}};
        try {
            scan(plan);
            ADD_FAILURE() << "scanned";
        } catch (const ScanError& error) {
            EXPECT_EQ(error.kind(), ScanError::Kind::rootUnreadable);
            EXPECT_EQ(error.path(), c.path);
            EXPECT_EQ(error.code(), c.code);
        }
    }
}

TEST(SorvelDiskUsageDiskScanner, APlanWithoutRootsHoldsOnlyTheRoot)
{
    ScanPlan plan;
    plan.kind = ScanPlan::Kind::folder;
    plan.rootName = "nothing";
    plan.rootPath = "/nowhere";
    // With no roots nothing is opened, so the path of the root node need not exist and no error is
    // thrown.
    auto result = scan(plan);
    EXPECT_EQ(result.tree->nodeCount(), 1);
    EXPECT_EQ(result.stats.items(), 0);
}

TEST(SorvelDiskUsageDiskScanner, HardLinksCountOnceAndLargeFilesGetNodes)
{
    ScratchDir dir;
    ASSERT_EQ(::mkdir((dir / "a").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir / "b").c_str(), 0755), 0);
    writeFile(dir / "a/linked", std::string(20000, 'l'));
    ASSERT_EQ(::link((dir / "a/linked").c_str(), (dir / "b/linked2").c_str()), 0);
    ASSERT_EQ(::link((dir / "a/linked").c_str(), (dir / "b/linked3").c_str()), 0);
    writeFile(dir / "a/big.bin", std::string(300000, 'b'));
    writeFile(dir / "a/small.txt", "s");

    // A threshold of 100000 lies between the sizes used: big.bin with 300000 bytes gets a node,
    // linked with 20000 and small.txt do not.
    auto result = scan(folderPlan(dir.path()), options(100000));
    const auto& tree = *result.tree;
    // Every name counts as a file, so the three links, big.bin and small.txt make five. The
    // scanned root is not among the two directories.
    EXPECT_EQ(result.stats.files, 5);
    EXPECT_EQ(result.stats.directories, 2);
    EXPECT_EQ(result.stats.hardLinkDuplicates, 2);
    const std::int64_t expected = blocksOf(dir / "a/linked") + blocksOf(dir / "a/big.bin") + blocksOf(dir / "a/small.txt");
    EXPECT_EQ(result.stats.consumedBytes, expected);
    EXPECT_EQ(tree.consumed(tree.root()), expected);

    auto big = tree.node(dir / "a/big.bin");
    ASSERT_TRUE(big);
    EXPECT_EQ(tree.kind(*big), NodeKind::file);
    EXPECT_EQ(tree.consumed(*big), blocksOf(dir / "a/big.bin"));
    EXPECT_FALSE(tree.node(dir / "a/small.txt"));
    // Whichever folder's worker meets the file first counts its bytes; the other links are files with
    // none. The workers read a and b at once, so either may be first.
    auto a = tree.node(dir / "a");
    auto b = tree.node(dir / "b");
    ASSERT_TRUE(a && b);
    // big.bin has its own node and is no longer among its folder's own files. That leaves linked
    // and small.txt in a, linked2 and linked3 in b.
    EXPECT_EQ(tree.ownFilesCount(*a) + tree.ownFilesCount(*b), 4);
    const std::int64_t linkBytes = blocksOf(dir / "b/linked2");
    EXPECT_TRUE(tree.consumed(*b) == 0 || tree.consumed(*b) == linkBytes) << tree.consumed(*b);
}

TEST(SorvelDiskUsageDiskScanner, FilesAreClassifiedByTheirExtension)
{
    ScratchDir dir;
    writeFile(dir / "libdemo.so.6.0.1", std::string(5000, 'l'));
    writeFile(dir / "photo.JPG", std::string(5000, 'p'));
    writeFile(dir / "manual.1", std::string(5000, 'm'));
    writeFile(dir / "noextension", std::string(5000, 'n'));
    auto result = scan(folderPlan(dir.path()));
    const auto& tree = *result.tree;
    std::map<FileCategory, std::int64_t> expected;
    // The versioned library must be classified as so and not as 1. Asking the classifier keeps
    // this test about the extension that the scanner passes on and not about the table behind it.
    expected[CategoryClassifier::category(std::optional<std::string_view>("so"))] += blocksOf(dir / "libdemo.so.6.0.1");
    expected[FileCategory::images] += blocksOf(dir / "photo.JPG");
    expected[CategoryClassifier::category(std::optional<std::string_view>("1"))] += blocksOf(dir / "manual.1");
    expected[FileCategory::other] += blocksOf(dir / "noextension");
    // If two files shared a category their sizes would merge in the map, and a mix-up between them
    // would go unnoticed.
    ASSERT_EQ(expected.size(), 4u) << "the four files fall in four categories";
    EXPECT_EQ(tree.breakdown(tree.root()), expected);
}

TEST(SorvelDiskUsageDiskScanner, SkipPathsAndForeignDevicesAreNotRead)
{
    ScratchDir dir;
    ASSERT_EQ(::mkdir((dir / "keep").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir / "skip").c_str(), 0755), 0);
    writeFile(dir / "keep/f", std::string(9000, 'k'));
    writeFile(dir / "skip/f", std::string(9000, 's'));

    // The path to skip is given with a trailing slash, and the planner has to remove it so that it
    // equals the path the scanner builds.
    auto plan = ScanPlanner::plan(dir.path(), {}, std::nullopt, {dir / "skip/"}, false);
    ASSERT_EQ(plan.skipPaths, std::set<std::string>{dir / "skip"});
    auto result = scan(plan);
    // A skipped folder is left out altogether: it is not counted as a directory and has no node.
    EXPECT_EQ(result.stats.directories, 1);
    EXPECT_EQ(result.stats.files, 1);
    EXPECT_FALSE(result.tree->node(dir / "skip"));

    // A root whose allowed devices leave out its own device is not read at all.
    auto foreign = folderPlan(dir.path());
    foreign.roots.front().allowedDevices = {0xFFFFFFFFFFull};
    auto skipped = scan(foreign);
    // A device that is not allowed is no error; the root is counted as a skipped mount point and
    // nothing below it is read.
    EXPECT_EQ(skipped.stats.skippedMountPoints, 1);
    EXPECT_EQ(skipped.stats.items(), 0);
}

TEST(SorvelDiskUsageDiskScanner, SeveralRootsAndADirectoryReachedTwice)
{
    ScratchDir dir;
    ASSERT_EQ(::mkdir((dir / "one").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir / "one/inner").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir / "two").c_str(), 0755), 0);
    writeFile(dir / "one/inner/f", std::string(5000, 'x'));
    writeFile(dir / "two/g", std::string(5000, 'y'));

    ScanPlan plan = folderPlan(dir.path());
    // The third root lies inside the first, so one/inner is reached twice: as a root and as a
    // child of one.
    plan.roots = {{dir / "one", "First", {}}, {dir / "two", "Second", {}}, {dir / "one/inner", "Again", {}}};
    auto result = scan(plan);
    const auto& tree = *result.tree;
    ASSERT_EQ(tree.children(tree.root()).size(), 3u);
    std::set<std::string> names;
    for (NodeID child : tree.children(tree.root())) {
        names.insert(std::string(tree.name(child)));
    }
    EXPECT_EQ(names, (std::set<std::string>{"First", "Second", "Again"}));
    // Whichever visit comes first reads the folder and the other is only counted, so the file in
    // it adds its bytes once. The node for the root exists in either case.
    EXPECT_EQ(result.stats.duplicateDirectories, 1);
    // The child is shown as "Second", yet lookup and path use the real location, so the display
    // name never enters a path.
    EXPECT_EQ(tree.path(*tree.node(dir / "two")), dir / "two");
    EXPECT_EQ(result.stats.consumedBytes, blocksOf(dir / "one/inner/f") + blocksOf(dir / "two/g"));
}

TEST(SorvelDiskUsageDiskScanner, VolumePlansShowTheSpaceNoItemAccountsFor)
{
    ScratchDir dir;
    writeFile(dir / "f", std::string(10000, 'f'));
    MountedVolume member;
    member.name = "Scratch";
    member.mountPoint = dir.path();
    member.used = 1'000'000;
    member.isBrowsable = true;
    DiskVolume volume;
    volume.id = "mnt:" + dir.path();
    volume.displayName = "Scratch";
    volume.members = {member};
    volume.capacity = 2'000'000;
    volume.free = 1'000'000;
    volume.used = 1'000'000;
    volume.snapshotKey = "scratch-key";

    // The volume claims 1,000,000 used bytes. If f takes 12,288 of them, the hidden node gets the
    // other 987,712 and the root adds up to the volume's figure.
    auto result = scan(ScanPlanner::plan(volume, {}, false));
    const auto& tree = *result.tree;
    std::optional<NodeID> hidden;
    for (NodeID child : tree.children(tree.root())) {
        if (tree.kind(child) == NodeKind::hidden) {
            hidden = child;
        }
    }
    ASSERT_TRUE(hidden);
    EXPECT_EQ(tree.consumed(*hidden), 1'000'000 - blocksOf(dir / "f"));
    EXPECT_EQ(tree.consumed(tree.root()), 1'000'000);
}

TEST(SorvelDiskUsageDiskScanner, ReportsRunThroughThePhasesAndNeverFallBack)
{
    ScratchDir dir;
    for (int i = 0; i < 40; ++i) {
        auto sub = dir / ("d" + std::to_string(i));
        ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
        for (int k = 0; k < 50; ++k) {
            writeFile(sub + "/f" + std::to_string(k), std::string(100, 'x'));
        }
    }
    std::mutex lock;
    std::vector<ScanProgress> reports;
    // The expected total of 1000 bytes is far too low for 2000 files of 100 bytes each, so the
    // fraction would pass its end long before the scan does. This is what puts the upper limit to
    // the test.
    auto plan = ScanPlanner::plan(dir.path(), {}, std::int64_t{1000}, {}, false);
    DiskScanner(options()).scan(plan, [&](const ScanProgress& report) {
        std::lock_guard guard(lock);
        reports.push_back(report);
    });
    // Preparing, finalizing and finished always come. The number of scanning reports between them
    // depends on timing, so no exact count is asked for.
    ASSERT_GE(reports.size(), 3u);
    EXPECT_EQ(reports.front().phase, ScanProgress::Phase::preparing);
    EXPECT_EQ(reports[reports.size() - 2].phase, ScanProgress::Phase::finalizing);
    EXPECT_EQ(reports.back().phase, ScanProgress::Phase::finished);
    EXPECT_EQ(reports.back().fraction, 1.0);
    // 40 folders and 40 times 50 files make 2040 items.
    EXPECT_EQ(reports.back().itemsScanned, 2040);
    EXPECT_EQ(reports.back().directoriesScanned, 40);
    EXPECT_TRUE(reports.back().isEstimate);
    EXPECT_EQ(reports.back().totalBytes, 1000);
    for (std::size_t i = 1; i < reports.size(); ++i) {
        // The fraction may stand still but never falls, and until the finished report it stays at
        // or below 0.995, so a full bar always means a finished scan.
        EXPECT_GE(reports[i].fraction, reports[i - 1].fraction);
        if (reports[i].phase != ScanProgress::Phase::finished) {
            EXPECT_LE(reports[i].fraction, 0.995);
        }
        // This leaves out the first report and the last two, whose phases are checked above.
        if (i + 2 < reports.size()) {
            EXPECT_EQ(reports[i].phase, ScanProgress::Phase::scanning);
        }
    }
}

TEST(SorvelDiskUsageDiskScanner, CancellingTheCallingTaskStopsTheScan)
{
    ScratchDir dir;
    writeFile(dir / "f", "x");
    std::vector<ScanProgress::Phase> phases;
    // The capture starts before the task does, so the event that ends the scan cannot be missed.
    LogCapture log(LogCategory::diskUsage);
    auto task = spawn([&] {
        // Cancelled before the scan begins: the handler runs at once.
        while (!isTaskCancelled()) {
            std::this_thread::yield();
        }
        return DiskScanner(options()).scan(folderPlan(dir.path()),
                                           [&](const ScanProgress& report) { phases.push_back(report.phase); });
    });
    task.cancel();
    // get() waits for the task and rethrows its error, so the phases are read only after the task
    // has stopped writing them.
    EXPECT_THROW(task.get(), CancellationError);
    ASSERT_GE(phases.size(), 2u);
    EXPECT_EQ(phases.front(), ScanProgress::Phase::preparing);
    EXPECT_EQ(phases.back(), ScanProgress::Phase::cancelled);
    // Between the first and the last report only scanning may occur; a cancelled scan never
    // announces that it is finalizing or finished.
    for (std::size_t i = 1; i + 1 < phases.size(); ++i) {
        EXPECT_EQ(phases[i], ScanProgress::Phase::scanning);
    }
    bool endedCancelled = false;
    for (const auto& event : log.events()) {
        endedCancelled = endedCancelled || (event.action == "diskUsage.scan" && event.outcome == "cancelled");
    }
    EXPECT_TRUE(endedCancelled);
}

TEST(SorvelDiskUsageDiskScanner, LargeFileThresholdFollowsTheExpectedTotal)
{
    struct Case {
        std::optional<std::int64_t> option;
        std::int64_t used;
        std::int64_t threshold;
    };
    const std::vector<Case> cases{
        {std::nullopt, 1'000, 1'000'000},      // never below a megabyte, so no file of a tiny scope is a node
        {std::nullopt, 0, 1'000'000},
        {std::nullopt, 10'000'000'000, 5'000'000},
        {std::nullopt, 200'000'000'000, 50'000'000},
        {std::int64_t{1}, 200'000'000'000, 1}, // a given threshold stands as it is
    };
    // The derived threshold is not proportional throughout: a total 20 times as large,
    // 200,000,000,000 instead of 10,000,000,000, raises it only tenfold, from 5,000,000 to
    // 50,000,000.
    for (const auto& c : cases) {
        ScanPlan plan;
        plan.scope.scannedVolumesUsed = c.used;
        DiskScanner::Options opts(4, c.option, 0.1, 20);
        EXPECT_EQ(ScanJob::largeFileThreshold(opts, plan), c.threshold) << c.used;
    }
    // A worker count of zero is raised to one, since without a worker no folder would ever be
    // read.
    EXPECT_EQ(DiskScanner::Options(0, std::nullopt, 0.1, 20).workerCount, 1);
}

// The longest root that contains the path decides, compared by whole components: /data/deep/x
// belongs to /data/deep and not to /data, and /database belongs to / although it begins with the
// same letters as /data.
TEST(SorvelDiskUsageDiskScanner, AllowedDevicesFollowTheLongestRoot)
{
    ScanPlan plan;
    plan.roots = {{"/", "root", {1}}, {"/data", "data", {2}}, {"/data/deep", "deep", {3}}};
    ScanJob job(plan, options(), {});
    struct Case {
        std::string path;
        std::optional<std::uint64_t> device;
    };
    for (const Case& c : std::vector<Case>{{"/usr", 1}, {"/data", 2}, {"/database", 1}, {"/data/deep/x", 3}}) {
        const auto* devices = job.allowed(c.path);
        ASSERT_TRUE(devices) << c.path;
        EXPECT_EQ(*devices, std::set<std::uint64_t>{*c.device}) << c.path;
    }
    ScanPlan two;
    two.roots = {{"/a", "a", {1}}, {"/b", "b", {2}}};
    // With several roots, a path below none of them has no device set, and the caller gets a null
    // pointer.
    EXPECT_EQ(ScanJob(two, options(), {}).allowed("/c"), nullptr);
    ScanPlan one;
    one.roots = {{"/a", "a", {7}}};
    // A single root answers for every path, even one that does not lie below it.
    EXPECT_EQ(*ScanJob(one, options(), {}).allowed("/elsewhere"), std::set<std::uint64_t>{7});
}

// A task that was popped but not finished may still push new ones, so an empty stack alone does
// not mean the end. pop() blocks until finishOne() has been called for the last task, and then
// returns nothing to every waiter.
TEST(SorvelDiskUsageWorkQueue, WaitersWakeWhenTheLastTaskFinishes)
{
    WorkQueue queue;
    queue.push({{"/only", NodeID(0), std::nullopt}});
    auto first = queue.pop();
    ASSERT_TRUE(first);
    std::atomic<int> gotNone = 0;
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            if (!queue.pop()) {
                ++gotNone;
            }
        });
    }
    // finishOne() may only be called once all three threads are blocked; earlier, a late thread
    // would find the queue already done and waking would not be tested.
    while (queue.waiting() < 3) {
        std::this_thread::yield();
    }
    // The first task is still unfinished, so none of the waiters may have given up.
    EXPECT_EQ(gotNone.load(), 0);
    queue.finishOne();
    for (auto& waiter : waiters) {
        waiter.join();
    }
    EXPECT_EQ(gotNone.load(), 3);
    EXPECT_EQ(queue.pending(), 0);

    WorkQueue stopped;
    stopped.push({{"/a", NodeID(0), std::nullopt}, {"/b", NodeID(0), std::nullopt}});
    EXPECT_EQ(stopped.pop()->path, "/b"); // last in, first out
    // Stopping ends the queue at once: /a is still on the stack, yet pop() no longer hands it out.
    stopped.stop();
    EXPECT_FALSE(stopped.pop());
}

TEST(SorvelDiskUsageShardedKeySet, ShardsByTheTopBitsOfTheFibonacciProduct)
{
    EXPECT_EQ(ShardedKeySet::shardIndex(0), 0u);
    // The key is multiplied modulo 2 to the 64th and the top five bits are the index, so it lies
    // between 0 and 31. For key 1 the product is the constant itself, whose first byte 9E is
    // 10011110 in binary, which gives 10011 or 19.
    EXPECT_EQ(ShardedKeySet::shardIndex(1), 0x9E3779B97F4A7C15ull >> 59);
    ShardedKeySet set;
    // insert() answers true only the first time a key is added, so asking and marking are one
    // step. Both parts of the key count: {1, 2} and {2, 2} are different entries.
    EXPECT_TRUE(set.insert({1, 2}));
    EXPECT_FALSE(set.insert({1, 2}));
    EXPECT_TRUE(set.insert({2, 2}));
    EXPECT_EQ(set.size(), 2u);
}

} // namespace
} // namespace sorvel::diskusage
