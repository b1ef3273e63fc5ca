// Downloads from OpenSSH's sftp-server (over pipes, behind the tests' reply rewriter, and over a
// loopback sshd) into private folders: the tree against what OpenSSH's own `sftp -r -p get` makes,
// hostile names and planted links, conflicts, a full disk, broken replies and a server killed mid-file.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <mutex>
#include <random>

#include <sys/stat.h>
#include <unistd.h>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Concurrency/Task.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelLog/Transfer/TransferContext.h"
#include "SorvelSFTP/Client/SFTPClient.h"
#include "SorvelSFTP/Transfer/SFTPDownloader.h"
#include "SorvelSFTP/Transfer/SFTPTransferService.h"
#include "SorvelSSH/Transport/SSHClient.h"
#include "tests/SorvelSFTP/SFTPTestSupport.h"
#include "tests/SorvelSFTP/TransferRig.h"
#include "tests/SorvelSSH/SSHClientTestSupport.h"
#include "tests/Support/ChildSFTPServer.h"
#include "tests/Support/FuseVolume.h"
#include "tests/Support/LogRecorder.h"
#include "tests/Support/LoopbackSSHD.h"
#include "tests/Support/ScratchDir.h"

using namespace sorvel;
using namespace sorvel::sftp;
namespace support = sorvel::testing;

using namespace sorvel::sftp::test;

// A tree with an empty file, a read-only folder with contents, a name that is not UTF-8 and one that is a
// single space, fetched over sshd by us and by OpenSSH's sftp: equal by diff and by mode and time; the
// links sftp leaves out equal the server's.
TEST(SFTPDownload, ATreeEqualsWhatOpenSSHsSftpFetchesAndItsLinksEqualTheServers)
{
    SSHDRig rig;
    const auto& dir = rig.dir;
    const auto tree = dir / "tree";
    shell("mkdir -p '" + tree + "/ro/deeper' '" + tree + "/plain' && cd '" + tree + "' && : > empty && "
          "printf 'inside' > ro/deeper/file && printf 'x' > ro/file && printf 'sp' > ' ' && "
          "printf 'latin' > \"$(printf 'caf\\351')\" && head -c 300000 /dev/urandom > plain/big && "
          "ln -s plain/big link && ln -s nowhere dangling && "
          "touch -h -d '2020-05-06 07:08:09' empty ' ' ro/file ro/deeper/file ro/deeper plain/big plain && "
          "chmod 0444 ro/file && chmod 0555 ro/deeper ro");

    const auto ours = dir / "ours";
    const auto theirs = dir / "theirs";
    ::mkdir(ours.c_str(), 0755);
    ::mkdir(theirs.c_str(), 0755);
    auto report = rig.service->download({item(tree)}, ours, {});
    EXPECT_EQ(report.strategy, TransferStrategyKind::sequential);
    EXPECT_EQ(report.createdTopLevelPaths, (std::vector<std::string>{ours + "/tree"}));
    EXPECT_EQ(report.items, 12);
    rig.sftpBatch("get -r -p " + tree + " " + theirs + "\n");

    const auto modesAndTimes = expectSameTreeAs(ours + "/tree", theirs + "/tree", tree);
    EXPECT_NE(modesAndTimes.find("./ro/deeper 555 1588748889"), std::string::npos);
}

// A mode is the server's word about a file, not the user's: what arrives gets the server's permission
// bits less the user's umask, as a file the user makes does (and as OpenSSH's sftp gets it without -p),
// and never a set-ID or sticky bit, for files and folders alike.
TEST(SFTPDownload, ModesFromTheServerLoseTheUmaskAndEverySetIDAndStickyBit)
{
    SSHDRig rig;
    const auto odd = rig.dir / "odd";
    shell("mkdir -p '" + odd + "/sticky' '" + odd + "/open' && cd '" + odd + "' && printf s > suid && "
          "printf g > sgid && printf w > world && printf p > private && chmod 4777 suid && chmod 2750 sgid && "
          "chmod 0666 world && chmod 0600 private && chmod 1777 sticky && chmod 0777 open");
    const struct {
        mode_t umask;
        const char* modes;
    } cases[] = {
        {022, "open 755\nprivate 600\nsgid 750\nsticky 755\nsuid 755\nworld 644\n"},
        {077, "open 700\nprivate 600\nsgid 700\nsticky 700\nsuid 700\nworld 600\n"},
        {002, "open 775\nprivate 600\nsgid 750\nsticky 775\nsuid 775\nworld 664\n"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.umask);
        const auto into = rig.dir / ("into-" + std::to_string(test.umask));
        ::mkdir(into.c_str(), 0755);
        const mode_t previous = ::umask(test.umask);
        rig.service->download({item(odd)}, into, {});
        ::umask(previous);
        EXPECT_EQ(shell("cd '" + into + "/odd' && stat -c '%n %a' open private sgid sticky suid world"), test.modes);
    }
}

// The partial file of a download has a hidden name of its own: a user's file, or a link, named as the
// partial once was (".sorvelpart" appended) stands beside the download byte for byte, and the link's
// target is never reached.
TEST(SFTPDownload, ItemsNamedLikeAPartialStayAsTheyAre)
{
    TransferRig rig;
    writeRandom(rig.remote + "/data", 100'000, 1);
    writeRandom(rig.remote + "/other", 70'000, 2);
    support::writeFile(rig.dir / "victim", "keep");
    writeRandom(rig.local + "/data.sorvelpart", 3000, 3);
    const auto users = support::readFile(rig.local + "/data.sorvelpart");
    ASSERT_EQ(::symlink((rig.dir / "victim").c_str(), (rig.local + "/other.sorvelpart").c_str()), 0);
    auto report = rig.download({item(rig.remote + "/data"), item(rig.remote + "/other")});
    EXPECT_EQ(support::readFile(rig.local + "/data.sorvelpart"), users);
    EXPECT_EQ(shell("readlink '" + rig.local + "/other.sorvelpart'"), rig.dir / "victim\n");
    EXPECT_EQ(support::readFile(rig.dir / "victim"), "keep");
    EXPECT_EQ(support::readFile(rig.local + "/data"), support::readFile(rig.remote + "/data"));
    EXPECT_EQ(support::readFile(rig.local + "/other"), support::readFile(rig.remote + "/other"));
    EXPECT_EQ(shell("find '" + rig.local + "' -name '.sorvel-*'"), "");
    EXPECT_EQ(report.bytes, 170'000);
    EXPECT_TRUE(rig.issues.empty());
}

// A server folder that holds both "data" and "data.sorvelpart" arrives whole, both files and no issue,
// in every round.
TEST(SFTPDownload, AFolderHoldingAFileAndItsOldPartialNameArrivesWhole)
{
    TransferRig rig;
    shell("mkdir -p '" + rig.remote + "/pair'");
    writeRandom(rig.remote + "/pair/data", 40'000, 6);
    writeRandom(rig.remote + "/pair/data.sorvelpart", 50'000, 7);
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        support::ScratchDir::removeTree(rig.local + "/pair");
        rig.issues.clear();
        auto report = rig.download({item(rig.remote + "/pair")});
        EXPECT_TRUE(rig.issues.empty());
        EXPECT_EQ(report.bytes, 90'000);
        EXPECT_EQ(treeHash(rig.local + "/pair"), treeHash(rig.remote + "/pair"));
    }
}

// exFAT through FUSE refuses exclusive renames and hard links: the one no-replace rename of the kit,
// with its rule for such volumes, places every file there.
TEST(SFTPDownload, OntoAnExFATVolumeThroughFUSEEveryFileArrives)
{
    support::FuseVolume volume;
    ASSERT_TRUE(volume.ready()) << volume.failure();
    TransferRig rig;
    shell("mkdir -p '" + rig.remote + "/tree/sub' && printf small > '" + rig.remote + "/tree/sub/small'");
    writeRandom(rig.remote + "/tree/big", 600'000, 8);
    writeRandom(rig.remote + "/single", 20'000, 9);
    auto report =
        rig.download({item(rig.remote + "/tree"), item(rig.remote + "/single")}, true, volume.path());
    EXPECT_TRUE(rig.issues.empty()) << (rig.issues.empty() ? "" : rig.issues[0].message);
    EXPECT_EQ(report.bytes, 620'005);
    shell("diff -r '" + rig.remote + "/tree' '" + volume.path() + "/tree' && cmp '" + rig.remote +
          "/single' '" + volume.path() + "/single'");
    EXPECT_EQ(shell("find '" + volume.path() + "' -name '.sorvel-*'"), "");
}

// A server that names entries "../../x" and "a/b": the folder holding them is reported and left out,
// the rest of the item arrives, and nothing is written anywhere else.
TEST(SFTPDownload, HostileNamesFromTheServerNeverBecomeLocalPaths)
{
    TransferRig rig({"python3", rewriterPath(), "--rename", "evil1", "../../x", "--rename", "evil2", "a/b", "--"});
    shell("mkdir -p '" + rig.remote + "/t/sub' && cd '" + rig.remote + "/t' && printf ok > good && "
          "printf bad > sub/evil1 && printf bad > sub/evil2 && printf fine > sub/fine");
    // Each bad name is its own issue and is left out; its sibling arrives.
    auto report = rig.download({item(rig.remote + "/t")});
    std::vector<std::string> refused;
    for (const auto& issue : rig.issues) {
        refused.push_back(issue.sourcePath);
        EXPECT_FALSE(issue.isFatal);
        EXPECT_NE(issue.message.find("invalid name in listing"), std::string::npos) << issue.message;
    }
    std::sort(refused.begin(), refused.end());
    EXPECT_EQ(refused, (std::vector<std::string>{rig.remote + "/t/sub/../../x", rig.remote + "/t/sub/a/b"}));
    EXPECT_EQ(shell("cd '" + rig.dir.path() + "' && find . -name x -o -name b -o -name '*evil*' | grep -v '^./remote'"
                    " || true"),
              "");
    const std::string arrived = ".\n./t\n./t/good\n./t/sub\n./t/sub/fine\n";
    EXPECT_EQ(shell("cd '" + rig.local + "' && find . | LC_ALL=C sort"), arrived);
    EXPECT_EQ(report.items, 4);

    // Without going on after errors the folder holding them ends the download before anything is written.
    rig.issues.clear();
    EXPECT_ANY_THROW(rig.download({item(rig.remote + "/t", ConflictResolution::keepBoth)}, false));
    EXPECT_EQ(shell("cd '" + rig.local + "' && find . | LC_ALL=C sort"), arrived);
}

// A listed name longer than any local name can be (256 bytes) is refused by the one name check before
// anything local is tried with it: alone, reported as an invalid name, and its siblings arrive.
TEST(SFTPDownload, ANameLongerThanAnyLocalNameIsRefusedAloneBeforeAnythingIsWritten)
{
    const std::string longName(256, 'x');
    TransferRig rig({"python3", rewriterPath(), "--rename", "long", longName, "--"});
    shell("mkdir -p '" + rig.remote + "/t/sub' && cd '" + rig.remote +
          "/t' && printf ok > good && "
          "printf bad > sub/long && printf fine > sub/fine");
    auto report = rig.download({item(rig.remote + "/t")});
    ASSERT_EQ(rig.issues.size(), 1u);
    EXPECT_EQ(rig.issues[0].sourcePath, rig.remote + "/t/sub/" + longName);
    // The check's own refusal (an invalid name), not the local file system's ENAMETOOLONG.
    EXPECT_EQ(rig.issues[0].domain, IssueDomain::posix);
    EXPECT_EQ(rig.issues[0].code, EINVAL) << rig.issues[0].message;
    EXPECT_EQ(shell("cd '" + rig.local + "' && find . | LC_ALL=C sort"),
              ".\n./t\n./t/good\n./t/sub\n./t/sub/fine\n");
    EXPECT_EQ(report.items, 4);
}

TEST(SFTPDownload, AServerKilledMidFileLeavesNoPartialAndOneConnectionLossIssue)
{
    // Bytes reach the sink at most every 0.02 s, so the first count with bytes in it usually comes
    // mid-file; a machine fast (or slow) enough to deliver the whole file by then is given a larger one.
    // The replies to the reads in flight may already hold the rest of the file when the server is
    // killed after a count that says mid-file: a file that still arrives whole (and right) is tried
    // again larger too.
    for (const int mebibytes : {32, 128, 512}) {
        SCOPED_TRACE(std::to_string(mebibytes) + " MiB");
        TransferRig rig;
        writeRandom(rig.remote + "/big", static_cast<std::size_t>(mebibytes) << 20, 2);
        writeRandom(rig.remote + "/later", 1000, 3);
        bool killed = false;
        bool midFile = false;
        rig.onProgress = [&](const TransferProgress& progress) {
            if (!killed && progress.bytesDone > 0) {
                killed = true;
                midFile = progress.bytesDone < progress.bytesTotal;
                rig.server->kill(SIGKILL);
            }
        };
        EXPECT_ANY_THROW(rig.download({item(rig.remote + "/big"), item(rig.remote + "/later")}));
        const bool arrivedWhole = ::access((rig.local + "/big").c_str(), F_OK) == 0 &&
                                  support::readFile(rig.local + "/big") == support::readFile(rig.remote + "/big");
        if (!midFile || arrivedWhole) {
            continue;
        }
        ASSERT_EQ(rig.issues.size(), 1u);
        EXPECT_TRUE(rig.issues[0].isConnectionLoss() || rig.issues[0].stage == TransferIssue::Stage::remote);
        EXPECT_TRUE(rig.issues[0].isFatal);
        EXPECT_EQ(rig.issues[0].affectedItemCount, 2);
        EXPECT_EQ(shell("cd '" + rig.local + "' && find . -mindepth 1"), "");
        return;
    }
    FAIL() << "the first progress with bytes came only once the whole file had arrived, at every size";
}

// A merge never removes an item of the other kind; a replacement sets the old item aside and puts it
// back when the new one does not arrive.
TEST(SFTPDownload, ConflictsKeepTheLocalItemUnlessItsReplacementArrives)
{
    TransferRig rig;
    writeRandom(rig.remote + "/data", 5000, 4);
    shell("mkdir -p '" + rig.remote + "/tree/in' && printf new > '" + rig.remote + "/tree/in/file' && "
          "mkdir -p '" + rig.local + "/data/keep' '" + rig.local + "/tree/old' && printf old > '" + rig.local +
          "/data/keep/f' && printf old > '" + rig.local + "/tree/old/f'");
    const auto before = treeHash(rig.local);

    auto merged = rig.download({item(rig.remote + "/data", ConflictResolution::merge)});
    EXPECT_EQ(treeHash(rig.local), before);
    ASSERT_EQ(rig.issues.size(), 1u);
    EXPECT_EQ(rig.issues[0].stage, TransferIssue::Stage::replaceExisting);
    EXPECT_EQ(merged.items, 0);
    EXPECT_TRUE(merged.createdTopLevelPaths.empty());

    // The remote file goes away after the scan: its download fails and the folder comes back.
    rig.issues.clear();
    rig.onProgress = [&](const TransferProgress& progress) {
        if (progress.phase == TransferPhase::transferring) {
            ::unlink((rig.remote + "/data").c_str());
        }
    };
    rig.download({item(rig.remote + "/data")});
    rig.onProgress = {};
    EXPECT_EQ(treeHash(rig.local), before);
    EXPECT_EQ(rig.issues.size(), 1u);
    EXPECT_EQ(rig.partials(), "");

    // The server ends mid-item: the folder replaced so far goes and the old one comes back.
    rig.issues.clear();
    writeRandom(rig.remote + "/tree/in/large", 32 << 20, 5);
    bool killed = false;
    rig.onProgress = [&](const TransferProgress& progress) {
        if (!killed && progress.bytesDone > 0) {
            killed = true;
            rig.server->kill(SIGKILL);
        }
    };
    EXPECT_ANY_THROW(rig.download({item(rig.remote + "/tree")}));
    EXPECT_EQ(treeHash(rig.local), before);
    EXPECT_EQ(rig.partials(), "");
}

TEST(SFTPDownload, AReplacedFolderIsSetAsideAndRemovedOnceTheNewOneIsComplete)
{
    TransferRig rig;
    shell("mkdir -p '" + rig.remote + "/tree/in' '" + rig.local + "/tree/old' && printf new > '" + rig.remote +
          "/tree/in/file' && printf old > '" + rig.local + "/tree/old/f' && printf old > '" + rig.local +
          "/file' && printf new > '" + rig.remote + "/file'");
    auto report = rig.download({item(rig.remote + "/tree"), item(rig.remote + "/file")});
    EXPECT_EQ(treeHash(rig.local + "/tree"), treeHash(rig.remote + "/tree"));
    EXPECT_EQ(support::readFile(rig.local + "/file"), "new");
    EXPECT_EQ(rig.partials(), "");
    EXPECT_EQ(report.createdTopLevelPaths, (std::vector<std::string>{rig.local + "/tree", rig.local + "/file"}));
    EXPECT_TRUE(rig.issues.empty());
}

TEST(SFTPDownload, BrokenRepliesRemoveThePartialAndKeepTheDestination)
{
    struct Case {
        const char* what;
        bool emptyData;
        bool truncateAfterScan;
    };
    for (auto c : {Case{"an empty DATA reply", true, false}, Case{"fewer bytes than listed", false, true}}) {
        std::vector<std::string> wrapper;
        if (c.emptyData) {
            wrapper = {"python3", std::string(SORVEL_PEERS_DIR) + "/sftp_relay.py", "--empty-data", "--"};
        }
        TransferRig rig(wrapper);
        writeRandom(rig.remote + "/data", 70'000, 6);
        support::writeFile(rig.local + "/data", "old");
        if (c.truncateAfterScan) {
            rig.onProgress = [&](const TransferProgress& progress) {
                if (progress.phase == TransferPhase::transferring) {
                    ::truncate((rig.remote + "/data").c_str(), 1000);
                }
            };
        }
        auto report = rig.download({item(rig.remote + "/data")});
        EXPECT_EQ(support::readFile(rig.local + "/data"), "old") << c.what;
        EXPECT_EQ(rig.partials(), "") << c.what;
        ASSERT_EQ(rig.issues.size(), 1u) << c.what;
        EXPECT_EQ(rig.issues[0].stage, TransferIssue::Stage::readSource) << c.what;
        EXPECT_FALSE(rig.issues[0].isFatal) << c.what;
        EXPECT_EQ(report.bytes, 0) << c.what;
        EXPECT_EQ(report.items, 0) << c.what;
    }
}

TEST(SFTPDownload, AFullLocalDiskAsksOnceAndASkipLeavesNothingBehind)
{
    TransferRig rig;
    const auto volume = rig.dir / "small";
    ::mkdir(volume.c_str(), 0755);
    auto mount = support::runTool({"mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", volume});
    ASSERT_EQ(mount.status, 0) << "a 1 MiB tmpfs is needed: " << mount.output;
    writeRandom(rig.remote + "/big", 3 << 20, 7);
    writeRandom(rig.remote + "/small", 1000, 8);
    auto report = rig.download({item(rig.remote + "/big"), item(rig.remote + "/small")}, true, volume);
    const auto left = shell("ls -A '" + volume + "'");
    support::runTool({"umount", volume});
    EXPECT_EQ(rig.questions, 1);
    ASSERT_EQ(rig.issues.size(), 1u);
    EXPECT_EQ(rig.issues[0].code, ENOSPC);
    EXPECT_FALSE(rig.issues[0].isFatal);
    EXPECT_EQ(left, "small\n");
    EXPECT_EQ(report.bytes, 1000);
    EXPECT_EQ(report.items, 1);
}

TEST(SFTPDownload, TheDestinationAndTheNamesAreCheckedBeforeAnythingIsWritten)
{
    TransferRig rig;
    writeRandom(rig.remote + "/data", 100, 9);
    support::writeFile(rig.dir / "file", "f");
    ::symlink(rig.local.c_str(), (rig.dir / "link").c_str());
    for (const auto& destination : {rig.dir / "missing", rig.dir / "file", rig.dir / "link"}) {
        try {
            rig.download({item(rig.remote + "/data")}, true, destination);
            ADD_FAILURE() << destination << " was taken";
        } catch (const SorvelError& error) {
            EXPECT_EQ(error, SorvelError::notADirectory(destination));
        }
    }
    for (const char* name : {"a/b", "..", ""}) {
        try {
            rig.download({item(rig.remote + "/data", ConflictResolution::replace, std::string(name))});
            ADD_FAILURE() << "'" << name << "' was taken";
        } catch (const SorvelError& error) {
            EXPECT_EQ(error.kind(), SorvelError::Kind::invalidName) << name;
        }
    }
    EXPECT_EQ(shell("ls -A '" + rig.local + "'"), "");
}

TEST(SFTPDownload, NamesTakenLocallyOrTwiceInOneDownloadFollowTheirAnswers)
{
    TransferRig rig;
    support::writeFile(rig.remote + "/a", "a");
    support::writeFile(rig.remote + "/b", "b");
    ::mkfifo((rig.remote + "/pipe").c_str(), 0644);
    support::writeFile(rig.local + "/x", "old");

    auto both = rig.download({item(rig.remote + "/a", ConflictResolution::keepBoth, "x"),
                              item(rig.remote + "/b", ConflictResolution::keepBoth, "x")});
    EXPECT_EQ(support::readFile(rig.local + "/x"), "old");
    EXPECT_EQ(support::readFile(rig.local + "/x 2"), "a");
    EXPECT_EQ(support::readFile(rig.local + "/x 3"), "b");
    EXPECT_EQ(both.createdTopLevelPaths, (std::vector<std::string>{rig.local + "/x 2", rig.local + "/x 3"}));

    auto skipped = rig.download({item(rig.remote + "/a", ConflictResolution::skip, "y"),
                                 item(rig.remote + "/b", ConflictResolution::skip, "y")});
    EXPECT_EQ(support::readFile(rig.local + "/y"), "a");
    EXPECT_EQ(skipped.notes, (std::vector<std::string>{"Skipped “y” (already exists)."}));

    auto twice = rig.download({item(rig.remote + "/a", ConflictResolution::replace, "z"),
                               item(rig.remote + "/b", ConflictResolution::merge, "z")});
    EXPECT_EQ(support::readFile(rig.local + "/z"), "a");
    ASSERT_EQ(rig.issues.size(), 1u);
    EXPECT_EQ(rig.issues[0].sourcePath, rig.remote + "/b");
    EXPECT_EQ(twice.items, 1);

    support::LogRecorder log;
    auto special = rig.download({item(rig.remote + "/pipe")});
    EXPECT_FALSE(support::exists(rig.local + "/pipe"));
    EXPECT_EQ(special.items, 1);
    EXPECT_EQ(log.withMessage("skipping special remote file").size(), 1u);
}

TEST(SFTPTransferService, TheEntriesLogTheirActionsAndACancelledDownloadEndsAsCancelled)
{
    TransferRig rig;
    support::LogRecorder log;
    auto empty = rig.service->download({}, rig.local, {});
    EXPECT_EQ(empty, (TransferReport{TransferStrategyKind::sequential, 0, 0, empty.duration, {}, {}}));
    EXPECT_THROW(rig.service->upload({item("/local/a")}, rig.remote, TransferStrategyKind::parallel, {}), SorvelError);
    auto started = [&](const std::string& action) {
        for (const auto& event : log.withAction(action)) {
            if (event.outcome == "started") {
                return event.params.value_or(LogParams{});
            }
        }
        return LogParams{};
    };
    EXPECT_EQ(started("transfer.download"),
              (LogParams{{"destination", rig.local}, {"items", "0"}, {"continueOnError", "false"}}));
    EXPECT_EQ(started("transfer.upload"), (LogParams{{"destination", rig.remote},
                                                     {"items", "1"},
                                                     {"forced", "parallel"},
                                                     {"continueOnError", "false"}}));

    // The sink holds the download mid-file until the task is cancelled.
    writeRandom(rig.remote + "/big", 32 << 20, 10);
    std::atomic<bool> midFile{false};
    rig.onProgress = [&](const TransferProgress& progress) {
        if (!midFile && progress.bytesDone > 0) {
            midFile = true;
            EXPECT_TRUE(sftp::test::waitUntil([] { return isTaskCancelled(); }));
        }
    };
    auto task = spawn([&] { return rig.download({item(rig.remote + "/big")}); });
    ASSERT_TRUE(sftp::test::waitUntil([&] { return midFile.load(); }));
    task.cancel();
    EXPECT_THROW(task.get(), CancellationError);
    EXPECT_TRUE(rig.issues.empty());
    EXPECT_EQ(shell("ls -A '" + rig.local + "'"), "");
}

// Files below the root go several at a time: one that fails among them is reported and left out, and
// every other one arrives whole.
TEST(SFTPDownload, OneFailingFileAmongManyBelowTheRootLeavesTheOthersWhole)
{
    TransferRig rig;
    ::mkdir((rig.remote + "/many").c_str(), 0755);
    for (int i = 0; i < 150; ++i) {
        writeRandom(rig.remote + "/many/f" + std::to_string(i), 1000 + 997 * i, 100 + i);
    }
    rig.onProgress = [&](const TransferProgress& progress) {
        if (progress.phase == TransferPhase::transferring) {
            ::unlink((rig.remote + "/many/f77").c_str());
        }
    };
    auto report = rig.download({item(rig.remote + "/many")});
    ASSERT_EQ(rig.issues.size(), 1u);
    EXPECT_EQ(rig.issues[0].sourcePath, rig.remote + "/many/f77");
    EXPECT_EQ(report.items, 150);
    shell("diff -r '" + rig.remote + "/many' '" + rig.local + "/many'");
    EXPECT_EQ(rig.partials(), "");
}

TEST(SFTPDownload, AMergeKeepsTheFolderItMergesIntoAndReplacesOnlyItemsOfTheSameKind)
{
    TransferRig rig;
    shell("mkdir -p '" + rig.remote + "/tree/in' '" + rig.local + "/tree/in' '" + rig.local + "/tree/dir' && cd '" +
          rig.remote + "/tree' && printf new > in/file && printf new > same && printf file > dir && "
          "chmod 0711 in && cd '" + rig.local + "/tree' && printf old > same && printf keep > keep && "
          "printf mine > dir/mine && chmod 0750 . && touch -d '2001-02-03' '" + rig.remote + "/tree'");
    // The merged root keeps its own mode; its time is the one writing into it gives, not the server's.
    auto report = rig.download({item(rig.remote + "/tree", ConflictResolution::merge)});
    EXPECT_EQ(shell("stat -c '%a' '" + rig.local + "/tree'"), "750\n");
    EXPECT_NE(shell("stat -c '%Y' '" + rig.local + "/tree'"), shell("stat -c '%Y' '" + rig.remote + "/tree'"));
    EXPECT_EQ(shell("stat -c '%a' '" + rig.local + "/tree/in'"), "711\n");
    EXPECT_EQ(support::readFile(rig.local + "/tree/in/file"), "new");
    EXPECT_EQ(support::readFile(rig.local + "/tree/same"), "new");
    EXPECT_EQ(support::readFile(rig.local + "/tree/keep"), "keep");
    EXPECT_EQ(support::readFile(rig.local + "/tree/dir/mine"), "mine") << "a file never replaces a folder";
    ASSERT_EQ(rig.issues.size(), 1u);
    EXPECT_EQ(rig.issues[0].stage, TransferIssue::Stage::replaceExisting);
    EXPECT_TRUE(report.createdTopLevelPaths.empty());
    EXPECT_EQ(rig.partials(), "");
}
