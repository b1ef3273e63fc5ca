// The provider and the transfer service against a hostile server (tests/peers/hostile_sftp_server.py,
// one subsystem of a loopback sshd per misbehaviour): a listing that never ends with huge entries, and
// a server that never answers, which Cancel still ends, and DATA replies longer than asked.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <string>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Concurrency/Task.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Model/FileLocation.h"
#include "SorvelLog/Transfer/TransferContext.h"
#include "SorvelSFTP/Client/SFTPClient.h"
#include "SorvelSFTP/Provider/SFTPFileProvider.h"
#include "SorvelSFTP/Session/SFTPConnection.h"
#include "SorvelSFTP/Transfer/SFTPTransferService.h"
#include "SorvelSSH/Transport/SSHClient.h"
#include "tests/SorvelSFTP/SFTPTestSupport.h"
#include "tests/SorvelSFTP/TransferRig.h"
#include "tests/SorvelSSH/SSHClientTestSupport.h"
#include "tests/Support/ChildSFTPServer.h"
#include "tests/Support/LoopbackSSHD.h"
#include "tests/Support/ScratchDir.h"

using namespace sorvel;
using namespace sorvel::sftp;
using namespace sorvel::sftp::test;

namespace {

const QUuid serverID = QUuid::fromString(QStringLiteral("{0b7e4d21-5c3a-4f8e-9a61-aabbccddeeff}"));
const char* const modes[] = {"fat-listing", "long-data", "silent-readdir", "silent-read-eof"};

// One sshd for the whole test process, each misbehaviour a subsystem "hostile-MODE".
sorvel::testing::LoopbackSSHD& hostileSSHD()
{
    static sorvel::testing::LoopbackSSHD server([] {
        std::vector<std::string> lines;
        for (const char* mode : modes) {
            lines.push_back(std::string("Subsystem hostile-") + mode + " python3 " + SORVEL_PEERS_DIR +
                            "/hostile_sftp_server.py " + mode + " -- " + sorvel::testing::sftpServerPath);
        }
        return lines;
    }());
    static bool authorized = [] {
        server.authorizeKey(ssh::test::loginKey()->openSSHLine());
        return true;
    }();
    (void)authorized;
    return server;
}

// The peak resident size of this process since the last reset, in bytes.
std::size_t peakResident()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stoull(line.substr(6)) * 1024;
        }
    }
    return 0;
}

void resetPeakResident()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct HostileRig {
    sorvel::testing::ScratchDir dir;
    std::string remote = dir / "remote";
    std::string local = dir / "local";
    ssh::test::PrivateKnownHosts knownHosts;
    std::shared_ptr<ssh::SSHClient> ssh;
    std::shared_ptr<SFTPClient> client;
    std::unique_ptr<SFTPFileProvider> provider;
    std::unique_ptr<SFTPTransferService> service;
    std::mutex mutex;
    std::vector<TransferIssue> issues;

    explicit HostileRig(const std::string& mode)
    {
        ::mkdir(remote.c_str(), 0755);
        ::mkdir(local.c_str(), 0755);
        ssh = ssh::SSHClient::connect(ssh::test::loopbackOptions(hostileSSHD().port(), knownHosts.store()),
                                      std::make_shared<ssh::test::RecordingVerifier>(true), nullptr,
                                      ssh::test::testLogin());
        client = std::make_shared<SFTPClient>(ssh->openSubsystem("hostile-" + mode, 20), 16);
        provider = std::make_unique<SFTPFileProvider>(serverID, client);
        service = std::make_unique<SFTPTransferService>(client, nullptr, TransferSettings{});
    }
    ~HostileRig()
    {
        client->shutdown();
        ssh->disconnect();
    }

    TransferReport download(const std::string& source)
    {
        auto context = TransferContext::make(
            std::make_shared<TransferControl>(), true,
            [this](const TransferIssue& issue) {
                std::lock_guard lock(mutex);
                issues.push_back(issue);
            },
            [](const TransferIssue&) { return FatalDecision::skip; });
        auto binding = TransferContext::bind(context);
        return service->download({item(source)}, local, {});
    }
    bool waiting() const { return client->connection()->outstandingCount() > 0; }
};

} // namespace

// Entries of 65 KB each, 100 to a reply and never an end: the listing stops at its byte budget with the
// error the entry cap gives, long before memory runs out.
TEST(SFTPHostileServer, AnEndlessListingOfHugeEntriesStopsAtItsByteBudget)
{
    HostileRig rig("fat-listing");
    resetPeakResident();
    const auto before = peakResident();
    try {
        rig.provider->list(FileLocation::remote(serverID, rig.remote), true);
        ADD_FAILURE() << "the listing ended";
    } catch (const SorvelError& error) {
        EXPECT_NE(std::string(error.what()).find("folder listing longer than 536870912 bytes"), std::string::npos)
            << error.what();
    }
    EXPECT_LT(peakResident() - before, 2 * SFTPConnection::maxListingBytes);
}

// A server that never answers a READDIR, or never sends a READ's end of file: Cancel ends the download
// at once, as cancelled, with nothing left in the destination.
TEST(SFTPHostileServer, CancelEndsADownloadTheServerNeverAnswers)
{
    struct Case {
        const char* mode;
        bool folder;
    };
    for (auto [mode, folder] : {Case{"silent-readdir", true}, Case{"silent-read-eof", false}}) {
        SCOPED_TRACE(mode);
        HostileRig rig(mode);
        std::string source = rig.remote + "/item";
        if (folder) {
            ::mkdir(source.c_str(), 0755);
            writeRandom(source + "/inside", 1000, 1);
        } else {
            writeRandom(source, 100'000, 2);
        }
        auto task = spawn([&] { return rig.download(source); });
        // The download is waiting once the only request out is the one the server keeps.
        ASSERT_TRUE(waitUntil([&, folder = folder] {
            return rig.waiting() && (folder || shell("find '" + rig.local + "' -type f -size +97k") != "");
        }));
        task.cancel();
        EXPECT_THROW(task.get(), CancellationError);
        EXPECT_EQ(shell("find '" + rig.local + "' -mindepth 1"), "");
        EXPECT_TRUE(rig.issues.empty());
    }
}

// A server whose DATA replies hold more than the READ asked (1,000 bytes of garbage each): the download
// fails with a bad message, as OpenSSH's sftp does, and nothing lands under the file's name.
TEST(SFTPHostileServer, ADataReplyLongerThanAskedFailsTheDownload)
{
    HostileRig rig("long-data");
    writeRandom(rig.remote + "/file", 300'000, 3);
    auto report = rig.download(rig.remote + "/file");
    ASSERT_EQ(rig.issues.size(), 1u);
    EXPECT_NE(rig.issues[0].message.find("received more data than asked for"), std::string::npos)
        << rig.issues[0].message;
    EXPECT_EQ(report.items, 0);
    EXPECT_EQ(shell("find '" + rig.local + "' -mindepth 1"), "");
}

// A download that fails at its first file with no transfer context (the error ends it) takes back the
// folders it made, still empty, and nothing else.
TEST(SFTPHostileServer, AFailedDownloadTakesBackTheEmptyFoldersItMade)
{
    HostileRig rig("long-data");
    shell("mkdir -p '" + rig.remote + "/t/sub' && printf old > '" + rig.local + "/kept'");
    writeRandom(rig.remote + "/t/sub/file", 300'000, 4);
    EXPECT_ANY_THROW(rig.service->download({item(rig.remote + "/t")}, rig.local, {}));
    EXPECT_EQ(shell("cd '" + rig.local + "' && find . | LC_ALL=C sort"), ".\n./kept\n");
}
