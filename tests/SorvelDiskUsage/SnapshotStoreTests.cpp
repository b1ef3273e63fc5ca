// Snapshots and their store: what a snapshot records, its JSON as python reads it, zstd files both
// ways, the compression threshold, names in any time zone, and listing, latest and prune over real
// folders, including files that are corrupt and files an ordinary user cannot read.
#include "SorvelDiskUsage/Snapshots/SnapshotStore.h"

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "SorvelBase/Errors/ErrorIdentity.h"
#include "SorvelDiskUsage/Scan/ScanResult.h"
#include "SorvelDiskUsage/Tree/DiskTreeBuilder.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "tests/SorvelDiskUsage/DiskUsageTestSupport.h"

namespace sorvel::diskusage {
namespace {

using sorvel::testing::exists;
using sorvel::testing::readFile;
using sorvel::testing::runTool;
using sorvel::testing::ScratchDir;
using sorvel::testing::writeFile;
namespace support = sorvel::diskusage::testing;
using Clock = std::chrono::system_clock;

// 1 March 2025 09:15:02.123 UTC.
const Clock::time_point march1 = Clock::time_point(std::chrono::seconds(1740820502)) + std::chrono::milliseconds(123);

DiskSnapshot snapshot(const std::string& root, Clock::time_point date, std::map<std::string, std::int64_t> entries = {})
{
    if (entries.empty()) {
        entries[root] = 1000;
    }
    const std::int64_t total = entries.at(root);
    return DiskSnapshot("vol-key", root, date, total, false, 1'000'000, std::move(entries));
}

TEST(SorvelDiskUsageDiskSnapshot, RecordsTheRootAndTheDirectoriesAboveTheThreshold)
{
    DiskTreeBuilder builder("data", "/data");
    auto big = builder.addDirectory(builder.root(), "big", NodeKind::directory, FileCategory::other);
    auto deep = builder.addDirectory(big, "deep", NodeKind::directory, FileCategory::other);
    auto small = builder.addDirectory(builder.root(), "small", NodeKind::directory, FileCategory::other);
    auto belowSmall = builder.addDirectory(small, "large-below-small", NodeKind::directory, FileCategory::other);
    builder.addOwnFiles(big, 3'000'000, 3'000'000, 3'000'000, 3, 0, FileCategory::other);
    builder.addOwnFiles(deep, 1'500'000, 1'500'000, 1'500'000, 1, 0, FileCategory::other);
    builder.addOwnFiles(small, 10, 10, 10, 1, 0, FileCategory::other);
    builder.addFile(big, "file.bin", 9'000'000, 9'000'000, 9'000'000, FileCategory::other);
    (void)belowSmall;
    ScanPlan plan;
    plan.rootPath = "/data";
    plan.scope.snapshotKey = "uuid-1";
    plan.isPartial = true;
    ScanResult result(std::move(builder).build(), plan, {}, march1);

    auto made = DiskSnapshot::make(result, 1'000'000);
    EXPECT_EQ(made.version, 1);
    EXPECT_EQ(made.volumeUUID, "uuid-1");
    EXPECT_EQ(made.rootPath, "/data");
    EXPECT_EQ(made.date, march1);
    EXPECT_TRUE(made.partial);
    EXPECT_EQ(made.minimumBytes, 1'000'000);
    EXPECT_EQ(made.totalConsumed, 13'500'010);
    EXPECT_EQ(made.entries, (std::map<std::string, std::int64_t>{
                                {"/data", 13'500'010}, {"/data/big", 13'500'000}, {"/data/big/deep", 1'500'000}}));

    auto tiny = DiskSnapshot::make(result, 1'000'000'000);
    EXPECT_EQ(tiny.entries, (std::map<std::string, std::int64_t>{{"/data", 13'500'010}})) << "the root always";
}

TEST(SorvelDiskUsageDiskSnapshot, PythonReadsOurJSONAndPathsKeepTheirBytes)
{
    ScratchDir dir;
    SnapshotStore store(dir / "store");
    const std::string odd = std::string("/data/caf\xE9-latin1");
    auto saved = store.save(snapshot("/data", march1, {{"/data", 5000}, {odd, 4000}}));
    EXPECT_EQ(saved, dir / "store/vol-key/20250301T091502.123Z.json");

    auto python = runTool({"/usr/bin/python3", "-c",
                           "import json,sys\n"
                           "d=json.load(open(sys.argv[1]))\n"
                           "print(sorted(d.keys()))\n"
                           "print(d['version'], d['date'], d['totalConsumed'], d['partial'], d['minimumBytes'])\n"
                           "print(sorted(d['entries'].items()))\n",
                           saved});
    ASSERT_EQ(python.status, 0) << python.output;
    EXPECT_EQ(python.output, "['date', 'entries', 'minimumBytes', 'partial', 'rootPath', 'totalConsumed', "
                             "'version', 'volumeUUID']\n"
                             "1 2025-03-01T09:15:02Z 5000 False 1000000\n"
                             "[('/data', 5000), ('/data/caf\\x00E9-latin1', 4000)]\n");

    auto loaded = store.load(saved);
    EXPECT_EQ(loaded.entries.at(odd), 4000) << "the name's byte comes back";
    EXPECT_EQ(loaded.date, Clock::time_point(std::chrono::seconds(1740820502))) << "whole seconds in the file";
    EXPECT_LT(march1 - loaded.date, std::chrono::seconds(1));
}

TEST(SorvelDiskUsageSnapshotStore, CompressesOnlyAboveTheThresholdAndZstdReadsIt)
{
    ScratchDir dir;
    SnapshotStore store(dir / "store");
    auto sized = [](std::size_t bytes) {
        auto s = snapshot("/r", march1, {{"/r", 1}, {"/r/x", 1}});
        const std::size_t base = s.jsonText().size();
        s.entries.erase("/r/x");
        s.entries["/r/" + std::string(bytes - base + 1, 'x')] = 1;
        EXPECT_EQ(s.jsonText().size(), bytes);
        return s;
    };
    support::LogCapture log(LogCategory::diskUsage);
    auto atThreshold = store.save(sized(65536));
    EXPECT_TRUE(atThreshold.ends_with("20250301T091502.123Z.json")) << atThreshold;
    auto above = sized(65537);
    above.date += std::chrono::seconds(1);
    auto compressed = store.save(above);
    EXPECT_TRUE(compressed.ends_with("20250301T091503.123Z.json.zst")) << compressed;

    auto saves = log.withMessage("Snapshot saved");
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_EQ(saves[0].params->at("rawBytes"), "65536");
    EXPECT_EQ(saves[0].params->at("storedBytes"), "65536");
    EXPECT_EQ(saves[1].params->at("rawBytes"), "65537");
    EXPECT_NE(saves[1].params->at("storedBytes"), "65537");
    EXPECT_EQ(saves[1].params->at("file"), compressed);

    auto inflated = runTool({"zstd", "-q", "-d", "-c", compressed});
    ASSERT_EQ(inflated.status, 0);
    EXPECT_EQ(inflated.output, above.jsonText());
    EXPECT_EQ(store.load(compressed).entries, above.entries);

    // And a file the zstd tool compressed reads as ours.
    auto theirs = snapshot("/r", march1 + std::chrono::seconds(5));
    writeFile(dir / "plain.json", theirs.jsonText());
    const std::string theirsPath = store.volumeDirectory("vol-key") + "/20250301T091507.123Z.json.zst";
    ASSERT_EQ(runTool({"zstd", "-q", "-19", dir / "plain.json", "-o", theirsPath}).status, 0);
    EXPECT_EQ(store.load(theirsPath).entries, theirs.entries);
}

TEST(SorvelDiskUsageSnapshotStore, BadFilesFailToLoad)
{
    ScratchDir dir;
    SnapshotStore store(dir.path());
    const std::string good = snapshot("/r", march1).jsonText();
    writeFile(dir / "plain-named-zst.json.zst", good);
    ASSERT_EQ(runTool({"sh", "-c", "printf '%s' \"$1\" | zstd -q -c > \"$2\"", "sh", good, dir / "zst-named-plain.json"}).status, 0);
    auto missingKey = nlohmann::json::parse(good);
    missingKey.erase("partial");
    writeFile(dir / "missing-key.json", missingKey.dump());
    auto wrongType = nlohmann::json::parse(good);
    wrongType["entries"]["/r"] = "many";
    writeFile(dir / "wrong-type.json", wrongType.dump());
    ASSERT_EQ(runTool({"sh", "-c", "printf '%s' \"$1\" | zstd -q -c | head -c 20 > \"$2\"", "sh", good, dir / "cut.json.zst"}).status, 0);
    // A small file that would inflate past the bound.
    ASSERT_EQ(runTool({"sh", "-c", "head -c 260M /dev/zero | zstd -q -1 -c > \"$1\"", "sh", dir / "bomb.json.zst"}).status, 0);
    for (const char* name : {"plain-named-zst.json.zst", "zst-named-plain.json", "missing-key.json", "wrong-type.json",
                             "cut.json.zst", "bomb.json.zst"}) {
        EXPECT_THROW(store.load(dir / name), DecodingError) << name;
    }
    EXPECT_THROW(store.load(dir / "absent.json"), std::system_error);

    // A folder that cannot be made: nothing is written.
    writeFile(dir / "blocked", "");
    SnapshotStore blocked(dir / "blocked");
    EXPECT_THROW(blocked.save(snapshot("/r", march1)), std::system_error);
}

TEST(SorvelDiskUsageSnapshotStore, FolderNamesAndFileNames)
{
    const std::vector<std::pair<std::string, std::string>> keys{
        {"a/b c:d", "a_b_c_d"},
        {"0123-ABCD_x.y", "0123-ABCD_x.y"},
        {"Ünïcödé-日本語-٣", "Ünïcödé-日本語-٣"},
        {std::string("bad\xFF"), "bad_"},
        {"..", "__"},
        {".", "_"},
        {"", "_"},
    };
    for (const auto& [key, folder] : keys) {
        EXPECT_EQ(SnapshotStore::sanitize(key), folder) << key;
    }
    EXPECT_EQ(SnapshotStore::fileStem(march1), "20250301T091502.123Z");
    EXPECT_EQ(SnapshotStore::parseFileStem("20250301T091502.123Z"), march1);
    for (const char* bad : {"notes", "20251301T091502.123Z", "20250301T091502.123", "2025030lT091502.123Z",
                            "20250230T091502.123Z", "20250301T091502123Z"}) {
        EXPECT_FALSE(SnapshotStore::parseFileStem(bad)) << bad;
    }
}

TEST(SorvelDiskUsageSnapshotStore, NamesAreUTCInAnyTimeZone)
{
    auto child = support::runChildTest({}, "SorvelDiskUsageSnapshotStore.DISABLED_NamesInTokyo",
                                       {{"TZ", "Asia/Tokyo"}, {"LC_ALL", "C.UTF-8"}, {"SORVEL_SNAPSHOT_TZ_CHILD", "1"}});
    EXPECT_EQ(child.status, 0) << child.output;
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
}

TEST(SorvelDiskUsageSnapshotStore, DISABLED_NamesInTokyo)
{
    if (support::childInput("SORVEL_SNAPSHOT_TZ_CHILD").empty()) {
        GTEST_SKIP() << "runs only as the child of NamesAreUTCInAnyTimeZone";
    }
    std::time_t t = Clock::to_time_t(march1);
    std::tm local{};
    localtime_r(&t, &local);
    ASSERT_EQ(local.tm_hour, 18) << "the child runs in Tokyo time";
    ScratchDir dir;
    SnapshotStore store(dir.path());
    EXPECT_EQ(store.save(snapshot("/r", march1)), store.volumeDirectory("vol-key") + "/20250301T091502.123Z.json");
    auto files = store.files("vol-key");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].date, march1);
}

TEST(SorvelDiskUsageSnapshotStore, ListsNewestFirstAndFindsTheLatestOfARoot)
{
    ScratchDir dir;
    SnapshotStore store(dir.path());
    for (int i = 0; i < 4; ++i) {
        store.save(snapshot(i % 2 == 0 ? "/a" : "/b", march1 + std::chrono::hours(i)));
    }
    writeFile(store.volumeDirectory("vol-key") + "/notes.json", "{}");
    writeFile(store.volumeDirectory("vol-key") + "/20250301T091502.123Z.txt", "{}");
    auto files = store.files("vol-key");
    ASSERT_EQ(files.size(), 4u);
    for (std::size_t i = 1; i < files.size(); ++i) {
        EXPECT_GT(files[i - 1].date, files[i].date);
    }

    auto latestA = store.latest("vol-key", "/a", std::nullopt);
    ASSERT_TRUE(latestA);
    EXPECT_EQ(latestA->date, Clock::time_point(std::chrono::floor<std::chrono::seconds>(march1 + std::chrono::hours(2))));
    // Only files dated strictly before the bound qualify.
    auto beforeA = store.latest("vol-key", "/a", march1 + std::chrono::hours(2));
    ASSERT_TRUE(beforeA);
    EXPECT_EQ(beforeA->date, std::chrono::floor<std::chrono::seconds>(march1));
    EXPECT_FALSE(store.latest("vol-key", "/a", march1));
    EXPECT_FALSE(store.latest("vol-key", "/c", std::nullopt));

    // A corrupt newest file is passed over with a warning.
    support::LogCapture log(LogCategory::diskUsage);
    writeFile(store.volumeDirectory("vol-key") + "/20260101T000000.000Z.json", "{not json");
    EXPECT_EQ(store.latest("vol-key", "/a", std::nullopt), latestA);
    EXPECT_EQ(log.withMessage("Snapshot unreadable").size(), 1u);

    EXPECT_TRUE(store.files("other").empty());
    EXPECT_FALSE(store.latest("other", "/a", std::nullopt));
}

TEST(SorvelDiskUsageSnapshotStore, PruneKeepsTheNewestOfTheRootAndDeletesCorruptFiles)
{
    ScratchDir dir;
    SnapshotStore store(dir.path());
    std::vector<std::string> aFiles;
    for (int i = 0; i < 5; ++i) {
        aFiles.push_back(store.save(snapshot("/a", march1 + std::chrono::hours(i))));
    }
    auto bFile = store.save(snapshot("/b", march1 + std::chrono::minutes(30)));
    const std::string corrupt = store.volumeDirectory("vol-key") + "/20260101T000000.000Z.json";
    writeFile(corrupt, "{\"version\":1}");

    support::LogCapture log(LogCategory::diskUsage);
    auto removed = store.prune("vol-key", "/a", 3);
    std::set<std::string> removedSet(removed.begin(), removed.end());
    EXPECT_EQ(removedSet, (std::set<std::string>{corrupt, aFiles[0], aFiles[1]}));
    EXPECT_TRUE(exists(bFile)) << "another root's snapshot is neither counted nor deleted";
    auto pruned = log.withMessage("Snapshots pruned");
    ASSERT_EQ(pruned.size(), 1u);
    EXPECT_EQ(pruned[0].params->at("removed"), "3");
    EXPECT_EQ(pruned[0].params->at("kept"), "3");

    for (int keep : {0, -4}) {
        store.prune("vol-key", "/a", keep);
        std::vector<std::string> left;
        for (const auto& file : store.files("vol-key")) {
            left.push_back(file.path);
        }
        EXPECT_EQ(left, (std::vector<std::string>{aFiles[4], bFile})) << keep;
    }
    EXPECT_TRUE(store.prune("vol-key", "/a", 1).empty());
    EXPECT_TRUE(store.prune("missing", "/a", 1).empty());
    EXPECT_EQ(log.withMessage("Snapshots pruned").size(), 2u) << "a prune that deletes nothing logs nothing";
}

TEST(SorvelDiskUsageSnapshotStore, PruneKeepsAFileItCannotRead)
{
    ScratchDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    SnapshotStore store(dir / "store");
    std::vector<std::string> files;
    for (int i = 0; i < 3; ++i) {
        files.push_back(store.save(snapshot("/a", march1 + std::chrono::hours(i))));
    }
    const std::string folder = store.volumeDirectory("vol-key");
    for (const auto& path : {dir / "store", folder, files[0], files[2]}) {
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(::chmod((dir / "store").c_str(), 0755), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(files[1].c_str(), 0000), 0);

    std::vector<std::string> prefix = support::asNobody();
    auto child = support::runChildTest(prefix, "SorvelDiskUsageSnapshotStore.DISABLED_PruneAsNobody",
                                       {{"SORVEL_SNAPSHOT_STORE", dir / "store"}});
    EXPECT_EQ(child.status, 0) << child.output;
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
    EXPECT_TRUE(exists(files[2]));
    EXPECT_TRUE(exists(files[1])) << "the file nobody could read is kept";
    EXPECT_FALSE(exists(files[0]));
}

TEST(SorvelDiskUsageSnapshotStore, DISABLED_PruneAsNobody)
{
    const std::string directory = support::childInput("SORVEL_SNAPSHOT_STORE");
    if (directory.empty()) {
        GTEST_SKIP() << "runs only as the child of PruneKeepsAFileItCannotRead";
    }
    ASSERT_EQ(::getuid(), 65534u);
    SnapshotStore store(directory);
    support::LogCapture log(LogCategory::diskUsage);
    auto removed = store.prune("vol-key", "/a", 1);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_TRUE(removed[0].ends_with("20250301T091502.123Z.json"));
    auto unreadable = log.withMessage("Snapshot unreadable");
    ASSERT_EQ(unreadable.size(), 1u);
    EXPECT_TRUE(unreadable[0].params->at("file").ends_with("20250301T101502.123Z.json"));
    EXPECT_EQ(unreadable[0].level, "warning");
}

} // namespace
} // namespace sorvel::diskusage
