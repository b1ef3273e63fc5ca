/*
 * Turns a host and port into candidate addresses, then races non-blocking connects over them and
 * keeps the first that succeeds. The list from `resolve` goes to `connectFirst`, which tries it in
 * order, starting a further address while earlier ones are still under way. One thread does it
 * all, with `poll` as the only wait inside the race. The winning socket is switched back to
 * blocking mode before it is returned, and the caller then owns it.
 */
#include "SorvelSSH/Transport/TCPConnect.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <unistd.h>

#include "SorvelBase/Errors/ErrorIdentity.h"
#include "SorvelSSH/Errors/SSHError.h"

namespace sorvel::ssh::TCPConnect {

namespace {

struct Attempt {
    int fd;
    // Points into the caller's address list, which must stay unchanged while the race runs.
    const Address* address;
};

void closeAll(std::vector<Attempt>& attempts)
{
    for (auto& attempt : attempts) {
        ::close(attempt.fd);
    }
    attempts.clear();
}

// Rounds up so that `poll` does not wake just short of the moment and spin: 0.3 ms left gives 1,
// 250.2 ms gives 251. A moment already past also gives 1, since a negative time-out would make
// `poll` wait for ever.
int millisecondsUntil(Clock::time_point when)
{
    auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 1, INT_MAX));
}

Connected finish(int fd, const Address& address)
{
    int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return {fd, address};
}

} // namespace

// Blocks in the system resolver, with no time limit of its own. The resolver's order is kept, and
// `connectFirst` tries addresses in that order.
std::vector<Address> resolve(const std::string& host, int port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* list = nullptr;
    std::string service = std::to_string(port);
    int status = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    // For EAI_SYSTEM the real cause is in errno; the other codes have their own texts.
    if (status != 0) {
        throw SSHError::hostNotFound(status == EAI_SYSTEM ? POSIXText::message(errno) : ::gai_strerror(status));
    }
    std::vector<Address> addresses;
    for (addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_addrlen > sizeof(sockaddr_storage)) {
            continue;
        }
        Address address;
        std::memcpy(&address.storage, entry->ai_addr, entry->ai_addrlen);
        address.length = entry->ai_addrlen;
        address.family = entry->ai_family;
        address.socketType = entry->ai_socktype;
        address.protocol = entry->ai_protocol;
        addresses.push_back(address);
    }
    ::freeaddrinfo(list);
    return addresses;
}

Connected connectFirst(const std::vector<Address>& addresses, Clock::time_point deadline,
                       std::chrono::milliseconds delay)
{
    std::vector<Attempt> pending;
    std::optional<SSHError> lastError;
    std::size_t next = 0;
    auto nextStart = Clock::now();
    for (;;) {
        auto now = Clock::now();
        // Checked on every pass before anything else, so a passed deadline reports a time-out even
        // when an earlier address failed with a more specific error.
        if (now >= deadline) {
            closeAll(pending);
            throw SSHError::timeout();
        }
        // Start the next address when its turn has come or nothing else is under way.
        if (next < addresses.size() && (pending.empty() || now >= nextStart)) {
            const Address& address = addresses[next++];
            // Non-blocking, so that `connect` returns at once and several attempts can run side by
            // side.
            int fd = ::socket(address.family, address.socketType | SOCK_CLOEXEC | SOCK_NONBLOCK, address.protocol);
            if (fd < 0) {
                lastError = SSHError::connectionFailed(POSIXText::message(errno));
                continue;
            }
            int result;
            do {
                result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.length);
            } while (result != 0 && errno == EINTR);
            if (result == 0) {
                closeAll(pending);
                return finish(fd, address);
            }
            if (errno != EINPROGRESS) {
                lastError = SSHError::unreachable(errno, POSIXText::message(errno));
                ::close(fd);
                // `nextStart` stays as it was, so the next address follows without a delay.
                continue;
            }
            pending.push_back({fd, &address});
            // With a delay of 250 ms, a second address starts at 250 ms if the first is still
            // silent, but at 40 ms if the first is refused then.
            nextStart = now + delay;
            continue;
        }
        if (pending.empty()) {
            // Every address has failed, and the last failure is reported. An empty list leaves no
            // failure to report and ends as a time-out.
            throw lastError.value_or(SSHError::timeout());
        }
        // Once no address is left to start, `nextStart` no longer counts; a past value would wake
        // `poll` every millisecond.
        auto wakeAt = next < addresses.size() ? std::min(nextStart, deadline) : deadline;
        std::vector<pollfd> polls;
        for (const auto& attempt : pending) {
            polls.push_back({attempt.fd, POLLOUT, 0});
        }
        int ready = ::poll(polls.data(), polls.size(), millisecondsUntil(wakeAt));
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            lastError = SSHError::unreachable(errno, POSIXText::message(errno));
            closeAll(pending);
            continue;
        }
        std::vector<Attempt> still;
        for (std::size_t i = 0; i < polls.size(); ++i) {
            // No result yet. When `poll` merely timed out this holds for every attempt, and all
            // are carried over.
            if (polls[i].revents == 0) {
                still.push_back(pending[i]);
                continue;
            }
            int error = 0;
            socklen_t length = sizeof error;
            // A socket turns writable on failure as well as on success; SO_ERROR tells which.
            if (::getsockopt(pending[i].fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
                error = errno;
            }
            if (error == 0) {
                for (std::size_t j = 0; j < pending.size(); ++j) {
                    if (j != i) {
                        ::close(pending[j].fd);
                    }
                }
                return finish(pending[i].fd, *pending[i].address);
            }
            lastError = SSHError::unreachable(error, POSIXText::message(error));
            ::close(pending[i].fd);
            // A refusal hands its turn to the next address at once.
            nextStart = Clock::now();
        }
        pending = std::move(still);
    }
}

std::string numericHost(const Address& address)
{
    char host[1025] = {0};
    // NI_NUMERICHOST formats the address without a reverse name lookup. A failure gives an empty
    // string, not an exception.
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&address.storage), address.length, host, sizeof host,
                      nullptr, 0, NI_NUMERICHOST) != 0) {
        return {};
    }
    return host;
}

} // namespace sorvel::ssh::TCPConnect
