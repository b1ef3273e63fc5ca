// Fuzz target: the server's first bytes as the client reads them: the lines before its identification
// line, the line itself and what follows it, from a peer on the other end of a socket pair that sends
// the input and hangs up. Every input ends the connection with an SSHError; a crash, an over-read, a
// hang or another exception is a finding.
#include <sys/socket.h>
#include <unistd.h>

#include "tests/fuzz/LiveSSHFuzz.h"

using namespace sorvel;
using namespace sorvel::ssh;
using namespace sorvel::ssh::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = [] {
        SorvelLogger::shared().setFileLoggingEnabled(false);
        return true;
    }();
    (void)quiet;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        std::abort();
    }
    std::thread peer([&] {
        std::size_t at = 0;
        while (at < size) {
            auto sent = ::send(fds[1], data + at, size - at, MSG_NOSIGNAL);
            if (sent <= 0) {
                break;
            }
            at += static_cast<std::size_t>(sent);
        }
        ::shutdown(fds[1], SHUT_WR);
        char sink[4096];
        while (::recv(fds[1], sink, sizeof sink, 0) > 0) {
        }
        ::close(fds[1]);
    });
    auto socket = SocketIO::adopt(fds[0], "fuzz");
    std::weak_ptr<SocketIO> socketAlive = socket;
    expectingSSHErrors([&] {
        SSHConnectionOptions options("fuzz.invalid", 22, "fuzzer", {}, 10, std::nullopt, unusedKnownHosts());
        auto client = SSHClient::connect(std::move(socket), options, std::make_shared<TrustingVerifier>());
        client->disconnect();
    });
    peer.join();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!socketAlive.expired() || BackgroundTask::running() > 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::abort();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}
