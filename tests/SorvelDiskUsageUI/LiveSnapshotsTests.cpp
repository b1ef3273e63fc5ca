// Snapshots of real scans on the live data source: two scans of a folder that grew by 50 MiB in one
// place name that place and its growth as `du -x -B1` counts it (less the folders' own blocks); the
// retention setting keeps at least one snapshot per root and prunes each root apart; and a store on
// a read-only bind mount (a private mount namespace) logs "Snapshot save failed" and keeps its files.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <map>

#include <gtest/gtest.h>

#include "SorvelDiskUsage/Scan/DiskScanner.h"
#include "SorvelDiskUsageUI/Source/LiveDiskUsageDataSource.h"
#include "tests/SorvelDiskUsageUI/UITestSupport.h"

namespace sorvel::diskusage::testing {
namespace {

using sorvel::testing::runTool;
using sorvel::testing::writeFile;

// `du -s` prints one line, the number, a tab and the path, so the text before the first tab is the
// byte count. Output that does not start with a number makes `std::stoll` throw, which fails the
// test even though the status check above it lets the code go on.
std::int64_t duBytes(const std::string& folder)
{
    const auto du = runTool({"du", "-x", "-B1", "-s", folder});
    EXPECT_EQ(du.status, 0) << du.output;
    return std::stoll(du.output.substr(0, du.output.find('\t'))) - folderBlocks(folder);
}

class LiveSnapshots : public ::testing::Test {
protected:
    LiveSnapshots() : settings(scratch / "Sorvel.conf") {}

    std::unique_ptr<DiskUsageViewModel> modelOn(const std::string& folder)
    {
        return std::make_unique<DiskUsageViewModel>(source, folder, std::nullopt, settings,
                                                    [](const std::string&) {}, [](const std::string&) {});
    }
    // Takes the new result from a change of the pointer, so a second scan is not mistaken for the
    // first. It also waits for the task to end, because the tests list the store right after this
    // returns and need saving and pruning to be over.
    static bool scanToEnd(DiskUsageViewModel& model)
    {
        const ScanResult* before = model.result();
        model.startScan(false);
        return waitUntil([&] { return model.result() != before && !model.scanTaskRunning(); });
    }
    // The snapshots the store holds per root.
    std::map<std::string, int> perRoot(const std::string& volumeKey) const
    {
        // Reads every snapshot file of the volume and counts by the root path stored inside it. A
        // root with no snapshot gets no entry, so comparing the whole map also shows that no other
        // root has one.
        std::map<std::string, int> counts;
        for (const auto& file : source->store().files(volumeKey)) {
            ++counts[source->store().load(file.path).rootPath];
        }
        return counts;
    }

    // Must stay the first member: `settings` and `source` build their paths from it, and members
    // are made in declaration order and destroyed in reverse.
    sorvel::testing::ScratchDir scratch;
    SettingsStore settings;
    // One source, and so one store, for every model of a test; this is how two roots come to share
    // a volume's snapshots.
    std::shared_ptr<LiveDiskUsageDataSource> source = std::make_shared<LiveDiskUsageDataSource>(
        SnapshotStore(scratch / "DiskSnapshots"), DiskScanner::Options::window());
    LogCapture log{"diskusage"};
};

TEST_F(LiveSnapshots, TwoScansOfAGrownFolderNameTheGrowerAndItsGrowthAsDuCountsIt)
{
    const std::string tree = scratch / "tree";
    // The empty entry makes the tree's own folder, and each parent comes before its child, since
    // `mkdir` makes one level at a time.
    for (auto folder : {"", "/stay", "/grow", "/grow/inner"}) {
        ::mkdir((tree + folder).c_str(), 0700);
    }
    writeFile(tree + "/stay/a.bin", std::string(3'000'000, 'a'));
    writeFile(tree + "/grow/inner/old.bin", std::string(2'000'000, 'b'));
    auto model = modelOn(tree);
    ASSERT_TRUE(scanToEnd(*model));
    EXPECT_EQ(model->diff(), nullptr);
    // The baseline has to be read before new.bin is written; old.bin is in both readings and
    // cancels out of the difference.
    const std::int64_t before = duBytes(tree + "/grow/inner");

    writeFile(tree + "/grow/inner/new.bin", std::string(50 * 1024 * 1024, 'c'));
    ASSERT_TRUE(scanToEnd(*model));
    // Read while new.bin still exists. The file can go right afterwards, since the checks below
    // use only the result and diff the model holds.
    const std::int64_t grown = duBytes(tree + "/grow/inner") - before;
    ::unlink((tree + "/grow/inner/new.bin").c_str());
    ASSERT_NE(model->diff(), nullptr);
    const auto& growers = model->diff()->topGrowers();
    // The same bytes also raise /grow and the tree's root, so a list that did not drop covered
    // parents would have three entries here.
    ASSERT_EQ(growers.size(), 1u) << "the folders above it are covered by it";
    EXPECT_EQ(growers[0].path, tree + "/grow/inner");
    EXPECT_EQ(growers[0].delta(), grown);
    const auto inner = model->result()->tree->node(tree + "/grow/inner");
    ASSERT_TRUE(inner.has_value());
    EXPECT_EQ(model->delta(*inner), grown) << "the change column of the folder";

    const auto shown = log.withMessage("UI action");
    std::vector<std::map<std::string, std::string>> scans;
    for (const auto& event : shown) {
        if (event.params && event.params->at("action") == "scanShown") {
            scans.emplace_back(event.params->begin(), event.params->end());
        }
    }
    ASSERT_EQ(scans.size(), 2u);
    // Only the second scan finds an earlier snapshot to compare with, which agrees with the
    // missing diff after the first.
    EXPECT_EQ(scans[0].at("hasPrevious"), "false");
    EXPECT_EQ(scans[1].at("hasPrevious"), "true");
    EXPECT_EQ(scans[1].at("growers"), "1");
}

TEST_F(LiveSnapshots, RetentionKeepsAtLeastOnePerRootAndPrunesEachRootApart)
{
    for (auto folder : {"a", "b"}) {
        ::mkdir((scratch / folder).c_str(), 0700);
        writeFile(scratch / folder + "/data.bin", std::string(1'500'000, 'd'));
    }
    // Zero is the edge case: the snapshot just saved must survive its own pruning.
    settings.set(SettingsKey::diskUsageSnapshotRetention, std::int64_t(0));
    auto a = modelOn(scratch / "a");
    auto b = modelOn(scratch / "b");
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(scanToEnd(*a));
    }
    ASSERT_TRUE(scanToEnd(*b));
    // Both folders lie in the same scratch folder and get the same key, so their snapshots sit
    // side by side and only the root path tells them apart.
    const std::string key = a->result()->plan.scope.snapshotKey;
    EXPECT_EQ(key, b->result()->plan.scope.snapshotKey) << "one volume";
    EXPECT_EQ(perRoot(key), (std::map<std::string, int>{{scratch / "a", 1}, {scratch / "b", 1}}));

    settings.set(SettingsKey::diskUsageSnapshotRetention, std::int64_t(2));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(scanToEnd(*b));
    }
    // Root b held one and gained three, and is cut from four to two. Root a keeps its one: a limit
    // of two over the whole volume would leave two snapshots, not three.
    EXPECT_EQ(perRoot(key), (std::map<std::string, int>{{scratch / "a", 1}, {scratch / "b", 2}}));
}

TEST_F(LiveSnapshots, ASaveOnAReadOnlyStoreIsLoggedAndKeepsTheOlderSnapshots)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a mount namespace needs root, as CI has";
    }
    char self[PATH_MAX];
    // `readlink` does not end the text with a null, so one byte is left free for it.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    // The test binary starts itself again under `unshare`, with a filter that picks just the
    // disabled test below. Private propagation keeps the mounts made there out of the namespace
    // this process runs in.
    const auto out = runTool({"unshare", "-m", "--propagation", "private", self, "--gtest_also_run_disabled_tests",
                              "--gtest_filter=LiveSnapshots.DISABLED_ReadOnlyStoreInsideNamespace"});
    EXPECT_EQ(out.status, 0) << out.output;
    // A filter that matches nothing also exits with 0, so the summary line is what proves that the
    // inner test ran.
    EXPECT_NE(out.output.find("[  PASSED  ] 1 test"), std::string::npos) << out.output;
}

// Runs only inside the namespace the test above makes.
TEST_F(LiveSnapshots, DISABLED_ReadOnlyStoreInsideNamespace)
{
    const std::string tree = scratch / "tree";
    ::mkdir(tree.c_str(), 0700);
    writeFile(tree + "/data.bin", std::string(1'500'000, 'd'));
    auto model = modelOn(tree);
    ASSERT_TRUE(scanToEnd(*model));
    const std::string key = model->result()->plan.scope.snapshotKey;
    // Saved while the store is still writable; this list is the state the failed save must leave
    // as it is.
    const auto kept = source->store().files(key);
    ASSERT_EQ(kept.size(), 1u);

    const std::string store = scratch / "DiskSnapshots";
    // Binding the folder onto itself makes it a mount of its own, which the next command can turn
    // read-only without touching the rest of the file system. Permission bits would not do, as
    // root is not held back by them.
    ASSERT_EQ(runTool({"mount", "--bind", store, store}).status, 0);
    ASSERT_EQ(runTool({"mount", "-o", "remount,bind,ro", store}).status, 0);
    ASSERT_TRUE(scanToEnd(*model));
    EXPECT_EQ(model->phase().kind, DiskUsageViewModel::Phase::Kind::done) << "the scan is shown all the same";
    EXPECT_EQ(source->store().files(key), kept);
    const auto failed = log.withMessage("Snapshot save failed");
    ASSERT_EQ(failed.size(), 1u);
    ASSERT_TRUE(failed[0].params.has_value());
    EXPECT_EQ(failed[0].params->at("root"), tree);
    // While it is mounted, the folder cannot be deleted in this namespace, so it is detached
    // before the fixture's scratch folder goes.
    runTool({"umount", store});
}

} // namespace
} // namespace sorvel::diskusage::testing
