// What the fuzz targets that drive a live connection share: the input as records of a big-endian 16-bit
// length and that many payload bytes, a scripted server on the other end of a socket pair that runs the
// key exchange and then sends those records as packets under the agreed keys, and the wait for the
// connection's threads to end before the next input. Include it in one source file per target: it
// defines the leak checker's suppressions.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include <sys/socket.h>

#include "SorvelLog/Logger/SorvelLogger.h"
#include "SorvelSSH/HostKeys/KnownHostsStore.h"
#include "SorvelSSH/Transport/BackgroundTask.h"
#include "SorvelSSH/Transport/SSHClient.h"
#include "SorvelSSH/Transport/SocketIO.h"
#include "tests/SorvelSSH/FakeSSHServer.h"

// A detached thread that has finished its work may still be running glibc's thread-exit code when a leak
// check looks; the block that registers its thread-local destructors is not a leak of this code.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:__cxa_thread_atexit_impl\n";
}

namespace sorvel::ssh::fuzz {

class TrustingVerifier final : public HostKeyVerifying {
public:
    bool verify(const std::string&, int, const SSHHostKey&, const HostKeyStatus&) override { return true; }
};

inline std::vector<Bytes> records(const std::uint8_t* data, std::size_t size)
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

inline const std::shared_ptr<KnownHostsStore>& unusedKnownHosts()
{
    static const auto store =
        std::make_shared<KnownHostsStore>(std::nullopt, "/nonexistent/sorvel-fuzz/known_hosts");
    return store;
}

// One input: `admit(session)` runs on the server after the key exchange (what the script grants before
// the records), `drive(socket, clientAlive)` runs the client over the other end and points
// `clientAlive` at the client as soon as it has one. Every failure the client reports must be an SSHError; the connection, its socket and its
// background tasks must end within 20 s of the client being done.
template <typename Admit, typename Drive>
int runLiveConnection(const std::uint8_t* data, std::size_t size, Admit&& admit, Drive&& drive)
{
    static const bool quiet = [] {
        // Nothing of a fuzz run belongs in the user's action log.
        SorvelLogger::shared().setFileLoggingEnabled(false);
        return true;
    }();
    (void)quiet;
    static const testing::Ed25519TestKey hostKey;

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
            admit(session);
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
    expectingSSHErrors([&] { drive(std::move(socket), clientAlive); });
    server.join();
    // Waiting keeps one input's threads out of the next one (and out of the leak check), and a cycle that
    // kept them alive would be a finding.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!socketAlive.expired() || !clientAlive.expired() || BackgroundTask::running() > 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::abort();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}

} // namespace sorvel::ssh::fuzz
