// The scanner against du and find on one tree: hard links, a sparse file, a 10,000-file folder, a
// nested tmpfs, names that are not UTF-8, a symlinked root and folders refused to an ordinary user. The
// tmpfs is mounted in a private mount namespace of a child, which then scans as nobody, with the peers
// run as nobody too.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "SorvelDiskUsage/Scan/DiskScanner.h"
#include "SorvelDiskUsage/Scan/ScanPlanner.h"
#include "tests/SorvelDiskUsage/DiskUsageTestSupport.h"

namespace sorvel::diskusage {
namespace {

using sorvel::testing::runTool;
using sorvel::testing::ScratchDir;
using sorvel::testing::writeFile;
namespace support = sorvel::diskusage::testing;

// The bytes FF and FE occur nowhere in valid UTF-8, so the folder can only be found again by its
// raw bytes.
const std::string invalidName = "bad-\xFF\xFE-name";

// The ASSERT_ macros return from the function they stand in and need it to return void, which is
// why this helper and its lambda give nothing back.
void makeTree(const std::string& tree)
{
    auto dir = [](const std::string& path, mode_t mode = 0755) {
        ASSERT_EQ(::mkdir(path.c_str(), mode), 0) << path;
        // mkdir's mode is reduced by the process's umask; chmod then sets exactly the bits on
        // which the access of the other user depends.
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    };
    dir(tree);
    dir(tree + "/a");
    dir(tree + "/b");
    dir(tree + "/b/c");
    writeFile(tree + "/a/linked", std::string(70000, 'h'));
    // One inode gets three names in three folders: its bytes count once and the two other names
    // are duplicates.
    ASSERT_EQ(::link((tree + "/a/linked").c_str(), (tree + "/b/linked").c_str()), 0);
    ASSERT_EQ(::link((tree + "/a/linked").c_str(), (tree + "/b/c/linked").c_str()), 0);
    writeFile(tree + "/big.bin", std::string(2 << 20, 'B'));
    int sparse = ::open((tree + "/sparse").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(sparse, 0);
    // Four bytes at 50 MiB, with the length then set to 100 MiB, leave a hole on either side. The
    // apparent size is 100 MiB while very little is allocated.
    ASSERT_EQ(::pwrite(sparse, "data", 4, 50 << 20), 4);
    ASSERT_EQ(::ftruncate(sparse, 100 << 20), 0);
    ::close(sparse);
    dir(tree + "/many");
    for (int i = 0; i < 10000; ++i) {
        // Every seventh file, from f0 to f9996, holds 3000 bytes, which makes 1429 files with data
        // and 8571 empty ones.
        writeFile(tree + "/many/f" + std::to_string(i), i % 7 == 0 ? std::string(3000, 'm') : std::string());
    }
    // This folder stays empty here; it is the mount point on which the child puts its tmpfs.
    dir(tree + "/nested");
    dir(tree + "/" + invalidName);
    // C3 opens a two-byte sequence, but "(" cannot continue it, so this file name is invalid UTF-8
    // as well.
    writeFile(tree + "/" + invalidName + "/f\xC3(", std::string(5000, 'u'));
    // Mode 0700 shuts out everyone but the owner, so another user sees the folder itself but
    // neither inside nor secret.
    dir(tree + "/refused", 0700);
    dir(tree + "/refused/inside");
    writeFile(tree + "/refused/secret", std::string(9000, 's'));
    dir(tree + "/closed", 0000);
    ASSERT_EQ(::symlink("a", (tree + "/link-to-a").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", (tree + "/dangling").c_str()), 0);
    ASSERT_EQ(::mkfifo((tree + "/pipe").c_str(), 0644), 0);
}

// du's total, its complaints about the refused folders left out.
std::int64_t duBytes(const std::string& tree, const std::string& options)
{
    // The path is passed as $1 and not pasted into the script, so its bytes need no quoting; the
    // second "sh" only fills $0. du counts a hard-linked file once and -x keeps it on one file
    // system. strtoll stops at the tab after the total.
    auto du = runTool({"sh", "-c", "du -sx -B1 " + options + " \"$1\" 2>/dev/null", "sh", tree});
    return std::strtoll(du.output.c_str(), nullptr, 10);
}

// One record of find's output. The blocks are units of 512 bytes and the size is the length in
// bytes.
struct FindRecord {
    std::uint64_t device = 0;
    char type = '?';
    std::int64_t blocks = 0;
    std::int64_t size = 0;
    std::string path;
};

std::vector<FindRecord> findRecords(const std::string& tree)
{
    // Records end with a NUL because that is the one byte a path cannot contain; a newline could
    // be part of a name.
    auto found = runTool({"sh", "-c", "find \"$1\" -xdev -printf '%D\\t%y\\t%b\\t%s\\t%p\\0' 2>/dev/null", "sh", tree});
    std::vector<FindRecord> records;
    std::size_t start = 0;
    while (start < found.output.size()) {
        std::size_t end = found.output.find('\0', start);
        // A tail without its NUL is an incomplete record and is dropped.
        if (end == std::string::npos) {
            break;
        }
        std::string record = found.output.substr(start, end - start);
        start = end + 1;
        FindRecord r;
        std::size_t at = 0;
        std::vector<std::string> fields;
        // Only the first four tabs separate fields, and all that follows is the path, so a tab
        // inside a name stays in it.
        for (int i = 0; i < 4; ++i) {
            std::size_t tab = record.find('\t', at);
            fields.push_back(record.substr(at, tab - at));
            at = tab + 1;
        }
        r.device = std::strtoull(fields[0].c_str(), nullptr, 10);
        r.type = fields[1].empty() ? '?' : fields[1][0];
        r.blocks = std::strtoll(fields[2].c_str(), nullptr, 10);
        r.size = std::strtoll(fields[3].c_str(), nullptr, 10);
        r.path = record.substr(at);
        records.push_back(std::move(r));
    }
    return records;
}

TEST(SorvelDiskUsageDiskScannerPeers, TotalsAndCountsAgreeWithDuAndFind)
{
    ScratchDir scratch;
    // Another user must be able to pass through the scratch folder to reach the tree.
    ASSERT_EQ(::chmod(scratch.path().c_str(), 0755), 0);
    const std::string tree = scratch / "tree";
    makeTree(tree);
    ASSERT_EQ(::symlink(tree.c_str(), (scratch / "root-link").c_str()), 0);

    // set -e ends the shell if the mount fails, so no scan runs without the nested file system.
    // The mount and the write happen before the switch to nobody. shift then drops the tree's
    // path, and exec replaces the shell with the rest of the command.
    const std::string mountAndDrop =
        "set -e; mount -t tmpfs -o size=8m sorvel-scan-test \"$1/nested\"; head -c 5000 /dev/zero > \"$1/nested/inner\"; "
        "shift; exec \"$@\"";
    // Private propagation keeps the tmpfs out of the parent's mount namespace, and it goes away
    // with the child's namespace, so the parent never has to unmount it.
    std::vector<std::string> prefix{"unshare", "-m", "--propagation", "private", "sh", "-c", mountAndDrop, "sh", tree};
    for (const auto& part : support::asNobody()) {
        prefix.push_back(part);
    }
    auto child = support::runChildTest(prefix, "SorvelDiskUsageDiskScannerPeers.DISABLED_AsNobody",
                                       {{"SORVEL_SCAN_TREE", tree}, {"SORVEL_SCAN_LINK", scratch / "root-link"}});
    EXPECT_EQ(child.status, 0) << child.output;
    // A zero status is not enough: a skipped test or a filter that matches nothing also ends with
    // zero. The summary line proves that one test really ran and passed.
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
}

TEST(SorvelDiskUsageDiskScannerPeers, DISABLED_AsNobody)
{
    const std::string tree = support::childInput("SORVEL_SCAN_TREE");
    // Without the parent's input there is no prepared tree, even if someone asks for disabled
    // tests to be run.
    if (tree.empty()) {
        GTEST_SKIP() << "runs only as the child of TotalsAndCountsAgreeWithDuAndFind";
    }
    // 65534 is the usual ID of nobody on Linux. Run as root, the scan would not be stopped by the
    // permission bits and the two refused folders would be readable.
    ASSERT_EQ(::getuid(), 65534u);

    auto plan = ScanPlanner::plan(support::childInput("SORVEL_SCAN_LINK"), {}, std::nullopt, {}, false);
    ASSERT_EQ(plan.rootPath, tree) << "the symlinked root is resolved";
    // With a threshold of 1 MiB, big.bin with its 2 MiB gets a node of its own.
    DiskScanner scanner(DiskScanner::Options(8, std::int64_t{1} << 20, 0.05, 20));
    auto result = scanner.scan(plan, {});
    const auto& tree_ = *result.tree;

    struct stat rootStat{};
    ASSERT_EQ(::stat(tree.c_str(), &rootStat), 0);
    std::int64_t dirBlocks = 0, dirSizes = 0, entries = 0, otherDevice = 0;
    std::vector<std::string> folders;
    for (const auto& record : findRecords(tree)) {
        // With -xdev find still lists a mount point but does not descend into it. The record
        // carries the device of the mounted file system, so it is counted apart and its size is
        // left out.
        if (record.device != rootStat.st_dev) {
            ++otherDevice;
            continue;
        }
        ++entries;
        if (record.type == 'd') {
            dirBlocks += record.blocks * 512;
            dirSizes += record.size;
            folders.push_back(record.path);
        }
    }
    ASSERT_GT(entries, 10000);
    // The folders' own sizes are no item's: the peers count them, the scanner does not.
    const std::int64_t du = duBytes(tree, "");
    const std::int64_t apparent = duBytes(tree, "--apparent-size");
    // Hard links need no correction, since du and the scanner both count an inode once. The blocks
    // of refused and closed are in du's total and in dirBlocks, so they cancel out.
    EXPECT_EQ(result.stats.consumedBytes, du - dirBlocks);
    EXPECT_EQ(tree_.consumed(tree_.root()), du - dirBlocks);
    EXPECT_EQ(result.stats.logicalBytes, apparent - dirSizes);
    EXPECT_EQ(result.stats.items(), entries - 1) << "every entry but the root";
    EXPECT_EQ(otherDevice, 1) << "find lists the nested mount point";
    EXPECT_EQ(result.stats.skippedMountPoints, 1);
    EXPECT_EQ(result.stats.hardLinkDuplicates, 2);
    EXPECT_EQ(result.stats.otherErrors, 0);
    // Only the two folders themselves are unreadable; what lies in refused is unknown to the
    // scanner and to find alike.
    EXPECT_EQ(result.stats.unreadableCount, 2);
    std::set<std::string> samples(result.stats.unreadableSamples.begin(), result.stats.unreadableSamples.end());
    EXPECT_EQ(samples, (std::set<std::string>{tree + "/refused", tree + "/closed"}));

    // The list includes the root and both refused folders, so a folder that cannot be read must
    // still have a node.
    for (const auto& folder : folders) {
        auto node = tree_.node(folder);
        ASSERT_TRUE(node) << folder;
        EXPECT_EQ(tree_.kind(*node), NodeKind::directory) << folder;
    }
    EXPECT_TRUE(tree_.isUnreadable(*tree_.node(tree + "/refused")));
    auto invalid = tree_.node(tree + "/" + invalidName);
    ASSERT_TRUE(invalid);
    EXPECT_EQ(tree_.ownFilesCount(*invalid), 1) << "a folder whose name is not UTF-8 is read";
    auto big = tree_.node(tree + "/big.bin");
    ASSERT_TRUE(big);
    EXPECT_EQ(tree_.kind(*big), NodeKind::file);
    EXPECT_FALSE(tree_.node(tree + "/nested"));
}

} // namespace
} // namespace sorvel::diskusage
