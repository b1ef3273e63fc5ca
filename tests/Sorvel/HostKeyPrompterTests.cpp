// Host-key confirmation against OpenSSH's sshd on loopback, with ssh-keygen and ssh as the oracles of
// what the program's known_hosts holds: a known key passes silently, an unknown one is trusted by
// Return, a changed one is replaced only by its button, and a host that would not read back as itself
// is trusted for one connection without being written.
#include <gtest/gtest.h>

#include "Sorvel/Servers/HostKeyPrompter.h"
#include "SorvelSSH/Transport/SSHClient.h"
#include "tests/Sorvel/ServerTestSupport.h"
#include "tests/Support/LogRecorder.h"
#include "tests/Support/LoopbackSSHD.h"

namespace sorvel::app {

namespace {

using namespace sorvel::testing;

class HostKeyPrompterTest : public ::testing::Test {
protected:
    HostKeyPrompterTest()
        : store_(std::make_shared<ssh::KnownHostsStore>(dir_ / "user_known_hosts", appFile()))
    {
    }

    std::string appFile() const { return dir_ / "app_known_hosts"; }
    std::string target() const { return "[127.0.0.1]:" + std::to_string(sshd_.port()); }

    // A connection with the client key, checked against the two private files and confirmed through the
    // program's prompter and dialogs.
    Task<std::shared_ptr<ssh::SSHClient>> connect()
    {
        ssh::SSHConnectionOptions options("127.0.0.1", sshd_.port(), LoopbackSSHD::user(),
                                          {ssh::SSHCredential::privateKey(sshd_.clientKeyPath())}, 20, 30.0, store_);
        auto prompter = std::make_shared<HostKeyPrompter>(store_);
        return spawn([options, prompter] { return ssh::SSHClient::connect(options, prompter); });
    }
    // The sshd's host keys, as known_hosts lines for its host field.
    std::string hostLines(const std::string& hosts) const
    {
        std::string lines;
        for (const char* type : {"ed25519", "ecdsa", "rsa"}) {
            lines += hosts + " " + sshd_.hostPublicKey(type) + "\n";
        }
        return lines;
    }
    static std::string fingerprintOf(const std::string& publicKeyFile)
    {
        auto listed = runTool({"ssh-keygen", "-lf", publicKeyFile});
        std::string text = listed.output;
        auto start = text.find("SHA256:");
        return text.substr(start, text.find(' ', start) - start);
    }

    ScratchDir dir_;
    LoopbackSSHD sshd_;
    std::shared_ptr<ssh::KnownHostsStore> store_;
    InstalledServerPrompts prompts_;
};

TEST_F(HostKeyPrompterTest, AKeyOnlyInTheUsersFilePassesWithoutAskingOrWriting)
{
    writeFile(dir_ / "user_known_hosts", hostLines(target()));
    LogRecorder log;
    auto task = connect();
    auto client = finishOnWorker(task);
    ASSERT_TRUE(client);
    client->disconnect();
    EXPECT_FALSE(std::filesystem::exists(appFile()));
    auto known = log.withMessage("Host key known");
    ASSERT_EQ(known.size(), 1u);
    EXPECT_EQ(known[0].params->at("host"), "127.0.0.1");
    EXPECT_EQ(known[0].params->at("fingerprint"), client->hostKey()->fingerprintSHA256());
}

TEST_F(HostKeyPrompterTest, ReturnTrustsAnUnknownKeyAndRecordsItForOpenSSH)
{
    LogRecorder log;
    auto task = connect();
    auto* alert = awaitModal<QMessageBox>();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->icon(), QMessageBox::Warning);
    EXPECT_EQ(alert->text().toStdString(), "Unknown server “127.0.0.1”");
    EXPECT_EQ(alert->defaultButton()->text(), QStringLiteral("Trust and Connect"));
    const std::string informative = alert->informativeText().toStdString();
    QTest::keyClick(alert, Qt::Key_Return);
    auto client = finishOnWorker(task);
    ASSERT_TRUE(client);
    const auto key = *client->hostKey();
    client->disconnect();

    EXPECT_EQ(informative, "Sorvel has never connected to this server. Check that its key fingerprint is the "
                           "expected one before trusting it.\n\n" + key.algorithm + " key fingerprint:\n" +
                               key.fingerprintSHA256());
    auto found = runTool({"ssh-keygen", "-F", target(), "-f", appFile()});
    EXPECT_EQ(found.status, 0) << found.output;
    EXPECT_NE(found.output.find(key.algorithm), std::string::npos) << found.output;
    EXPECT_EQ(fingerprintOf(appFile()), key.fingerprintSHA256());
    std::vector<std::string> ssh = sshd_.sshArguments();
    ssh.insert(ssh.end(), {"-o", "UserKnownHostsFile=" + appFile(), "-o", "StrictHostKeyChecking=yes", "127.0.0.1",
                           "true"});
    auto accepted = runTool(ssh);
    EXPECT_EQ(accepted.status, 0) << accepted.output;

    auto decisions = log.withMessage("Unknown host key decision");
    ASSERT_EQ(decisions.size(), 1u);
    EXPECT_EQ(*decisions[0].params, (LogParams{{"host", "127.0.0.1"},
                                               {"fingerprint", key.fingerprintSHA256()},
                                               {"trusted", "true"}}));
}

TEST_F(HostKeyPrompterTest, CancellingAnUnknownKeyWritesNothingAndFailsTheConnection)
{
    auto task = connect();
    auto* alert = awaitModal<QMessageBox>();
    ASSERT_NE(alert, nullptr);
    QTest::keyClick(alert, Qt::Key_Escape);
    auto error = sshErrorOf(task);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), ssh::SSHError::Kind::hostKeyRejected);
    EXPECT_FALSE(std::filesystem::exists(appFile()));
}

// The program's file holds two keys of another server for the host: the alert lists both, Return
// refuses, and only "Replace Key and Connect" leaves the server's key alone in their place.
TEST_F(HostKeyPrompterTest, AChangedKeyIsReplacedOnlyByItsButton)
{
    std::string previous;
    std::vector<std::string> fingerprints;
    for (const char* name : {"old_one", "old_two"}) {
        runTool({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", dir_ / name});
        previous += target() + " " + readFile(dir_ / (std::string(name) + ".pub"));
        fingerprints.push_back(fingerprintOf(dir_ / (std::string(name) + ".pub")));
    }
    writeFile(appFile(), "other.example.com " + sshd_.hostPublicKey("rsa") + "\n" + previous);
    const std::string before = readFile(appFile());

    LogRecorder log;
    auto refused = connect();
    auto* alert = awaitModal<QMessageBox>();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->icon(), QMessageBox::Critical);
    EXPECT_EQ(alert->text().toStdString(), "WARNING: the key of “127.0.0.1” has changed!");
    EXPECT_EQ(alert->defaultButton()->text(), QStringLiteral("Cancel"));
    const std::string informative = alert->informativeText().toStdString();
    EXPECT_NE(informative.find("\nPrevious:\n" + fingerprints[0] + "\n" + fingerprints[1]), std::string::npos)
        << informative;
    QTest::keyClick(alert, Qt::Key_Return);
    auto error = sshErrorOf(refused);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), ssh::SSHError::Kind::hostKeyRejected);
    EXPECT_EQ(readFile(appFile()), before);

    auto replaced = connect();
    alert = awaitModal<QMessageBox>();
    ASSERT_NE(alert, nullptr);
    auto* replace = buttonTitled(*alert, QStringLiteral("Replace Key and Connect"));
    ASSERT_NE(replace, nullptr);
    replace->click();
    auto client = finishOnWorker(replaced);
    ASSERT_TRUE(client);
    const auto key = *client->hostKey();
    client->disconnect();
    EXPECT_EQ(readFile(appFile()), "other.example.com " + sshd_.hostPublicKey("rsa") + "\n" + target() + " " +
                                       key.openSSHString() + "\n");
    auto decisions = log.withMessage("Changed host key decision");
    ASSERT_EQ(decisions.size(), 2u);
    EXPECT_EQ(decisions[0].level, "warning");
    EXPECT_EQ(decisions[0].params->at("accepted"), "false");
    EXPECT_EQ(decisions[1].params->at("accepted"), "true");
    EXPECT_EQ(decisions[1].params->at("host"), "127.0.0.1");
}

TEST_F(HostKeyPrompterTest, ARevokedKeyIsRefusedWithoutAnAlert)
{
    writeFile(appFile(), hostLines("@revoked *"));
    LogRecorder log;
    auto task = connect();
    auto error = sshErrorOf(task);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), ssh::SSHError::Kind::hostKeyRejected);
    EXPECT_EQ(log.withMessage("host key is revoked").size(), 1u);
    EXPECT_TRUE(log.withMessage("Unknown host key decision").empty());
    EXPECT_TRUE(log.withMessage("Changed host key decision").empty());
}

// "*" cannot be written as itself: a line for it would make the key known for every host.
TEST_F(HostKeyPrompterTest, AHostThatWouldNotReadBackAsItselfIsTrustedOnceAndNeverWritten)
{
    ssh::SSHHostKey key = ssh::SSHHostKey::fromOpenSSHString(sshd_.hostPublicKey("ed25519"));
    HostKeyPrompter prompter(store_);
    for (const std::string host : {"*", "a b", "h\nx"}) {
        SCOPED_TRACE(host);
        LogRecorder log;
        auto task = spawn([&] { return prompter.verify(host, 22, key, ssh::HostKeyStatus::unknown()); });
        auto* alert = awaitModal<QMessageBox>();
        ASSERT_NE(alert, nullptr);
        QTest::keyClick(alert, Qt::Key_Return);
        EXPECT_TRUE(finishOnWorker(task));
        EXPECT_FALSE(std::filesystem::exists(appFile()));
        EXPECT_EQ(log.withMessage("Host key trusted for this connection only").size(), 1u);
    }
}

} // namespace

} // namespace sorvel::app
