// The refusal probe: its rules by table, then its facts against what `stat` and `df` say of a 1 MiB
// tmpfs on a real sftp-server, the requests it sends (seen by the relay), its caches, and its 2-second
// bound against a relay that holds every reply back.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <thread>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SorvelSFTP/Client/SFTPClient.h"
#include "SorvelSFTP/Probe/RemoteProbe.h"
#include "tests/SorvelSFTP/SFTPPeer.h"
#include "tests/Support/ChildSFTPServer.h"
#include "tests/Support/LogRecorder.h"
#include "tests/Support/ScratchDir.h"

using namespace sorvel;
using namespace sorvel::sftp;
using namespace sorvel::sftp::test;
using sorvel::testing::ScratchDir;
namespace tools = sorvel::testing;

namespace {

using Stage = TransferIssue::Stage;
using Kind = RemoteProbe::Target::Kind;

// A path given makes that side remote. nullopt leaves it local, with a fixed source path or no
// destination path. The default code is SFTP's permission denied, so a call that names no code
// builds a plain refusal.
TransferIssue refusal(Stage stage, std::optional<std::string> source, std::optional<std::string> destination,
                      std::int64_t code = 3, IssueDomain domain = IssueDomain::sftp)
{
    TransferIssue issue;
    issue.stage = stage;
    issue.domain = domain;
    issue.code = code;
    issue.sourceIsRemote = source.has_value();
    issue.sourcePath = source.value_or("/local/file");
    issue.destinationIsRemote = destination.has_value();
    issue.destinationPath = destination;
    return issue;
}

// Only text ended by a newline counts, so an "a" line followed by an unended "b" gives one
// element. For the request log this leaves out an entry not yet written to its end.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            result.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    return result;
}

// A 1 MiB tmpfs in a private folder, so that the free and total bytes are small and known to df.
class SmallVolume {
public:
    // dir_ must be declared before mountPoint_, which is built from it. If the mount fails, the
    // constructor throws and the destructor does not run, so no unmount is tried.
    SmallVolume() : mountPoint_(dir_ / "vol")
    {
        ::mkdir(mountPoint_.c_str(), 0755);
        auto made = tools::runTool({"mount", "-t", "tmpfs", "-o", "size=1m,mode=0755", "tmpfs", mountPoint_});
        if (made.status != 0) {
            throw std::runtime_error("cannot mount a tmpfs: " + made.output);
        }
    }
    // The server process belongs to the fixture and can still be running when a test's locals go;
    // MNT_DETACH takes the mount out of the tree even while it is in use. This body runs before
    // dir_ is destroyed, so the folder is no longer a mount point by then.
    ~SmallVolume() { ::umount2(mountPoint_.c_str(), MNT_DETACH); }
    const std::string& path() const { return mountPoint_; }

private:
    ScratchDir dir_;
    std::string mountPoint_;
};

} // namespace

TEST(RemoteProbeRules, RefusalsTargetsPermissionTextAndWriteRights)
{
    struct RefusalCase {
        TransferIssue issue;
        bool refusal;
    };
    // The two issues differ only in the origin fact: what the client itself raised is no refusal
    // by the server, even with the same code.
    auto clientSide = refusal(Stage::writeDestination, std::nullopt, "/r/x", 4);
    clientSide.facts[IssueFact::origin] = "client";
    auto serverSide = clientSide;
    serverSide.facts[IssueFact::origin] = "server";
    // On a remote path, status 3 and 5 count and 2 (no such file) does not; likewise EACCES and
    // EPERM count and ENOENT does not. The same 3 with no remote path, or in the ssh domain, is no
    // refusal.
    for (const auto& [issue, expected] : std::vector<RefusalCase>{
             {refusal(Stage::readSource, "/r/x", std::nullopt, 3), true},
             {refusal(Stage::readSource, "/r/x", std::nullopt, 5), true},
             {refusal(Stage::readSource, "/r/x", std::nullopt, 2), false},
             {refusal(Stage::readSource, std::nullopt, std::nullopt, 3), false},
             {refusal(Stage::readSource, "/r/x", std::nullopt, EACCES, IssueDomain::posix), true},
             {refusal(Stage::readSource, "/r/x", std::nullopt, EPERM, IssueDomain::posix), true},
             {refusal(Stage::readSource, "/r/x", std::nullopt, ENOENT, IssueDomain::posix), false},
             {refusal(Stage::readSource, "/r/x", std::nullopt, 3, IssueDomain::ssh), false},
             {clientSide, false},
             {serverSide, true}}) {
        EXPECT_EQ(RemoteProbe::isServerRefusal(issue), expected) << rawValue(issue.stage) << " " << issue.code;
    }

    struct TargetCase {
        TransferIssue issue;
        std::optional<RemoteProbe::Target> target;
    };
    // A target is a kind, a path and the folder to ask about, usually the parent: /r/a/x gives
    // /r/a, and /top gives /. When a destination is scanned, /r/d is itself that folder. The
    // rename and remote stages go by the destination if there is one, else by the source. An empty
    // path, or a write with no destination, gives no target.
    for (const auto& [issue, expected] : std::vector<TargetCase>{
             {refusal(Stage::scanSource, "/r/a/x", std::nullopt), RemoteProbe::Target{Kind::read, "/r/a/x", "/r/a"}},
             {refusal(Stage::scanSource, "", std::nullopt), std::nullopt},
             {refusal(Stage::writeDestination, std::nullopt, "/r/y"), RemoteProbe::Target{Kind::write, "/r/y", "/r"}},
             {refusal(Stage::delete_, "/top", std::nullopt), RemoteProbe::Target{Kind::delete_, "/top", "/"}},
             {refusal(Stage::rename, "/r/a", "/r/b/c"), RemoteProbe::Target{Kind::move, "/r/b/c", "/r/b"}},
             {refusal(Stage::rename, "/r/a", std::nullopt), RemoteProbe::Target{Kind::move, "/r/a", "/r"}},
             {refusal(Stage::remote, "/r/a", std::nullopt), RemoteProbe::Target{Kind::read, "/r/a", "/r"}},
             {refusal(Stage::remote, "/r/a", "/r/d/e"), RemoteProbe::Target{Kind::write, "/r/d/e", "/r/d"}},
             {refusal(Stage::scanDestination, std::nullopt, "/r/d"), RemoteProbe::Target{Kind::read, "/r/d", "/r/d"}},
             {refusal(Stage::writeDestination, "/r/a", std::nullopt), std::nullopt}}) {
        EXPECT_EQ(RemoteProbe::target(issue), expected) << rawValue(issue.stage);
    }

    EXPECT_EQ(RemoteProbe::permissionString(040755), "rwxr-xr-x");
    // The file type and the setuid bit in 0104721 are dropped; only 721 is spelled out, 7 as rwx,
    // 2 as -w- and 1 as --x.
    EXPECT_EQ(RemoteProbe::permissionString(0104721), "rwx-w---x");
    EXPECT_EQ(RemoteProbe::permissionString(0), "---------");

    struct WriteCase {
        std::uint32_t mode;
        std::optional<std::uint32_t> owner, user;
        std::optional<bool> may;
    };
    // User 0 may write whatever the mode. With 0577 the owner may not, although group and others
    // have the bit, because the owner's own bits decide. 0775 for somebody else hangs on group
    // membership, which is not among the arguments, so there is no answer; nor is there one when
    // the owner is unknown.
    for (const auto& c : std::vector<WriteCase>{{0555, 5, 0, true},
                                                {0555, 5, 7, false},
                                                {0755, 7, 7, true},
                                                {0577, 7, 7, false},
                                                {0757, 5, 7, true},
                                                {0755, 5, 7, false},
                                                {0775, 5, 7, std::nullopt},
                                                {0755, std::nullopt, 7, std::nullopt}}) {
        EXPECT_EQ(RemoteProbe::mayWrite(c.mode, c.owner, c.user), c.may) << std::oct << c.mode;
    }
}

namespace {

class RemoteProbeOnServer : public ::testing::Test {
protected:
    // sftp-server behind the relay, which notes every request; it starts in the account's home.
    std::shared_ptr<SFTPClient> connect(std::vector<std::string> options = {})
    {
        options.insert(options.end(), {"--log-requests", requestLog});
        tools::ChildSFTPServer::Options server;
        server.wrapper = relayWrapper(options);
        server.arguments = {"-d", home.path()};
        children.push_back(std::make_unique<tools::ChildSFTPServer>(server));
        return std::make_shared<SFTPClient>(children.back()->channel(), 16);
    }
    std::size_t requestsSoFar() { return lines(tools::readFile(requestLog)).size(); }

    ScratchDir dir;
    ScratchDir home;
    // Built from dir, which therefore has to be declared first. children comes last and so is
    // destroyed first, before the folders its servers work in.
    std::string requestLog = dir / "requests";
    std::vector<std::unique_ptr<tools::ChildSFTPServer>> children;
};

} // namespace

TEST_F(RemoteProbeOnServer, FactsAgreeWithStatAndDfAndAreAskedForOnce)
{
    SmallVolume volume;
    std::string folder = volume.path() + "/f";
    ::mkdir(folder.c_str(), 0750);
    ::chown(folder.c_str(), 65534, 65534);
    tools::writeFile(folder + "/there", "x");
    tools::writeFile(volume.path() + "/filler", std::string(300'000, 'z'));
    auto client = connect();
    RemoteProbe probe(client->connection(), client->supports("statvfs@openssh.com"));
    tools::LogRecorder log;

    auto facts = probe.facts(refusal(Stage::writeDestination, std::nullopt, folder + "/new"));
    auto df = lines(tools::runTool({"df", "-B1", "--output=size,avail", volume.path()}).output);
    ASSERT_EQ(df.size(), 2u);
    std::istringstream sizes(df[1]);
    std::string total, available;
    sizes >> total >> available;
    auto owner = lines(tools::runTool({"stat", "-c", "%A %U %G", folder}).output).at(0);
    EXPECT_EQ(facts[IssueFact::remoteTotalBytes], total);
    EXPECT_EQ(facts[IssueFact::remoteFreeBytes], available);
    EXPECT_EQ(facts[IssueFact::remoteNameMax], "255");
    EXPECT_TRUE(facts.contains(IssueFact::remoteFreeFiles));
    // A fact that does not hold is absent rather than "0"; the same goes for remoteTargetExists
    // below.
    EXPECT_FALSE(facts.contains(IssueFact::remoteReadOnly));
    EXPECT_EQ(facts[IssueFact::remotePath], folder);
    // stat puts the file type in front, as in drwxr-x---, and the probe's text has none, so the
    // first character is cut.
    EXPECT_EQ(facts[IssueFact::remotePermissions] + " " + facts[IssueFact::remoteOwner] + " " +
                  facts[IssueFact::remoteGroup],
              owner.substr(1));
    // The server runs as root, who may write anywhere.
    EXPECT_EQ(facts[IssueFact::remoteFolderWritable], "1");
    EXPECT_FALSE(facts.contains(IssueFact::remoteTargetExists));
    auto looked = log.withMessage("refusal looked into");
    ASSERT_EQ(looked.size(), 1u);
    EXPECT_EQ(looked[0].params->at("path"), folder + "/new");
    EXPECT_NE(looked[0].params->at("facts").find("remoteNameMax=255 remoteOwner=nobody remotePath="),
              std::string::npos)
        << looked[0].params->at("facts");

    // The folder's ownership and the account are known now: only the space is asked again.
    auto before = requestsSoFar();
    // Code 4 is SFTP's general failure, which does not say why, so whether the target already
    // exists is worth a request. Space is asked for afresh because it changes between refusals.
    auto again = probe.facts(refusal(Stage::createFolder, std::nullopt, folder + "/other", 4));
    EXPECT_EQ(requestsSoFar(), before + 2) << "statvfs and the existence test only";
    EXPECT_EQ(again[IssueFact::remoteOwner], "nobody");
    EXPECT_FALSE(again.contains(IssueFact::remoteTargetExists));
    EXPECT_EQ(probe.facts(refusal(Stage::writeDestination, std::nullopt, folder + "/there", 4))
                  [IssueFact::remoteTargetExists],
              "1");
    // A read target has no write answer; a folder that would not go comes with what it still holds.
    auto reading = probe.facts(refusal(Stage::scanDestination, std::nullopt, volume.path()));
    EXPECT_EQ(reading[IssueFact::remotePath], volume.path());
    EXPECT_FALSE(reading.contains(IssueFact::remoteFolderWritable));
    auto removal = probe.facts(refusal(Stage::delete_, folder, std::nullopt, 4));
    EXPECT_EQ(removal[IssueFact::remoteFolderItems], "1");

    // Nothing is asked for what is no refusal, nor on a session that is gone.
    before = requestsSoFar();
    // Three ways to get nothing: a status that is no refusal, an issue with no remote path, and a
    // refusal after shutdown. The last keeps the default status 3, so it is the ended session and
    // not the status that stops the probe.
    EXPECT_TRUE(probe.facts(refusal(Stage::writeDestination, std::nullopt, folder + "/x", 2)).empty());
    auto local = refusal(Stage::writeDestination, std::nullopt, std::nullopt);
    EXPECT_TRUE(probe.facts(local).empty());
    client->shutdown();
    EXPECT_TRUE(probe.facts(refusal(Stage::writeDestination, std::nullopt, folder + "/x")).empty());
    EXPECT_EQ(requestsSoFar(), before);
}

TEST_F(RemoteProbeOnServer, AServerWithoutStatvfsIsNotAskedForSpace)
{
    ::mkdir((dir / "f").c_str(), 0755);
    auto client = connect({"--drop-extension", "statvfs@openssh.com"});
    RemoteProbe probe(client->connection(), client->supports("statvfs@openssh.com"));
    auto facts = probe.facts(refusal(Stage::writeDestination, std::nullopt, dir / "f/new"));
    EXPECT_FALSE(facts.contains(IssueFact::remoteFreeBytes));
    EXPECT_EQ(facts[IssueFact::remotePath], dir / "f");
    // One extended request: "limits@openssh.com" at the start, never "statvfs@openssh.com".
    auto requests = lines(tools::readFile(requestLog));
    // 200 is the packet type of an SFTP extended request; the log has one such type per line, and
    // count compares whole lines.
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "200"), 1);
    client->shutdown();
}

TEST_F(RemoteProbeOnServer, AServerThatAnswersTooLateGivesNoFactsAndIsAskedNothingMore)
{
    ::mkdir((dir / "f").c_str(), 0755);
    // Every reply comes 3 s late: the probe's 2 s are over before the first.
    auto client = connect({"--delay-replies", "3"});
    // Passing true makes the probe begin with statvfs without consulting what the server
    // announced; that request is the + 1 below.
    RemoteProbe probe(client->connection(), true);
    tools::LogRecorder log;
    auto before = requestsSoFar();
    auto facts = probe.facts(refusal(Stage::writeDestination, std::nullopt, dir / "f/new"));
    EXPECT_TRUE(facts.empty());
    // Long enough for the late statvfs answer to arrive: a gathering still going would ask on.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    // The probe gives up at 2 s, the reply comes at 3 s and the count is read at about 5 s, which
    // leaves some 2 s in which a further request would have shown.
    EXPECT_EQ(requestsSoFar(), before + 1);
    EXPECT_TRUE(log.withMessage("refusal looked into").empty());
    client->shutdown();
}

TEST_F(RemoteProbeOnServer, TheFolderCacheForgetsTheOldestBeyondItsBound)
{
    // Folders in small groups, so that each listing line comes from a short listing.
    std::vector<std::string> folders;
    // <= makes one folder more than the cache holds, so only the first is pushed out. i / 32 puts
    // f31 into g0 and f32 into g1; mkdir on a group that already exists fails without effect.
    for (std::size_t i = 0; i <= RemoteProbe::cacheLimit; ++i) {
        std::string group = dir / ("g" + std::to_string(i / 32));
        ::mkdir(group.c_str(), 0755);
        folders.push_back(group + "/f" + std::to_string(i));
        ::mkdir(folders.back().c_str(), 0755);
    }
    auto client = connect();
    // Without statvfs, and with status 3, which brings no existence test, a cached folder costs no
    // request at all. The request count therefore tells whether a folder was cached.
    RemoteProbe probe(client->connection(), false);
    auto probeFolder = [&](const std::string& folder) {
        auto before = requestsSoFar();
        EXPECT_EQ(probe.facts(refusal(Stage::writeDestination, std::nullopt, folder + "/new"))[IssueFact::remotePath],
                  folder);
        return requestsSoFar() - before;
    };
    for (const auto& folder : folders) {
        probeFolder(folder);
    }
    // The newest is still known; the oldest was let go and is asked for again.
    EXPECT_EQ(probeFolder(folders.back()), 0u);
    EXPECT_GT(probeFolder(folders.front()), 0u);
    client->shutdown();
}
