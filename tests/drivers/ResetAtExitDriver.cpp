// A program that ends while its connection's socket is being reset: the peer (a listener of its own on
// loopback) resets the stream just as main returns, so the socket's reader meets ECONNRESET while the
// process is ending. A background task of the connection sleeps meanwhile, a job runs on the shared pool
// and the logger has events queued. The end of main must close, cancel and join all of them before any
// static goes; a thread that does not end makes the process fail, and so does any thread still there
// when the process begins to destroy its statics (a main that returned without ending them, say).
// Exits 0 when all is well.
//
// Usage: reset_at_exit_driver [ROUNDS]   (connections reset at once before the end, 1 by default)
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "SorvelBase/Concurrency/Offload.h"
#include "SorvelBase/Concurrency/ProcessThreads.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelSSH/Transport/BackgroundTask.h"
#include "SorvelSSH/Transport/SocketIO.h"
#include "tests/Support/OtherThreads.h"

namespace {

int listenOnLoopback(int& port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 16) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("listen");
        std::exit(2);
    }
    port = ntohs(address.sin_port);
    return fd;
}

// Registered first in main, so that it runs at exit before the destructors of the statics made before.
void checkNoThreadIsLeft()
{
    const auto left = sorvel::testing::otherThreads();
    if (!left.empty()) {
        std::fprintf(stderr, "threads still running as the statics go: %s\n", sorvel::testing::joined(left).c_str());
        std::fflush(nullptr);
        std::_Exit(1);
    }
}

// Closes the accepted end so that the other side gets a reset, not an orderly end.
void reset(int fd)
{
    linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(fd);
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    std::atexit(checkNoThreadIsLeft);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    int port = 0;
    const int listener = listenOnLoopback(port);
    std::vector<std::shared_ptr<sorvel::ssh::SocketIO>> sockets;
    std::vector<int> accepted;
    std::vector<sorvel::ssh::BackgroundTask> tasks;
    for (int i = 0; i < rounds; ++i) {
        auto socket = sorvel::ssh::SocketIO::connectTCP("127.0.0.1", port, 10);
        int server = ::accept(listener, nullptr, nullptr);
        if (server < 0) {
            std::perror("accept");
            return 2;
        }
        socket->start();
        // Something unread on the way, so that the reset comes while the reader has work.
        socket->send(sorvel::ssh::Bytes(4096, 0x5a));
        sockets.push_back(socket);
        accepted.push_back(server);
        tasks.push_back(sorvel::ssh::BackgroundTask::start(
            [] { sorvel::ssh::BackgroundTask::sleep(std::chrono::hours(1)); }));
    }
    sorvel::submitToPool([] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
    sorvel::Log::info(sorvel::LogCategory::app, "Ending while the connections are reset");
    for (int fd : accepted) {
        reset(fd);
    }
    ::close(listener);
    // The sockets are let go here: their threads hold them until they end.
    sockets.clear();
    tasks.clear();
    return sorvel::ProcessThreads::finish(0, true);
}
