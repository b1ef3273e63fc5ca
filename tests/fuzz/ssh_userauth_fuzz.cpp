// Fuzz target: user authentication as the server's replies drive it. A scripted server on the other end
// of a socket pair runs the key exchange and then sends the input as packets under the agreed keys
// (records of a big-endian 16-bit length and that many payload bytes), whatever the client asks; the
// client authenticates with two key files, an agent that is not there and a stored password, and a user
// who answers every prompt. Every failure the client reports must be an SSHError; a crash, an over-read,
// a hang or another exception is a finding.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include <sys/socket.h>

#include "SorvelLog/Logger/SorvelLogger.h"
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

// Answers every question at once: no passphrase (the keys are not encrypted), a password, and two
// answers whatever the number of prompts.
class AnsweringUser final : public SSHInteraction {
public:
    std::optional<std::string> passphrase(const std::string&, int) override { return std::nullopt; }
    std::optional<std::vector<std::string>> keyboardInteractive(const std::string&, const std::string&,
                                                                const std::vector<KeyboardInteractivePrompt>&) override
    {
        return std::vector<std::string>{"one", "two"};
    }
    std::optional<std::string> password(int) override { return "typed"; }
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

} // namespace

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:__cxa_thread_atexit_impl\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = [] {
        SorvelLogger::shared().setFileLoggingEnabled(false);
        return true;
    }();
    (void)quiet;
    static const testing::Ed25519TestKey hostKey;
    static const auto knownHosts =
        std::make_shared<KnownHostsStore>(std::nullopt, "/nonexistent/sorvel-fuzz/known_hosts");
    static const std::vector<SSHCredential> credentials{
        SSHCredential::privateKey(std::string(SORVEL_FUZZ_KEYS_DIR) + "/openssh-ed25519"),
        SSHCredential::privateKey(std::string(SORVEL_FUZZ_KEYS_DIR) + "/openssh-rsa1024"),
        SSHCredential::agent("/nonexistent/sorvel-fuzz/agent.sock"),
        SSHCredential::password("stored"),
    };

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
    try {
        SSHConnectionOptions options("fuzz.invalid", 22, "fuzzer", credentials, 10, std::nullopt, knownHosts);
        auto client = SSHClient::connect(std::move(socket), options, std::make_shared<TrustingVerifier>(),
                                         std::make_shared<AnsweringUser>());
        clientAlive = client;
        client->disconnect();
    } catch (const SSHError&) {
    } catch (...) {
        std::abort();
    }
    server.join();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!socketAlive.expired() || !clientAlive.expired() || BackgroundTask::running() > 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::abort();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}
