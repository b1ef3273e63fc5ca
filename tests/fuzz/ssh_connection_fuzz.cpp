// Fuzz target: the connection's inbound dispatch, the channel messages above all, on a live connection.
// A scripted server on the other end of a socket pair runs the key exchange, lets the client in with
// "none", confirms one exec channel and then sends the input as packets under the agreed keys: records
// of a big-endian 16-bit length and that many payload bytes. Meanwhile the client reads the channel's
// two streams and its exit status. Every failure the client reports must be an SSHError; a crash, an
// over-read, a hang or another exception is a finding.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include <sys/socket.h>

#include "SorvelLog/Logger/SorvelLogger.h"
#include "SorvelSSH/Channels/SSHSessionChannel.h"
#include "SorvelSSH/HostKeys/KnownHostsStore.h"
#include "SorvelSSH/Transport/BackgroundTask.h"
#include "SorvelSSH/Transport/SSHClient.h"
#include "SorvelSSH/Transport/SocketIO.h"
#include "tests/SorvelSSH/FakeSSHServer.h"

using namespace sorvel;
using namespace sorvel::ssh;

namespace {

class TrustingVerifier final : public HostKeyVerifying {
public:
    bool verify(const std::string&, int, const SSHHostKey&, const HostKeyStatus&) override { return true; }
};

std::vector<Bytes> records(const std::uint8_t* data, std::size_t size)
{
    std::vector<Bytes> out;
    std::size_t at = 0;
    while (at + 2 <= size && out.size() < 64) {
        std::size_t length = (std::size_t(data[at]) << 8) | data[at + 1];
        at += 2;
        length = std::min(length, size - at);
        out.emplace_back(data + at, data + at + length);
        at += length;
    }
    return out;
}

// Runs a client call; an SSHError is an answer, anything else a finding.
template <typename Body> void expectingSSHErrors(Body&& body)
{
    try {
        body();
    } catch (const SSHError&) {
    } catch (...) {
        std::abort();
    }
}

} // namespace

// A detached thread that has finished its work may still be running glibc's thread-exit code when a leak
// check looks; the block that registers its thread-local destructors is not a leak of this code.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:__cxa_thread_atexit_impl\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = [] {
        // Nothing of a fuzz run belongs in the user's action log.
        SorvelLogger::shared().setFileLoggingEnabled(false);
        return true;
    }();
    (void)quiet;
    static const testing::Ed25519TestKey hostKey;
    static const auto knownHosts =
        std::make_shared<KnownHostsStore>(std::nullopt, "/nonexistent/sorvel-fuzz/known_hosts");

    auto payloads = records(data, size);
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        std::abort();
    }
    std::thread server([&] {
        try {
            test::FakeSSHSession session(fds[1], hostKey);
            session.exchangeIdentification();
            session.keyExchange();
            session.acceptNoneLogin();
            auto channel = session.acceptChannel(65'536, 32'768);
            session.answerChannelRequest(channel);
            for (const auto& payload : payloads) {
                session.send(payload);
            }
            ::shutdown(fds[1], SHUT_WR);
            session.receiveUntilEnd();
        } catch (const std::exception&) {
            // The client may end the connection at any point of the script.
        }
    });
    auto socket = SocketIO::adopt(fds[0], "fuzz");
    std::weak_ptr<SocketIO> socketAlive = socket;
    std::weak_ptr<SSHClient> clientAlive;
    expectingSSHErrors([&] {
        SSHConnectionOptions options("fuzz.invalid", 22, "fuzzer", {}, 10, std::nullopt, knownHosts);
        auto client = SSHClient::connect(std::move(socket), options, std::make_shared<TrustingVerifier>());
        clientAlive = client;
        auto channel = client->openExec("fuzz", 10);
        expectingSSHErrors([&] {
            while (channel->read()) {
            }
        });
        expectingSSHErrors([&] {
            while (channel->readStderr()) {
            }
        });
        expectingSSHErrors([&] { (void)channel->exitStatus(); });
        expectingSSHErrors([&] { channel->write(Bytes{1, 2, 3}); });
        channel->close();
        client->disconnect();
    });
    server.join();
    // The connection, its socket and its background tasks end once the connection has: waiting for that
    // keeps one input's threads out of the next one (and out of the leak check), and a cycle that kept
    // them alive would be a finding.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!socketAlive.expired() || !clientAlive.expired() || BackgroundTask::running() > 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::abort();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}
