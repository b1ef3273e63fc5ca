// Tar pipe uploads to a loopback sshd whose destination is a private local folder: the tree that
// arrives, the archive against GNU tar, bsdtar and busybox tar, servers that greet before the command,
// allow only SFTP or lack tar, a disk that fills, a cancel while the marker is awaited, placing over
// what stands there with and without posix-rename, a put-back that fails, and files that change while
// they are streamed.
#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Concurrency/Task.h"
#include "SorvelSFTP/TarPipe/TarStreamProducer.h"
#include "tests/SorvelSFTP/SFTPTestSupport.h"
#include "tests/SorvelSFTP/TarPipeRig.h"
#include "tests/SorvelSFTP/TransferRig.h"
#include "tests/Support/LogRecorder.h"
#include "tests/Support/ScratchDir.h"

using namespace sorvel;
using namespace sorvel::sftp;
using namespace sorvel::sftp::test;
namespace support = sorvel::testing;

namespace {

const std::string sftpServer = "/usr/lib/openssh/sftp-server";

std::string relaySubsystem(const std::string& name, const std::string& options)
{
    return "Subsystem " + name + " python3 " + std::string(SORVEL_PEERS_DIR) + "/sftp_relay.py " + options + " -- " +
           sftpServer;
}

TarPipeServer& plainServer()
{
    static TarPipeServer server({relaySubsystem("sftp-noposix", "--drop-extension posix-rename@openssh.com"),
                                 relaySubsystem("sftp-refusing", "--refuse-renames-from .sorvel-")});
    return server;
}

// Names, kinds, modes, sizes, times to the nanosecond and link targets below a folder, and the bytes.
std::string treeWithTimes(const std::string& folder)
{
    return shell("cd '" + folder + "' && find . -printf '%p %y %m %s %T@ %l\\n' | LC_ALL=C sort && "
                 "find . -type f -exec md5sum {} + | LC_ALL=C sort");
}

std::string leftovers(const std::string& folder)
{
    return shell("find '" + folder + "' -name '.sorvel-*'");
}

// Long, UTF-8, nested, linked and empty entries, with times that have nanoseconds.
void makeTree(const std::string& root)
{
    const std::string longName(120, 'l');
    shell("mkdir -p '" + root + "/nested/deeper/" + longName + "' '" + root + "/empty folder' && cd '" + root +
          "' && printf hello > a.txt && : > empty && printf 'é' > 'é.txt' && head -c 70000 /dev/urandom > "
          "nested/deeper/big.bin && printf x > 'nested/deeper/" + longName + "/" + longName + ".txt' && ln -s "
          "../a.txt nested/link && ln -s '" + std::string(150, 't') + "' nested/long-link && chmod 0750 nested && "
          "chmod 0600 a.txt && touch -d '2023-11-14 22:13:20.250000001' a.txt nested/deeper/big.bin");
}

bool exists(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

} // namespace

TEST(TarPipeUpload, ATreeArrivesAsItIsAndNothingStaysBehind)
{
    support::ScratchDir dir;
    const auto source = dir / "tree";
    const auto destination = dir / "remote";
    makeTree(source);
    ::mkdir(destination.c_str(), 0755);
    UploaderRig rig(plainServer());
    support::LogRecorder log;
    auto plan = rig.plan({item(source)}, destination);
    auto stats = rig.uploader().run(plan);

    EXPECT_EQ(treeWithTimes(destination + "/tree"), treeWithTimes(source));
    EXPECT_EQ(leftovers(destination), "");
    EXPECT_TRUE(rig.outcome.contains(destination + "/tree"));
    EXPECT_TRUE(rig.reported().empty());
    EXPECT_GT(stats.archiveBytes, 70000);
    EXPECT_EQ(stats.archiveBytes % 10240, 0);
    EXPECT_EQ(stats.bufferLimit, TransferSettings{}.bufferLimit);
    EXPECT_EQ(log.withMessage("tar: finalized").size(), 1u);
    EXPECT_EQ(log.withMessage("tar: renamed into place").size(), 1u);
    auto exit = log.withMessage("tar: remote exit");
    ASSERT_EQ(exit.size(), 1u);
    EXPECT_EQ(exit[0].params->at("status"), "0");
}

TEST(TarPipeUpload, TheArchiveIsReadTheSameByGNUTarBsdtarAndBusybox)
{
    support::ScratchDir dir;
    const auto source = dir / "tree";
    makeTree(source);
    const auto archive = dir / "tree.tar";
    auto length = TarArchiver::writeArchive({source}, archive, 65536);
    struct stat info {};
    ASSERT_EQ(::stat(archive.c_str(), &info), 0);
    EXPECT_EQ(length, info.st_size);
    EXPECT_EQ(length % 10240, 0);

    // GNU tar compares every member with the source: contents, modes, times, link targets.
    shell("tar --compare -f '" + archive + "' -C '" + dir.path() + "'");
    const auto listed = shell("tar -tf '" + archive + "' | LC_ALL=C sort");
    EXPECT_EQ(shell("bsdtar -tf '" + archive + "' | LC_ALL=C sort"), listed);
    EXPECT_EQ(shell("busybox tar -tf '" + archive + "' | LC_ALL=C sort"), listed);
    EXPECT_NE(listed.find("tree/é.txt\n"), std::string::npos);
    EXPECT_NE(listed.find(std::string(120, 'l') + ".txt\n"), std::string::npos);
    for (const auto& tool : {std::string("tar -xpf"), std::string("bsdtar -xpf"), std::string("busybox tar -xf")}) {
        const auto into = dir / ("by " + tool.substr(0, tool.find(' ')));
        ::mkdir(into.c_str(), 0755);
        shell("cd '" + into + "' && " + tool + " '" + archive + "'");
        shell("diff -r --no-dereference '" + source + "' '" + into + "/tree'");
        EXPECT_EQ(shell("readlink '" + into + "/tree/nested/long-link'"), std::string(150, 't') + "\n") << tool;
    }
}

TEST(TarPipeUpload, AGreetingBeforeTheCommandIsTolerated)
{
    support::ScratchDir dir;
    const auto wrapper = dir / "greeting.sh";
    support::writeFile(wrapper, "#!/bin/sh\n"
                                "case \"$SSH_ORIGINAL_COMMAND\" in */sftp-server) exec \"$SSH_ORIGINAL_COMMAND\" ;; esac\n"
                                "echo 'Welcome to the test host'\n"
                                "exec sh -c \"$SSH_ORIGINAL_COMMAND\"\n");
    ::chmod(wrapper.c_str(), 0755);
    TarPipeServer server({"ForceCommand " + wrapper});
    const auto source = dir / "tree";
    makeTree(source);
    UploaderRig rig(server);
    support::LogRecorder log;
    rig.uploader().run(rig.plan({item(source)}, dir.path()));
    EXPECT_EQ(treeWithTimes(dir / "tree"), treeWithTimes(source));
    auto notices = log.withMessage("tar: shell printed text before the marker");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].params->at("bytes"), "25");
}

TEST(TarPipeUpload, ServersThatCannotRunThePipeSayWhyAndKeepNothing)
{
    support::ScratchDir dir;
    ::mkdir((dir / "bin").c_str(), 0755);
    ASSERT_EQ(::symlink("/bin/sh", (dir / "bin/sh").c_str()), 0);
    struct Case {
        std::vector<std::string> config;
        TarUnavailableReason::Kind kind;
    };
    const std::vector<Case> cases{
        // An account held to SFTP by a forced server: it waits for SFTP and never prints the marker.
        {{"ForceCommand " + sftpServer}, TarUnavailableReason::Kind::noMarker},
        // OpenSSH's own SFTP-only account answers an exec request at once and ends with status 1.
        {{"ForceCommand internal-sftp"}, TarUnavailableReason::Kind::endedEarly},
        // A search path with a shell and no tar.
        {{"SetEnv PATH=" + dir.path() + "/bin SHLVL=1"}, TarUnavailableReason::Kind::tarMissing},
    };
    const auto source = dir / "tree";
    makeTree(source);
    const auto destination = dir / "remote";
    ::mkdir(destination.c_str(), 0755);
    for (const auto& c : cases) {
        TarPipeServer server(c.config);
        UploaderRig rig(server);
        std::optional<TarUnavailableReason> reason;
        try {
            rig.uploader().run(rig.plan({item(source)}, destination));
        } catch (const TarUnavailable& unavailable) {
            reason = unavailable.reason();
        }
        ASSERT_TRUE(reason) << c.config[0];
        EXPECT_EQ(reason->kind, c.kind) << reason->description();
        EXPECT_EQ(shell("ls -A '" + destination + "'"), "") << "no temporary folder stays";
        EXPECT_TRUE(rig.reported().empty());
    }
}

TEST(TarPipeUpload, ACancelWhileTheMarkerIsAwaitedLeavesNothing)
{
    TarPipeServer server({"ForceCommand " + sftpServer});
    support::ScratchDir dir;
    const auto source = dir / "tree";
    makeTree(source);
    const auto destination = dir / "remote";
    ::mkdir(destination.c_str(), 0755);
    UploaderRig rig(server);
    support::LogRecorder log;
    auto plan = rig.plan({item(source)}, destination);
    // A round trip long enough that the marker timeout never ends the wait first.
    auto uploader = rig.uploader(60);
    auto upload = spawn([&] { uploader.run(plan); });
    ASSERT_TRUE(waitUntil([&] { return !log.withMessage("tar: exec channel open").empty(); }));
    upload.cancel();
    EXPECT_THROW(upload.get(), CancellationError);
    EXPECT_EQ(shell("ls -A '" + destination + "'"), "");
    EXPECT_TRUE(rig.reported().empty());
    EXPECT_EQ(log.withMessage("tar: cleaning up temporary folder").size(), 1u);
}

TEST(TarPipeUpload, ADiskThatFillsEndsInTheRemoteTarErrorAndKeepsTheDestination)
{
    support::ScratchDir dir;
    const auto volume = dir / "small";
    ::mkdir(volume.c_str(), 0755);
    auto mount = support::runTool({"mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", volume});
    ASSERT_EQ(mount.status, 0) << mount.output;
    struct Unmount {
        std::string path;
        ~Unmount() { support::runTool({"umount", "-l", path}); }
    } unmount{volume};
    support::writeFile(volume + "/keep.txt", "old");
    const auto source = dir / "big";
    ::mkdir(source.c_str(), 0755);
    shell("head -c 3000000 /dev/urandom > '" + source + "/data.bin'");

    UploaderRig rig(plainServer());
    support::LogRecorder log;
    std::optional<RemoteTarError> failure;
    try {
        rig.uploader().run(rig.plan({item(source)}, volume));
    } catch (const RemoteTarError& error) {
        failure = error;
    }
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->exitStatus(), 2) << failure->description();
    EXPECT_NE(failure->stderrText().find("data.bin"), std::string::npos) << failure->stderrText();
    EXPECT_EQ(shell("ls -A '" + volume + "'"), "keep.txt\n");
    EXPECT_EQ(support::readFile(volume + "/keep.txt"), "old");
    auto exit = log.withMessage("tar: remote exit");
    ASSERT_EQ(exit.size(), 1u);
    EXPECT_EQ(exit[0].params->at("status"), "2");
    EXPECT_EQ(exit[0].params->at("stderr"), failure->stderrText());
}

TEST(TarPipeUpload, OneHundredMebibytesStayWithinTheBufferLimit)
{
    support::ScratchDir dir;
    const auto source = dir / "large.bin";
    shell("head -c 104857600 /dev/urandom > '" + source + "'");
    const auto destination = dir / "remote";
    ::mkdir(destination.c_str(), 0755);
    UploaderRig rig(plainServer());
    support::LogRecorder log;
    auto stats = rig.uploader().run(rig.plan({item(source)}, destination));
    EXPECT_LE(stats.peakBufferedBytes, 4194304);
    EXPECT_GT(stats.peakBufferedBytes, 0);
    EXPECT_EQ(stats.archiveBytes, 512 + 104857600 + TarWriter::trailer(512 + 104857600));
    shell("cmp '" + source + "' '" + destination + "/large.bin'");
    auto complete = log.withMessage("tar: stream complete");
    ASSERT_EQ(complete.size(), 1u);
    EXPECT_LE(std::stoll(complete[0].params->at("peakBuffered")), 4194304);
}

class TarPipePlacing : public ::testing::TestWithParam<std::string> {};

TEST_P(TarPipePlacing, ReplacesMergesAndSwapsWhatStandsThere)
{
    support::ScratchDir dir;
    const auto local = dir / "local";
    const auto remote = dir / "remote";
    // Local: a file over a file, a folder merged into a folder, a folder replacing a folder, and a file
    // for a folder under merge (the other kind: left, not removed).
    shell("mkdir -p '" + local + "/merged/sub' '" + local + "/replaced' '" + remote + "/merged/sub' '" + remote +
          "/replaced/old' '" + remote + "/kind' && cd '" + local + "' && printf new > file.txt && printf new > "
          "merged/sub/same.txt && printf new > merged/added.txt && printf new > merged/other && printf new > "
          "replaced/fresh.txt && printf new > kind && cd '" + remote + "' && printf old > file.txt && printf old > "
          "merged/sub/same.txt && printf keep > merged/sub/theirs.txt && mkdir merged/other && printf keep > "
          "merged/other/inside.txt && printf old > replaced/old/x.txt");
    UploaderRig rig(plainServer(), true, GetParam());
    ASSERT_EQ(rig.client->supports("posix-rename@openssh.com"), GetParam() == "sftp");
    support::LogRecorder log;
    auto plan = rig.plan({item(local + "/file.txt"), item(local + "/merged", ConflictResolution::merge),
                          item(local + "/replaced"), item(local + "/kind", ConflictResolution::merge)},
                         remote);
    rig.uploader().run(plan);

    EXPECT_EQ(support::readFile(remote + "/file.txt"), "new");
    EXPECT_EQ(support::readFile(remote + "/merged/sub/same.txt"), "new");
    EXPECT_EQ(support::readFile(remote + "/merged/sub/theirs.txt"), "keep");
    EXPECT_EQ(support::readFile(remote + "/merged/added.txt"), "new");
    EXPECT_EQ(support::readFile(remote + "/merged/other/inside.txt"), "keep") << "a folder never goes for a file";
    EXPECT_EQ(support::readFile(remote + "/replaced/fresh.txt"), "new");
    EXPECT_FALSE(exists(remote + "/replaced/old"));
    EXPECT_TRUE(exists(remote + "/kind/."));
    EXPECT_EQ(leftovers(remote), "");

    std::set<std::string> conflicts;
    for (const auto& issue : rig.reported()) {
        EXPECT_EQ(issue.stage, TransferIssue::Stage::replaceExisting) << issue.message;
        EXPECT_FALSE(issue.isFatal);
        conflicts.insert(issue.destinationPath.value_or(""));
    }
    EXPECT_EQ(conflicts, (std::set<std::string>{remote + "/merged/other", remote + "/kind"}));
    EXPECT_TRUE(rig.outcome.contains(remote + "/file.txt"));
    EXPECT_TRUE(rig.outcome.contains(remote + "/replaced"));
    EXPECT_EQ(log.withMessage("tar: previous item parked for deletion").size(), 1u);
    EXPECT_EQ(log.withMessage("tar: merging into existing folder").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutPosixRename, TarPipePlacing, ::testing::Values("sftp", "sftp-noposix"),
                         [](const auto& info) { return info.param == "sftp" ? "PosixRename" : "PlainRename"; });

TEST(TarPipeUpload, AnOldItemThatCannotBePutBackIsKeptAndReported)
{
    support::ScratchDir dir;
    const auto local = dir / "local";
    const auto remote = dir / "remote";
    shell("mkdir -p '" + local + "/folder' '" + remote + "/folder' && printf new > '" + local +
          "/folder/n.txt' && printf precious > '" + remote + "/folder/old.txt'");
    // The relay refuses every rename out of a hidden name: the move-in and the put-back.
    UploaderRig rig(plainServer(), true, "sftp-refusing");
    rig.uploader().run(rig.plan({item(local + "/folder")}, remote));

    EXPECT_FALSE(exists(remote + "/folder"));
    const auto kept = shell("find '" + remote + "' -path '" + remote + "/.sorvel-old-*/old.txt'");
    ASSERT_FALSE(kept.empty()) << shell("find '" + remote + "'");
    EXPECT_EQ(support::readFile(kept.substr(0, kept.size() - 1)), "precious");
    bool leftover = false;
    for (const auto& issue : rig.reported()) {
        if (issue.code == static_cast<std::int64_t>(SorvelIssueCode::temporaryFolderLeftover)) {
            leftover = true;
            EXPECT_EQ(issue.sourcePath + "/old.txt\n", kept.substr(kept.find(remote)));
        }
    }
    EXPECT_TRUE(leftover);
}

TEST(TarPipeUpload, FilesThatChangeWhileStreamedAreLeftOutAndReported)
{
    support::ScratchDir dir;
    const auto local = dir / "local";
    const auto remote = dir / "remote";
    shell("mkdir -p '" + local + "/folder' '" + remote + "' && cd '" + local + "' && head -c 1000 /dev/urandom > "
          "folder/shrinks.bin && printf grows > folder/grows.txt && printf same > folder/same.txt && printf top > "
          "top.txt");
    UploaderRig rig(plainServer());
    auto plan = rig.plan({item(local + "/folder"), item(local + "/top.txt")}, remote);
    shell("cd '" + local + "' && : > folder/shrinks.bin && printf more >> folder/grows.txt && printf more >> top.txt");
    rig.uploader().run(plan);

    EXPECT_EQ(support::readFile(remote + "/folder/same.txt"), "same");
    EXPECT_FALSE(exists(remote + "/folder/shrinks.bin"));
    EXPECT_FALSE(exists(remote + "/folder/grows.txt"));
    EXPECT_FALSE(exists(remote + "/top.txt"));
    EXPECT_EQ(leftovers(remote), "");
    std::set<std::string> sources;
    for (const auto& issue : rig.reported()) {
        EXPECT_EQ(issue.stage, TransferIssue::Stage::readSource);
        EXPECT_FALSE(issue.isFatal);
        sources.insert(issue.sourcePath);
    }
    EXPECT_EQ(sources, (std::set<std::string>{local + "/folder/shrinks.bin", local + "/folder/grows.txt",
                                              local + "/top.txt"}));
}

TEST(TarPipeUpload, TheRunsEdgesRefusedExecMissingFolderAndEmptyPlan)
{
    support::ScratchDir dir;
    const auto destination = dir / "remote";
    ::mkdir(destination.c_str(), 0755);
    const auto source = dir / "a.txt";
    support::writeFile(source, "a");

    // One session per connection: the SFTP session holds it, so the exec channel is refused; the
    // temporary folder the MKDIR made meanwhile goes again.
    {
        TarPipeServer server({"MaxSessions 1"});
        UploaderRig rig(server);
        try {
            rig.uploader().run(rig.plan({item(source)}, destination));
            ADD_FAILURE() << "nothing thrown";
        } catch (const TarUnavailable& unavailable) {
            EXPECT_EQ(unavailable.reason().kind, TarUnavailableReason::Kind::execRefused) << unavailable.what();
        }
        EXPECT_EQ(shell("ls -A '" + destination + "'"), "");
    }

    // The marker arrives but the folder cannot be made: the SFTP error names the folder.
    {
        UploaderRig rig(plainServer());
        const auto missing = dir / "missing/below";
        auto error = sftpErrorOf([&] { rig.uploader().run(rig.plan({item(source)}, missing)); });
        EXPECT_EQ(error.code(), SFTPStatusCode::noSuchFile);
        ASSERT_TRUE(error.path());
        EXPECT_EQ(error.path()->rfind(missing + "/.sorvel-tmp-", 0), 0u) << *error.path();
    }

    // Nothing to send: one record of zeros, and the folder made for it goes.
    {
        UploaderRig rig(plainServer());
        auto stats = rig.uploader().run(rig.plan({}, destination));
        EXPECT_EQ(stats.archiveBytes, 10240);
        EXPECT_EQ(shell("ls -A '" + destination + "'"), "");
    }
}
