/*
 * Runs an SSH server for one connection: the constructor listens and starts a thread, which
 * accepts a single client and hands its socket to the script. Whatever the script throws is kept
 * as text in failure_, which finish() reads only after joining the thread, so it needs no lock.
 */
#include "tests/SorvelSSH/FakeSSHServer.h"

#include <stdexcept>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sorvel::ssh::test {

FakeSSHServer::FakeSSHServer(Script script) : script_(std::move(script))
{
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the kernel picks a free one and getsockname reads it back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("fake server: cannot listen");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
        try {
            pollfd p{listener_, POLLIN, 0};
            // accept4 has no time limit of its own, so this poll bounds the wait for a client.
            if (::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(FakeSSHSession::patience).count())) != 1 || (p.revents & POLLIN) == 0) {
                throw std::runtime_error("fake server: no client came");
            }
            int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                throw std::runtime_error("fake server: accept failed");
            }
            FakeSSHSession session(fd, hostKey_);
            script_(session);
        } catch (const std::exception& error) {
            failure_ = error.what();
        }
    });
}

FakeSSHServer::~FakeSSHServer()
{
    ::shutdown(listener_, SHUT_RDWR);
    // A test that ended early (a failed assertion, an exception) still reports what the script saw.
    finish();
    ::close(listener_);
}

void FakeSSHServer::finish()
{
    // Joinable only once, so the destructor may call this again after a test did; finished_ keeps
    // a failure from being reported twice.
    if (thread_.joinable()) {
        thread_.join();
    }
    if (!finished_ && !failure_.empty()) {
        ADD_FAILURE() << failure_;
    }
    finished_ = true;
}

} // namespace sorvel::ssh::test
