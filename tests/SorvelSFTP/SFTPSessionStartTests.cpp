// The SFTP session through the program's own SSH connection against the two real servers, OpenSSH's
// sshd and Dropbear (each with OpenSSH's sftp-server as its "sftp" subsystem): a login with the key
// file, then 16 MiB up and down again through the transfer service, digests equal. And servers whose
// SFTP service cannot start (not executable, a forced command in its place): the session's error says
// so with what the server wrote to the channel's standard error, in its details and in the log.
#include <gtest/gtest.h>

#include <ostream>

#include <sys/stat.h>

#include "SorvelBase/Errors/ConnectionFacts.h"
#include "SorvelSFTP/Client/SFTPClient.h"
#include "SorvelSFTP/Errors/SFTPError.h"
#include "SorvelSFTP/Transfer/SFTPTransferService.h"
#include "SorvelSSH/Transport/SSHClient.h"
#include "tests/SorvelSFTP/TransferRig.h"
#include "tests/SorvelSSH/SSHClientTestSupport.h"
#include "tests/Support/LogRecorder.h"
#include "tests/Support/LoopbackDropbear.h"
#include "tests/Support/LoopbackSSHD.h"

using namespace sorvel;
using namespace sorvel::sftp;
using namespace sorvel::sftp::test;
namespace support = sorvel::testing;

namespace {

enum class Server { sshd, dropbear };

void PrintTo(Server server, std::ostream* out)
{
    *out << (server == Server::sshd ? "sshd" : "dropbear");
}

// One of the two servers on loopback, its own client key authorized. `options` are sshd_config lines for
// sshd and arguments for Dropbear; `sftpServer` (a file in place of OpenSSH's sftp-server) is Dropbear's.
class LoopbackServer {
public:
    LoopbackServer(Server kind, std::vector<std::string> options = {}, std::string sftpServer = {})
    {
        if (kind == Server::sshd) {
            sshd_ = std::make_unique<support::LoopbackSSHD>(std::move(options));
        } else {
            dropbear_ = std::make_unique<support::LoopbackDropbear>(std::move(options), std::move(sftpServer));
        }
    }

    int port() const { return sshd_ ? sshd_->port() : dropbear_->port(); }
    std::string clientKeyPath() const { return sshd_ ? sshd_->clientKeyPath() : dropbear_->clientKeyPath(); }
    std::string log() const { return sshd_ ? sshd_->log() : dropbear_->log(); }

    // A connection as the program makes one: the user's key file as the credential.
    std::shared_ptr<ssh::SSHClient> connect()
    {
        auto options = ssh::test::loopbackOptions(port(), knownHosts_.store());
        options.credentials = {ssh::SSHCredential::privateKey(clientKeyPath())};
        return ssh::SSHClient::connect(options, std::make_shared<ssh::test::RecordingVerifier>(true), nullptr);
    }

private:
    std::unique_ptr<support::LoopbackSSHD> sshd_;
    std::unique_ptr<support::LoopbackDropbear> dropbear_;
    ssh::test::PrivateKnownHosts knownHosts_;
};

std::string sha256(const std::string& path)
{
    return shell("sha256sum < '" + path + "'");
}

class SFTPAgainstServer : public ::testing::TestWithParam<Server> {};

} // namespace

TEST_P(SFTPAgainstServer, AKeyLoginThen16MiBUpAndDownArriveWhole)
{
    LoopbackServer server(GetParam());
    support::ScratchDir dir;
    const std::string source = dir / "source";
    const std::string remote = dir / "remote";
    const std::string back = dir / "back";
    ::mkdir(remote.c_str(), 0755);
    ::mkdir(back.c_str(), 0755);
    writeRandom(source, 16 * 1024 * 1024 + 12'345, 68);

    auto ssh = server.connect();
    EXPECT_EQ(ssh->authenticationMethod(), "publickey");
    EXPECT_TRUE(ssh->serverIdentification().starts_with(GetParam() == Server::sshd ? "SSH-2.0-OpenSSH"
                                                                                     : "SSH-2.0-dropbear"))
        << ssh->serverIdentification();
    auto client = std::make_shared<SFTPClient>(ssh->openSubsystem("sftp"), 16);
    SFTPTransferService service(client, nullptr, TransferSettings{});

    auto up = service.upload({item(source)}, remote, {});
    EXPECT_EQ(up.bytes, 16 * 1024 * 1024 + 12'345);
    auto down = service.download({item(remote + "/source")}, back, {});
    EXPECT_EQ(down.bytes, up.bytes);
    EXPECT_EQ(sha256(remote + "/source"), sha256(source));
    EXPECT_EQ(sha256(back + "/source"), sha256(source));
    EXPECT_EQ(shell("find '" + dir.path() + "' -name '.sorvel-*'"), "");
    client->shutdown();
    ssh->disconnect();
}

INSTANTIATE_TEST_SUITE_P(, SFTPAgainstServer, ::testing::Values(Server::sshd, Server::dropbear),
                         [](const auto& info) { return info.param == Server::sshd ? "SSHD" : "Dropbear"; });

// The subsystem is accepted, but what should answer never does: a file that is not executable where the
// SFTP server should be, in sshd's configuration and bind-mounted over it in Dropbear's namespace, and
// a forced command that only complains. sshd drops a subsystem's standard error and reports only the
// exit status; Dropbear passes on what the shell said, as OpenSSH's sftp prints it.
TEST(SFTPServiceThatCannotStart, FailsWithTheServersOwnWordsInItsDetailsAndTheLog)
{
    support::ScratchDir dir;
    const std::string notExecutable = dir / "sftp-server";
    support::writeFile(notExecutable, "#!/bin/sh\nexit 0\n", 0644);
    struct Case {
        std::string name;
        Server server;
        std::vector<std::string> options;
        std::string sftpServer;
        std::string said; // in what the server wrote; empty for nothing
        std::int32_t exitStatus;
    };
    const std::vector<Case> cases{
        {"sshd, not executable", Server::sshd, {"Subsystem sftp " + notExecutable}, {}, {}, 126},
        {"Dropbear, not executable", Server::dropbear, {}, notExecutable, "/usr/lib/sftp-server: Permission denied",
         126},
        {"Dropbear, forced command", Server::dropbear, {"-c", "echo 'This account takes no files.' >&2"}, {},
         "This account takes no files.", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server(c.server, c.options, c.sftpServer);
        auto ssh = server.connect();
        support::LogRecorder log;
        std::optional<SFTPError> failure;
        try {
            SFTPClient client(ssh->openSubsystem("sftp"), 16);
        } catch (const SFTPError& error) {
            failure = error;
        }
        ASSERT_TRUE(failure) << server.log();
        EXPECT_EQ(*failure, SFTPError::connectionLost("channel closed during SFTP handshake"));
        EXPECT_TRUE(failure->serviceEnded());
        EXPECT_EQ(failure->exitStatus(), c.exitStatus);
        EXPECT_EQ(failure->errorDescription(), "The server offers no usable SFTP service.");
        auto identity = failure->issueIdentity();
        EXPECT_EQ(identity.code, 7);
        EXPECT_EQ(identity.facts.at(IssueFact::sftpServiceEnded), "1");
        EXPECT_EQ(identity.facts.at(IssueFact::exitStatus), std::to_string(c.exitStatus));
        const std::string what = failure->what();
        EXPECT_NE(what.find("(exit " + std::to_string(c.exitStatus) + ")"), std::string::npos) << what;
        auto connects = log.withAction("sftp.connect");
        ASSERT_FALSE(connects.empty());
        EXPECT_EQ(connects.back().outcome, "failed");
        if (c.said.empty()) {
            EXPECT_EQ(failure->errorOutput(), "");
            EXPECT_FALSE(identity.facts.contains(IssueFact::stderrText));
        } else {
            EXPECT_NE(failure->errorOutput().find(c.said), std::string::npos) << failure->errorOutput();
            EXPECT_NE(what.find(c.said), std::string::npos) << what;
            EXPECT_NE(identity.facts[IssueFact::stderrText].find(c.said), std::string::npos);
            ASSERT_TRUE(connects.back().params);
            EXPECT_NE(connects.back().params->at("stderr").find(c.said), std::string::npos);
        }
        // The connection itself goes on: only the session channel ended.
        EXPECT_TRUE(ssh->isConnected());
        ssh->disconnect();
    }
}
