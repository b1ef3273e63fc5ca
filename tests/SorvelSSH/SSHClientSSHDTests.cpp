// The connection against OpenSSH's sshd on loopback: handshakes over every algorithm both support,
// strict key exchange, rekeying under load, exec and subsystem channels with their exit statuses,
// signals, refusals and streams, keepalive and disconnect.
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <span>
#include <string>
#include <random>
#include <thread>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>

#include <openssl/evp.h>

#include "SorvelBase/Concurrency/ProcessThreads.h"
#include "SorvelBase/Concurrency/Task.h"
#include "SorvelBase/Errors/ConnectionFacts.h"
#include "SorvelSSH/Channels/ChannelState.h"
#include "SorvelSSH/Channels/SSHSessionChannel.h"
#include "SorvelSSH/Transport/ConnectionThreads.h"
#include "SorvelSSH/Transport/SSHClient.h"
#include "tests/SorvelSSH/SSHClientTestSupport.h"
#include "tests/SorvelSSH/SSHTestSupport.h"
#include "tests/Support/LogRecorder.h"
#include "tests/Support/OtherThreads.h"
#include "tests/Support/ScratchDir.h"

namespace sorvel::ssh {
namespace {

using test::loopbackOptions;
using test::RecordingVerifier;

// One loopback sshd that lets the tests' key in.
class SSHDConnection : public ::testing::Test {
protected:
    explicit SSHDConnection(std::vector<std::string> config = {}) : sshd_(std::move(config))
    {
        sshd_.authorizeKey(test::loginKey()->openSSHLine());
    }

    std::shared_ptr<SSHClient> connect(const std::function<void(SSHConnectionOptions&)>& adjust = {})
    {
        auto options = loopbackOptions(sshd_.port(), knownHosts_.store());
        if (adjust) {
            adjust(options);
        }
        return SSHClient::connect(options, verifier_, nullptr, test::testLogin());
    }

    testing::LoopbackSSHD sshd_;
    test::PrivateKnownHosts knownHosts_;
    std::shared_ptr<RecordingVerifier> verifier_ = std::make_shared<RecordingVerifier>();
};

TEST_F(SSHDConnection, ExecRunsACommandAndReportsItsOutputAndExitStatus)
{
    auto client = connect();
    EXPECT_TRUE(client->isConnected());
    EXPECT_EQ(client->authenticationMethod(), "publickey");
    EXPECT_TRUE(client->serverIdentification().starts_with("SSH-2.0-OpenSSH"));
    EXPECT_TRUE(client->strictKex());

    auto channel = client->openExec("printf 'out'; printf 'err' >&2; exit 3", 20);
    EXPECT_EQ(channel->kind(), "exec");
    EXPECT_EQ(channel->id(), 0u);
    EXPECT_EQ(test::text(test::readAll(*channel)), "out");
    EXPECT_EQ(test::text(test::readAll(*channel, true)), "err");
    EXPECT_EQ(channel->exitStatus(), 3);
    // Asked again, also after the server's close, the status is the same.
    EXPECT_EQ(channel->exitStatus(), 3);
    channel->close();

    auto second = client->openExec("true", 20);
    EXPECT_EQ(second->id(), 1u);
    EXPECT_EQ(second->exitStatus(), 0);
    client->disconnect();
    EXPECT_FALSE(client->isConnected());
}

TEST_F(SSHDConnection, ACommandKilledByASignalFailsItsExitStatusWithTheSignal)
{
    auto client = connect();
    auto channel = client->openExec("kill -TERM $$", 20);
    EXPECT_EQ(test::thrownSSHError([&] { channel->exitStatus(); }),
              SSHError::disconnected("remote command killed by signal TERM"));
    // A later call gives the same answer.
    EXPECT_EQ(test::thrownSSHError([&] { channel->exitStatus(); }),
              SSHError::disconnected("remote command killed by signal TERM"));
}

TEST_F(SSHDConnection, AnUnknownSubsystemIsRefusedWithItsKind)
{
    auto client = connect();
    EXPECT_EQ(test::thrownSSHError([&] { client->openSubsystem("no-such-subsystem", 20); }),
              SSHError::requestRefused("subsystem:no-such-subsystem"));
    // The connection goes on.
    auto channel = client->openExec("echo still here", 20);
    EXPECT_EQ(test::text(test::readAll(*channel)), "still here\n");
}

TEST_F(SSHDConnection, TheSFTPSubsystemAnswersItsVersionHandshake)
{
    auto client = connect();
    auto channel = client->openSubsystem("sftp", 20);
    EXPECT_EQ(channel->kind(), "subsystem:sftp");
    // SSH_FXP_INIT with version 3.
    channel->write(Bytes{0, 0, 0, 5, 1, 0, 0, 0, 3});
    Bytes reply;
    while (reply.size() < 9) {
        auto chunk = channel->read();
        ASSERT_TRUE(chunk.has_value());
        reply.insert(reply.end(), chunk->begin(), chunk->end());
    }
    EXPECT_EQ(reply[4], 2); // SSH_FXP_VERSION
    EXPECT_EQ(reply[8], 3);
    channel->close();
    EXPECT_EQ(test::thrownSSHError([&] { channel->write(Bytes{1}); }), SSHError::disconnected("channel closed"));
}

TEST_F(SSHDConnection, CatEchoes100MiBIntactWhileBothDirectionsRun)
{
    auto client = connect();
    auto channel = client->openExec("cat", 20);
    constexpr std::size_t total = 100 * 1024 * 1024;
    Bytes block(1 << 20);
    std::mt19937 random(7);
    std::generate(block.begin(), block.end(), [&] { return static_cast<std::uint8_t>(random()); });

    auto writer = spawn([&] {
        for (std::size_t sent = 0; sent < total; sent += block.size()) {
            channel->write(block);
        }
        channel->sendEOF();
    });
    std::size_t received = 0;
    bool intact = true;
    while (auto chunk = channel->read()) {
        for (std::size_t i = 0; i < chunk->size() && intact; ++i) {
            intact = (*chunk)[i] == block[(received + i) % block.size()];
        }
        received += chunk->size();
    }
    writer.get();
    EXPECT_TRUE(intact);
    EXPECT_EQ(received, total);
    EXPECT_EQ(channel->exitStatus(), 0);
}

// A consumer takes a channel's standard output on the connection's receiving thread: the chunk read
// before it and what was queued meanwhile come first, then the rest in order, through more than the
// window (its window goes back as the consumer takes it), one call at a time, then the end once. A
// connection that ends under a consumer hands it the connection's error.
TEST_F(SSHDConnection, AConsumerTakesAChannelsOutputInOrderAndItsEndOnce)
{
    struct Taken {
        std::mutex mutex;
        std::string text;
        int ends = 0;
        std::exception_ptr failure;
        std::atomic<bool> inside{false};
        bool overlapped = false;
        std::promise<void> ended;
    };
    auto consumerFor = [](const std::shared_ptr<Taken>& taken) {
        SSHDataChannel::Consumer consumer;
        consumer.data = [taken](std::span<const std::uint8_t> chunk) {
            taken->overlapped |= taken->inside.exchange(true);
            {
                std::lock_guard lock(taken->mutex);
                taken->text.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
            }
            taken->inside = false;
        };
        consumer.end = [taken](std::exception_ptr failure) {
            std::lock_guard lock(taken->mutex);
            taken->failure = failure;
            if (++taken->ends == 1) {
                taken->ended.set_value();
            }
        };
        return consumer;
    };
    auto client = connect();
    std::string expected;
    for (int i = 1; i <= 600'000; ++i) {
        expected += std::to_string(i) + "\n";
    }
    auto channel = client->openExec("seq 1 600000", 20);
    auto first = channel->read();
    ASSERT_TRUE(first);
    auto taken = std::make_shared<Taken>();
    taken->text.assign(first->begin(), first->end());
    ASSERT_TRUE(channel->deliverTo(consumerFor(taken)));
    ASSERT_EQ(taken->ended.get_future().wait_for(std::chrono::seconds(120)), std::future_status::ready)
        << "the end of seq's output";
    EXPECT_EQ(channel->exitStatus(), 0);
    {
        std::lock_guard lock(taken->mutex);
        EXPECT_EQ(taken->text.size(), expected.size());
        EXPECT_TRUE(taken->text == expected) << "the output arrived out of order or changed";
        EXPECT_EQ(taken->ends, 1);
        EXPECT_FALSE(taken->failure);
        EXPECT_FALSE(taken->overlapped);
    }

    auto waiting = client->openExec("sleep 30", 20);
    auto cut = std::make_shared<Taken>();
    ASSERT_TRUE(waiting->deliverTo(consumerFor(cut)));
    client->disconnect();
    ASSERT_EQ(cut->ended.get_future().wait_for(std::chrono::seconds(120)), std::future_status::ready)
        << "the end of the channel the disconnect cut";
    std::lock_guard lock(cut->mutex);
    ASSERT_TRUE(cut->failure);
    EXPECT_EQ(test::thrownSSHError([&] { std::rethrow_exception(cut->failure); }),
              SSHError::disconnected("closed by client"));
}

TEST_F(SSHDConnection, AStandardErrorFloodNobodyReadsDoesNotStallStandardOutput)
{
    auto client = connect();
    // Four MiB of standard error come first, whole, so that more than the kept bound arrives however fast
    // either stream runs; the flood then goes on beside standard output.
    auto channel = client->openExec(
        "head -c 4194304 /dev/zero >&2; yes >&2 & y=$!; head -c 20000000 /dev/zero; kill $y", 20);
    std::size_t received = 0;
    while (auto chunk = channel->read()) {
        received += chunk->size();
    }
    EXPECT_EQ(received, 20'000'000u);
    EXPECT_EQ(channel->exitStatus(), 0);
    // What was kept is bounded; what was dropped is counted.
    EXPECT_GT(channel->stderrBytesDropped(), 0u);
    std::size_t kept = test::readAll(*channel, true).size();
    EXPECT_LE(kept, ChannelState::stderrQueueLimit);
}

TEST_F(SSHDConnection, PingMeasuresARoundTripEvenThoughTheServerRefusesTheRequest)
{
    auto client = connect();
    double first = client->ping();
    double second = client->ping();
    EXPECT_GE(first, 0.0);
    EXPECT_GE(second, 0.0);
    EXPECT_TRUE(client->isConnected());
}

TEST_F(SSHDConnection, DisconnectTwiceSendsOneDisconnectAndLogsNoClosedEvent)
{
    testing::LogRecorder log;
    auto client = connect();
    auto channel = client->openExec("sleep 30", 20);
    client->disconnect();
    client->disconnect();
    EXPECT_EQ(client->closedError(), SSHError::disconnected("closed by client"));
    // Waiters and later calls fail with the connection's error.
    EXPECT_EQ(test::thrownSSHError([&] { channel->exitStatus(); }), SSHError::disconnected("closed by client"));
    EXPECT_EQ(test::thrownSSHError([&] { client->ping(); }), SSHError::disconnected("closed by client"));
    EXPECT_EQ(log.withMessage("ssh.disconnect").size(), 1u);
    auto conn = client->connectionID();
    for (const auto& event : log.withMessage("connection closed")) {
        EXPECT_NE(event.params->at("conn"), conn);
    }
}

TEST_F(SSHDConnection, TheVerifierIsAskedForAKnownKeyAndARevokedKeyIsRefusedUnasked)
{
    auto first = connect([](SSHConnectionOptions& options) { options.algorithms.hostKey = {"ssh-ed25519"}; });
    auto key = first->hostKey();
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->openSSHString(), SSHHostKey::fromOpenSSHString(sshd_.hostPublicKey("ed25519")).openSSHString());
    first->disconnect();
    knownHosts_.store()->add("127.0.0.1", sshd_.port(), *key);

    connect([](SSHConnectionOptions& options) { options.algorithms.hostKey = {"ssh-ed25519"}; })->disconnect();
    ASSERT_EQ(verifier_->statuses().size(), 2u);
    EXPECT_EQ(verifier_->statuses()[0], HostKeyStatus::unknown());
    EXPECT_EQ(verifier_->statuses()[1], HostKeyStatus::known());

    testing::writeFile(knownHosts_.appFile(), "@revoked * " + key->openSSHString() + "\n");
    EXPECT_EQ(test::thrownSSHError([&] {
                  connect([](SSHConnectionOptions& options) { options.algorithms.hostKey = {"ssh-ed25519"}; });
              }),
              SSHError::hostKeyRejected(key->fingerprintSHA256()));
    EXPECT_EQ(verifier_->statuses().size(), 2u);
}

TEST_F(SSHDConnection, ARejectedHostKeyEndsTheSetupWithHostKeyRejected)
{
    testing::LogRecorder log;
    verifier_ = std::make_shared<RecordingVerifier>(false);
    auto error = test::thrownSSHError([&] { connect(); });
    EXPECT_EQ(error.kind(), SSHError::Kind::hostKeyRejected);
    auto ends = log.withAction("ssh.connect");
    ASSERT_FALSE(ends.empty());
    EXPECT_EQ(ends.back().outcome, "failed");
}

TEST_F(SSHDConnection, WithoutALoginMethodTheDefaultStepFailsWithNoUsableMethod)
{
    auto options = loopbackOptions(sshd_.port(), knownHosts_.store());
    EXPECT_EQ(test::thrownSSHError([&] { SSHClient::connect(options, verifier_); }),
              SSHError::authenticationFailed({}));
}

TEST_F(SSHDConnection, AClientRekeyByVolumeKeepsTheDataIntact)
{
    testing::LogRecorder log;
    auto client = connect([](SSHConnectionOptions& options) { options.rekeyBytesThreshold = 1 << 20; });
    auto channel = client->openExec("head -c 16000000 /dev/zero", 20);
    std::size_t received = 0;
    bool zeros = true;
    while (auto chunk = channel->read()) {
        received += chunk->size();
        zeros = zeros && std::all_of(chunk->begin(), chunk->end(), [](std::uint8_t b) { return b == 0; });
    }
    EXPECT_EQ(received, 16'000'000u);
    EXPECT_TRUE(zeros);
    // How many depends on how much is in flight while keys change; at least one was the client's.
    EXPECT_GE(client->rekeyCount(), 1);
    EXPECT_EQ(channel->exitStatus(), 0);
    bool byVolume = false;
    for (const auto& event : log.withAction("ssh.rekey")) {
        byVolume = byVolume || (event.outcome == "started" && event.params->at("reason") == "volume");
    }
    EXPECT_TRUE(byVolume);
}

// sshd rekeys after every MiB each way; 1 GiB goes up to sha256sum and its digest comes back. sshd logs
// each key exchange it completes.
class SSHDRekeying : public SSHDConnection {
protected:
    SSHDRekeying() : SSHDConnection({"RekeyLimit 1M", "LogLevel DEBUG1"}) {}

    // Key exchanges sshd has completed, the first one included: it logs each client NEWKEYS it receives.
    int keyExchangesInSSHDLog() const
    {
        const std::string log = sshd_.log();
        int count = 0;
        for (auto at = log.find("SSH2_MSG_NEWKEYS received"); at != std::string::npos;
             at = log.find("SSH2_MSG_NEWKEYS received", at + 1)) {
            ++count;
        }
        return count;
    }
};

TEST_F(SSHDRekeying, AGibibyteTransferSurvivesAServerRekeyAfterEveryMebibyte)
{
    auto client = connect();
    auto channel = client->openExec("sha256sum -b", 60);
    Bytes block(4 << 20);
    std::mt19937 random(11);
    std::generate(block.begin(), block.end(), [&] { return static_cast<std::uint8_t>(random()); });
    constexpr int blocks = 256;
    EVP_MD_CTX* digest = EVP_MD_CTX_new();
    EVP_DigestInit_ex(digest, EVP_sha256(), nullptr);
    for (int i = 0; i < blocks; ++i) {
        block[0] = static_cast<std::uint8_t>(i);
        EVP_DigestUpdate(digest, block.data(), block.size());
        channel->write(block);
    }
    channel->sendEOF();
    std::uint8_t expected[32];
    unsigned length = 0;
    EVP_DigestFinal_ex(digest, expected, &length);
    EVP_MD_CTX_free(digest);

    std::string output = test::text(test::readAll(*channel));
    EXPECT_EQ(output.substr(0, 64), test::toHex(ByteView(expected, 32)));
    EXPECT_EQ(channel->exitStatus(), 0);

    // The client counts a rekey when sshd's NEWKEYS arrives, sshd when the client's does: one still under
    // way at the end is in both counts once it is over.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (keyExchangesInSSHDLog() - 1 != client->rekeyCount() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(client->rekeyCount(), keyExchangesInSSHDLog() - 1)
        << "the rekeys the client counted and those in sshd's log still differed after 30 s";
    // How many depends on how much the client sends before sshd's KEXINIT reaches it, but never more
    // than sshd's channel window (2 MiB, held back during a key exchange) beyond each MiB: so at least
    // one rekey per 4 MiB at any speed.
    EXPECT_GE(client->rekeyCount(), 256);
}

// An sshd limited to what the client does not speak, one kind at a time: the error keeps its text, and
// its details and the key exchange's log carry both offers, as OpenSSH's client prints them.
TEST(SSHDLimitedToOneAlgorithm, NoAlgorithmInCommonNamesBothOffers)
{
    struct Case {
        std::vector<std::string> config;
        std::string kind;
        std::vector<std::string> serverOffer;
        std::string clientName; // one of the client's offer
    };
    const std::vector<Case> cases{
        {{"KexAlgorithms diffie-hellman-group14-sha256"}, "key exchange", {"diffie-hellman-group14-sha256"},
         "curve25519-sha256"},
        {{"Ciphers chacha20-poly1305@openssh.com"}, "cipher", {"chacha20-poly1305@openssh.com"}, "aes256-gcm@openssh.com"},
        {{"Ciphers aes128-ctr", "MACs hmac-sha1"}, "MAC", {"hmac-sha1"}, "hmac-sha2-256-etm@openssh.com"},
        {{"HostKeyAlgorithms ssh-rsa"}, "host key", {"ssh-rsa"}, "ssh-ed25519"},
    };
    testing::LoopbackSSHD sshd;
    test::PrivateKnownHosts knownHosts;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        sshd.restart(c.config);
        testing::LogRecorder log;
        SSHError error = test::thrownSSHError([&] {
            SSHClient::connect(loopbackOptions(sshd.port(), knownHosts.store()), std::make_shared<RecordingVerifier>(),
                               nullptr, test::testLogin());
        });
        EXPECT_EQ(error, SSHError::noCommonAlgorithm(c.kind));
        EXPECT_EQ(error.errorDescription(), "No algorithm in common with the server for " + c.kind + ".");
        ASSERT_TRUE(error.offer().has_value());
        // The markers of strict key exchange and extension info name no algorithm and stay out.
        EXPECT_EQ(error.offer()->server, c.serverOffer);
        const auto& ours = error.offer()->client;
        EXPECT_NE(std::find(ours.begin(), ours.end(), c.clientName), ours.end());
        EXPECT_EQ(std::find(ours.begin(), ours.end(), "ext-info-c"), ours.end());

        auto identity = error.issueIdentity();
        EXPECT_EQ(identity.message, c.kind);
        EXPECT_EQ(identity.facts.at(IssueFact::serverAlgorithms), SSHError::offeredText(c.serverOffer));
        EXPECT_EQ(identity.facts.at(IssueFact::clientAlgorithms), SSHError::offeredText(ours));

        auto failed = log.withAction("ssh.kex");
        ASSERT_FALSE(failed.empty());
        const auto& end = failed.back();
        EXPECT_EQ(end.outcome, "failed");
        ASSERT_TRUE(end.params.has_value());
        EXPECT_EQ(end.params->at("kind"), c.kind);
        EXPECT_EQ(end.params->at("server"), SSHError::offeredText(c.serverOffer));
        EXPECT_NE(end.params->at("client").find(c.clientName), std::string::npos);
    }
}

// Every key exchange, host-key algorithm, cipher and MAC the client and sshd both support: one test per
// cipher and MAC, in which sshd restarts restricted to one key exchange and one host-key algorithm at a
// time, besides the cipher and MAC.
struct CipherAndMAC {
    std::string cipher;
    std::string mac; // empty for the authenticated ciphers
};

void PrintTo(const CipherAndMAC& pair, std::ostream* os)
{
    *os << pair.cipher << (pair.mac.empty() ? "" : " " + pair.mac);
}

class SSHDAlgorithms : public ::testing::TestWithParam<CipherAndMAC> {};

TEST_P(SSHDAlgorithms, HandshakeWithEveryKeyExchangeAndHostKey)
{
    const auto& param = GetParam();
    testing::LoopbackSSHD sshd;
    sshd.authorizeKey(test::loginKey()->openSSHLine());
    // The loopback server has P-256 among its keys; P-384 and P-521 are made here.
    for (const char* bits : {"384", "521"}) {
        std::string path = sshd.folder() + "/host_ecdsa" + bits;
        auto made = testing::runTool({"ssh-keygen", "-q", "-t", "ecdsa", "-b", bits, "-N", "", "-f", path});
        ASSERT_EQ(made.status, 0) << made.output;
    }
    test::PrivateKnownHosts knownHosts;
    AlgorithmPreferences all;
    for (const auto& kex : all.kex) {
        for (const auto& hostKey : all.hostKey) {
            std::vector<std::string> config{"KexAlgorithms " + kex, "HostKeyAlgorithms " + hostKey,
                                            "Ciphers " + param.cipher,
                                            "HostKey " + sshd.folder() + "/host_ecdsa384",
                                            "HostKey " + sshd.folder() + "/host_ecdsa521"};
            if (!param.mac.empty()) {
                config.push_back("MACs " + param.mac);
            }
            sshd.restart(config);
            SCOPED_TRACE(kex + " " + hostKey);
            auto options = loopbackOptions(sshd.port(), knownHosts.store());
            std::shared_ptr<SSHClient> client;
            try {
                client = SSHClient::connect(options, std::make_shared<RecordingVerifier>(), nullptr, test::testLogin());
            } catch (const std::exception& error) {
                ADD_FAILURE() << error.what() << "\n" << sshd.log();
                continue;
            }
            auto names = client->algorithms();
            EXPECT_EQ(names.kex, kex);
            EXPECT_EQ(names.hostKey, hostKey);
            EXPECT_EQ(names.cipherClientToServer, param.cipher);
            EXPECT_EQ(names.cipherServerToClient, param.cipher);
            EXPECT_EQ(names.macClientToServer, param.mac.empty() ? "<implicit>" : param.mac);
            EXPECT_TRUE(client->strictKex());
            auto channel = client->openExec("echo ok", 20);
            EXPECT_EQ(test::text(test::readAll(*channel)), "ok\n");
            client->disconnect();
        }
    }
}

std::vector<CipherAndMAC> cipherAndMACPairs()
{
    AlgorithmPreferences all;
    std::vector<CipherAndMAC> pairs;
    for (const auto& cipher : all.ciphers) {
        if (cipher.find("gcm") != std::string::npos) {
            pairs.push_back({cipher, ""});
            continue;
        }
        for (const auto& mac : all.macs) {
            pairs.push_back({cipher, mac});
        }
    }
    return pairs;
}

INSTANTIATE_TEST_SUITE_P(, SSHDAlgorithms, ::testing::ValuesIn(cipherAndMACPairs()), [](const auto& info) {
    std::string name = info.param.cipher + (info.param.mac.empty() ? "" : "_" + info.param.mac);
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return name;
});

// A program that ends right after closing a connection, or with one still open (as the tests' rigs
// leave theirs): the end of main closes what is open and joins every thread of the connection before
// the statics they may touch go. The child fails with 3 when a thread was left running: one the
// registry knows of, or any other the process still has.
TEST(SSHConnectionExitDeathTest, AProcessEndingWithAConnectionClosedOrOpenJoinsItsThreadsFirst)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (bool disconnectFirst : {true, false}) {
        SCOPED_TRACE(disconnectFirst ? "disconnected before the end" : "left open");
        EXPECT_EXIT(
            {
                ::alarm(60);
                auto* sshd = new testing::LoopbackSSHD();
                const pid_t server = sshd->pid();
                sshd->authorizeKey(test::loginKey()->openSSHLine());
                auto* knownHosts = new test::PrivateKnownHosts();
                auto client = SSHClient::connect(loopbackOptions(sshd->port(), knownHosts->store()),
                                                 std::make_shared<RecordingVerifier>(), nullptr,
                                                 test::testLogin());
                auto channel = client->openExec("head -c 1000000 /dev/zero", 20);
                if (disconnectFirst) {
                    client->disconnect();
                }
                ProcessThreads::finish(0, true);
                const auto left = ProcessThreads::running();
                const auto others = testing::otherThreads();
                ::kill(server, SIGKILL);
                ::waitpid(server, nullptr, 0);
                if (left != 0 || !others.empty()) {
                    std::fprintf(stderr, "%zu kept threads were still running at the end of main, and %s\n", left,
                                 testing::joined(others).c_str());
                    std::_Exit(3);
                }
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// A program whose sockets are reset by their peer just as main returns, its connection tasks asleep, a
// pool job running and log events queued: it ends with status 0, every thread joined before the
// statics go (under AddressSanitizer, with nothing reported).
TEST(SSHConnectionExit, AProcessEndingWhileItsSocketsAreResetEndsCleanly)
{
    for (int run = 0; run < 20; ++run) {
        auto result = sorvel::testing::runTool({SORVEL_RESET_AT_EXIT_DRIVER, "4"});
        ASSERT_EQ(result.status, 0) << "run " << run << ": " << result.output;
        EXPECT_EQ(result.output, "") << "run " << run;
    }
}

} // namespace
} // namespace sorvel::ssh
