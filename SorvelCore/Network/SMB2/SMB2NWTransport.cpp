/*
 * Opens a TCP connection to an SMB server, given by host or Bonjour service, and moves whole
 * frames over it under deadlines. The constructor pairs network devices with targets until one
 * connects. send and receiveFrame then use a non-blocking socket and, when it is not ready, sleep
 * in waitFor, which polls the socket together with the eventfd wake_. close and endWaitsBy write
 * to wake_, so another thread can end or shorten such a sleep. Received bytes gather in
 * readBuffer_, where readCursor_ marks how much has been handed out. A process-wide cache holds
 * resolved service addresses.
 */
#include "SorvelCore/Network/SMB2/SMB2NWTransport.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Concurrency/Locked.h"
#include "SorvelBase/Concurrency/ProcessThreads.h"
#include "SorvelCore/Network/SMB2/SMB2Error.h"
#include "SorvelCore/Network/SMB2/SMB2Reachability.h"

namespace sorvel::core {

namespace {

using Clock = SMB2NWTransport::Clock;

SMB2Error systemFailure(int error)
{
    return SMB2Error::connectionFailed(std::strerror(error));
}

int millisecondsUntil(Clock::time_point deadline)
{
    // Rounded up, so 0.3 ms left sleeps 1 ms instead of spinning on zero timeouts; a passed
    // deadline gives 0. Waits over 60,000 ms simply go round the loop in waitFor again.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The numeric host and port of a socket address; IPv6 link-local addresses keep their zone.
std::optional<SMB2NWTransport::HostPort> hostPortOf(const sockaddr_storage& address, socklen_t length)
{
    char host[NI_MAXHOST] = {};
    char service[NI_MAXSERV] = {};
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host, service,
                      sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        return std::nullopt;
    }
    std::string text = host;
    if (address.ss_family == AF_INET) {
        text = text.substr(0, text.find('%'));
    }
    return SMB2NWTransport::HostPort{text, static_cast<std::uint16_t>(std::atoi(service))};
}

} // namespace

// The state of one connection attempt, shared by the steps of the constructor.
struct SMB2NWTransport::Opening {
    SMB2NWTransport& transport;
    Clock::time_point deadline;
    std::optional<std::string> device;
    // Overwritten by each failed step; the constructor throws the last one when nothing connects.
    std::optional<SMB2Error> lastFailure;

    // Tries one numeric address; true when connected.
    bool attempt(const sockaddr* address, socklen_t length, int family)
    {
        // Non-blocking, so that connect returns at once and the wait for it obeys the deadline, a
        // cancellation and close.
        platform::UniqueFd fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP));
        if (!fd) {
            lastFailure = systemFailure(errno);
            return false;
        }
        // If the binding is refused the attempt ends, since an unbound socket could leave by
        // another interface.
        if (device && ::setsockopt(fd.get(), SOL_SOCKET, SO_BINDTODEVICE, device->c_str(),
                                   static_cast<socklen_t>(device->size())) != 0) {
            lastFailure = systemFailure(errno);
            return false;
        }
        const int on = 1;
        ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // Must come before connect, because waitFor polls transport.socket_. The failure returns
        // below reset it again.
        transport.socket_ = std::move(fd);
        if (::connect(transport.socket_.get(), address, length) != 0) {
            if (errno != EINPROGRESS) {
                lastFailure = systemFailure(errno);
                transport.socket_.reset();
                return false;
            }
            if (!transport.waitFor(POLLOUT, deadline)) {
                lastFailure = SMB2Error::connectionFailed("connect timeout");
                transport.socket_.reset();
                return false;
            }
            // Writable means only that connecting has ended, well or badly; SO_ERROR tells which,
            // for example ECONNREFUSED.
            int error = 0;
            socklen_t size = sizeof error;
            if (::getsockopt(transport.socket_.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
                lastFailure = systemFailure(error != 0 ? error : errno);
                transport.socket_.reset();
                return false;
            }
        }
        return true;
    }

    // Every address of a host name or numeric address, in the resolver's order, until one connects.
    bool attemptHost(const std::string& host, std::uint16_t port)
    {
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        hints.ai_flags = AI_NUMERICSERV;
        addrinfo* found = nullptr;
        const int status = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
        if (status != 0) {
            lastFailure = SMB2Error::connectionFailed(::gai_strerror(status));
            return false;
        }
        std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, &::freeaddrinfo);
        for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
            if (Clock::now() >= deadline) {
                lastFailure = SMB2Error::connectionFailed("connect timeout");
                return false;
            }
            if (attempt(entry->ai_addr, entry->ai_addrlen, entry->ai_family)) {
                return true;
            }
        }
        return false;
    }
};

// Either leaves a connected socket or throws. Any value of requiredInterfaceType limits the
// attempt to wired interfaces; without one the system's routing decides. All devices and targets
// share one deadline, so a slow first address leaves less time for the next.
SMB2NWTransport::SMB2NWTransport(const Endpoint& endpoint, double timeout,
                                 std::optional<InterfaceType> requiredInterfaceType, StopCheck stop)
    : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), stop_(std::move(stop))
{
    if (!wake_) {
        throw systemFailure(errno);
    }
    // The connection's own limit is whole seconds, at least one; the caller waits `timeout`.
    const double seconds = std::isfinite(timeout) ? std::min(timeout, std::max(1.0, std::ceil(timeout))) : 1.0;
    // A timeout of 2.5 stays 2.5, the smaller of 2.5 and 3; a negative one becomes 0, so the
    // deadline is reached at once; NaN or infinity has become 1.
    const auto wait = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::max(seconds, 0.0)));
    Opening opening{*this, Clock::now() + wait, std::nullopt, std::nullopt};

    std::vector<std::optional<std::string>> devices{std::nullopt};
    if (requiredInterfaceType) {
        devices.clear();
        for (auto& name : SMB2Reachability::wiredInterfaces(std::chrono::milliseconds(500))) {
            devices.emplace_back(std::move(name));
        }
        if (devices.empty()) {
            throw SMB2Error::connectionFailed("no wired interface");
        }
    }

    std::vector<HostPort> targets;
    if (const auto* hostPort = std::get_if<HostPort>(&endpoint)) {
        targets.push_back(*hostPort);
    } else {
        const auto& service = std::get<SMBMountInfo::BonjourService>(endpoint);
        targets = SMB2Reachability::serviceAddresses(service, std::chrono::duration_cast<std::chrono::milliseconds>(wait));
        if (targets.empty()) {
            // A cancellation takes precedence over the resolve failure, so a cancelled task is not
            // told that the service is missing.
            checkCancellation();
            throw SMB2Error::connectionFailed("service not resolved");
        }
    }

    for (const auto& device : devices) {
        opening.device = device;
        for (const auto& target : targets) {
            if (opening.attemptHost(target.host, target.port)) {
                // The end of main ends every wait of the connection (a wait-out's included), so that
                // nothing waits on a silent server past it.
                endOfMain_ = std::make_shared<EndOfMain>();
                endOfMain_->transport = this;
                ProcessThreads::onEnd(ProcessThreads::Stage::connections, endOfMain_,
                                      [weak = std::weak_ptr<EndOfMain>(endOfMain_)] {
                                          // The destructor clears end->transport under the same
                                          // lock, so this callback either finds null or finishes
                                          // close before the transport goes away.
                                          if (const auto end = weak.lock()) {
                                              const std::lock_guard guard(end->lock);
                                              if (end->transport != nullptr) {
                                                  end->transport->close();
                                              }
                                          }
                                      });
                return;
            }
        }
    }
    throw opening.lastFailure.value_or(SMB2Error::connectionFailed("connect timeout"));
}

SMB2NWTransport::~SMB2NWTransport()
{
    if (endOfMain_) {
        const std::lock_guard guard(endOfMain_->lock);
        endOfMain_->transport = nullptr;
    }
    close();
}

// Tries wired interfaces for at most wiredAttemptSeconds, then any route with the full timeout, so
// both together can take longer than timeout. The returned list names the interface choices tried,
// the last being the one that connected. Only an SMB2Error leads to the second attempt; a
// CancellationError goes straight to the caller.
SMB2NWTransport::Direct SMB2NWTransport::openDirect(const std::string& host, std::uint16_t port, double timeout,
                                                    const StopCheck& stop)
{
    if (port == 0) {
        throw SMB2Error::connectionFailed("Invalid port " + std::to_string(port));
    }
    const HostPort endpoint{host, port};
    try {
        return {std::make_unique<SMB2NWTransport>(endpoint, std::min(timeout, wiredAttemptSeconds),
                                                  InterfaceType::wiredEthernet, stop),
                {InterfaceType::wiredEthernet}};
    } catch (const SMB2Error&) {
        // The wired attempt's error is dropped: the second attempt speaks for both.
    }
    return {std::make_unique<SMB2NWTransport>(endpoint, timeout, std::nullopt, stop),
            {InterfaceType::wiredEthernet, std::nullopt}};
}

// Refuses link-local addresses, which are of use only together with the interface they belong to.
// The test runs on a lowercased copy, so the prefix FE80: is caught too, while an accepted host is
// returned as given.
std::optional<std::string> SMB2NWTransport::directHost(const std::string& resolved)
{
    const std::string lower = lowered(resolved);
    if (lower.find('%') != std::string::npos || lower.starts_with("fe80:") || lower.starts_with("169.254.")) {
        return std::nullopt;
    }
    return resolved;
}

// Finds the numeric host by connecting to the service and asking the socket for its peer; the
// connection serves only that and closes again. A failed connection and a cancellation both give
// nullopt. A link-local result is not cached, so the next call resolves anew.
std::optional<std::string> SMB2NWTransport::resolve(const SMBMountInfo::BonjourService& service)
{
    const std::string key = SMBResolvedEndpointCache::key(service);
    if (const auto cached = SMBResolvedEndpointCache::lookup(key)) {
        return cached->host;
    }
    std::optional<HostPort> reached;
    try {
        const SMB2NWTransport transport(service, std::chrono::duration<double>(resolveTimeout).count(), std::nullopt);
        reached = transport.resolvedHostPort();
    } catch (const SMB2Error&) {
        return std::nullopt;
    } catch (const CancellationError&) {
        return std::nullopt;
    }
    if (!reached) {
        return std::nullopt;
    }
    auto host = directHost(reached->host);
    if (host) {
        SMBResolvedEndpointCache::store(key, {*host, reached->port});
    }
    return host;
}

std::optional<SMB2NWTransport::HostPort> SMB2NWTransport::resolvedHostPort() const
{
    if (!socket_) {
        return std::nullopt;
    }
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(socket_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return std::nullopt;
    }
    return hostPortOf(address, length);
}

// True when the socket is ready, and also on an error or hang-up, so that the caller's next socket
// call picks up the reason. False once the deadline, or an earlier end set by endWaitsBy, has
// passed. Throws when cancelled, stopped or closed.
bool SMB2NWTransport::waitFor(short events, Clock::time_point deadline)
{
    // A cancellation of the calling task wakes the wait; the connection stays as it is.
    CancellationHandler onCancel([this] { wake(); });
    for (;;) {
        checkOpen();
        pollfd fds[2] = {{socket_.get(), events, 0}, {wake_.get(), POLLIN, 0}};
        const Clock::time_point until =
            std::min(deadline, Clock::time_point(Clock::duration(waitsEndBy_.load())));
        int timeoutMs = millisecondsUntil(until);
        // No wake-up announces that stop_ has turned true, so the sleep is cut into slices and
        // checkOpen asks it after each.
        if (stop_) {
            timeoutMs = std::min(timeoutMs, static_cast<int>(stopCheckInterval.count()));
        }
        const int ready = ::poll(fds, 2, timeoutMs);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw systemFailure(errno);
        }
        // A close shuts the socket before it writes the wake-up, so the socket may be the one that
        // woke the poll: the open check tells a cancelled or closed transport from a peer's end.
        checkOpen();
        if (fds[0].revents != 0) {
            return true;
        }
        if (fds[1].revents != 0) {
            // Meant for a wait that has ended (a cancellation this wait is outside of): used up.
            std::uint64_t count = 0;
            // Reading resets the eventfd's counter; otherwise every later poll would return at
            // once. The next round works out until afresh, which is how endWaitsBy reaches a wait
            // already under way.
            [[maybe_unused]] const auto read = ::read(wake_.get(), &count, sizeof count);
        }
        if (Clock::now() >= until) {
            return false;
        }
    }
}

void SMB2NWTransport::endWaitsBy(Clock::time_point end)
{
    Clock::rep current = waitsEndBy_.load();
    const Clock::rep wanted = end.time_since_epoch().count();
    // The end can only move forward in time towards now: a later one changes nothing. A failed
    // exchange reloads current, so an earlier end set meanwhile by another thread stands.
    while (wanted < current && !waitsEndBy_.compare_exchange_weak(current, wanted)) {
    }
    wake();
}

void SMB2NWTransport::checkOpen() const
{
    // A cancelled task closed the transport itself; it learns of its cancellation, not of the close.
    if (isTaskCancelled() || (stop_ && stop_())) {
        throw CancellationError();
    }
    if (closed_.load()) {
        throw SMB2Error::connectionFailed("closed");
    }
}

void SMB2NWTransport::send(SMB2View data, Clock::time_point deadline)
{
    checkOpen();
    std::size_t sent = 0;
    // One call may take only part of the data; the rest follows once the socket has room. After a
    // timeout some of it may already have gone out.
    while (sent < data.size()) {
        // MSG_NOSIGNAL makes a broken connection an EPIPE error instead of a SIGPIPE, which by
        // default ends the process.
        const ssize_t n = ::send(socket_.get(), data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            throw systemFailure(errno);
        }
        if (!waitFor(POLLOUT, deadline)) {
            throw SMB2Error::connectionFailed("send timeout");
        }
    }
}

// Reads the 4-byte NBSS header, then the message it announces: 00 00 01 2C means 300 bytes. The
// length is checked before the body is read, because an SMB2 header alone takes 64 bytes and
// maxFrameBytes bounds what a peer can make the client hold.
SMB2Bytes SMB2NWTransport::receiveFrame(Clock::time_point deadline)
{
    const SMB2Bytes header = receiveExact(4, deadline);
    const std::uint32_t length = SMB2Reader(header).readBE24(1);
    if (length < 64 || length > maxFrameBytes) {
        throw SMB2Error::protocolError("Invalid NBSS frame length: " + std::to_string(length));
    }
    return receiveExact(length, deadline);
}

SMB2Bytes SMB2NWTransport::receiveExact(std::size_t count, Clock::time_point deadline)
{
    while (bufferedBytes() < count) {
        // With 1000 bytes held and readCursor_ at 600, a request for 500 drops the 600 used bytes
        // and asks for 100 more. Waiting until half is used keeps an erase from moving more bytes
        // than it frees.
        if (readCursor_ > 0 && readCursor_ >= readBuffer_.size() / 2) {
            readBuffer_.erase(readBuffer_.begin(), readBuffer_.begin() + static_cast<std::ptrdiff_t>(readCursor_));
            readCursor_ = 0;
        }
        receiveChunk(std::max<std::size_t>(1, count - bufferedBytes()), deadline);
    }
    const auto first = readBuffer_.begin() + static_cast<std::ptrdiff_t>(readCursor_);
    SMB2Bytes out(first, first + static_cast<std::ptrdiff_t>(count));
    readCursor_ += count;
    if (readCursor_ == readBuffer_.size()) {
        readBuffer_.clear();
        readCursor_ = 0;
    }
    return out;
}

void SMB2NWTransport::receiveChunk(std::size_t minBytes, Clock::time_point deadline)
{
    checkOpen();
    // Asking for more than needed lets one recv bring in a header and what follows it. Fewer than
    // minBytes may arrive, which is why receiveExact loops.
    const std::size_t ask = std::max(receiveChunkBytes, minBytes);
    const std::size_t held = readBuffer_.size();
    for (;;) {
        readBuffer_.resize(held + ask);
        const ssize_t n = ::recv(socket_.get(), readBuffer_.data() + held, ask, MSG_DONTWAIT);
        const int error = errno;
        // On an error n is -1 and the buffer shrinks back to held, so no filler bytes are left to
        // be taken for data.
        readBuffer_.resize(held + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        if (n > 0) {
            return;
        }
        if (n == 0) {
            // A local close also makes recv return 0; checkOpen throws first in that case, so
            // peerEnded_ records only an end made by the peer.
            checkOpen();
            peerEnded_ = true;
            throw SMB2Error::connectionFailed("EOF");
        }
        if (error == EINTR) {
            continue;
        }
        if (error != EAGAIN && error != EWOULDBLOCK) {
            peerEnded_ = peerEnded_ || error == ECONNRESET;
            throw systemFailure(error);
        }
        if (!waitFor(POLLIN, deadline)) {
            throw SMB2Error::connectionFailed("receive timeout");
        }
    }
}

// Ends the sending side, then reads and discards until the peer ends the stream or the deadline
// passes. True only when the peer's end or a reset was seen, now or earlier.
bool SMB2NWTransport::awaitPeerEnd(Clock::time_point deadline)
{
    if (peerEnded_ || closed_.load() || !socket_) {
        return peerEnded_;
    }
    withoutCancellation([&] {
        // Set aside while draining and put back afterwards, so that a stop request cannot cut the
        // drain short with a CancellationError, which the catch below does not take.
        const StopCheck stop = std::exchange(stop_, {});
        ::shutdown(socket_.get(), SHUT_WR);
        try {
            for (;;) {
                readBuffer_.clear();
                readCursor_ = 0;
                receiveChunk(1, deadline);
            }
        } catch (const SMB2Error&) {
            // The end of the stream, a reset, or the deadline.
        }
        readBuffer_.clear();
        readCursor_ = 0;
        stop_ = stop;
    });
    return peerEnded_;
}

void SMB2NWTransport::wake()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_.get(), &one, sizeof one);
}

// closed_ is set before the shutdown, so a thread woken by it reports a closed transport, not the
// peer's EOF. The descriptor stays open here, so a poll in another thread cannot meet a reused
// number.
void SMB2NWTransport::shutDown()
{
    closed_.store(true);
    if (socket_) {
        ::shutdown(socket_.get(), SHUT_RDWR);
    }
    wake();
}

void SMB2NWTransport::close()
{
    // Only the first call shuts down; later ones, the destructor's included, do nothing more.
    if (!closed_.exchange(true)) {
        shutDown();
    }
}

} // namespace sorvel::core

namespace sorvel::core::SMBResolvedEndpointCache {

namespace {

// One map for the process, created on first use. Entries have no expiry: they stay until store
// replaces them or remove takes them out.
Locked<std::map<std::string, Endpoint>>& cache()
{
    static Locked<std::map<std::string, Endpoint>> entries;
    return entries;
}

} // namespace

std::string key(const SMBMountInfo::BonjourService& service)
{
    return service.name + "|" + service.type + "|" + service.domain;
}

std::optional<Endpoint> lookup(const std::string& key)
{
    // Returns a copy, because a reference into the map would lose its protection when the lock is
    // released.
    return cache().withLock([&](auto& entries) -> std::optional<Endpoint> {
        auto found = entries.find(key);
        return found != entries.end() ? std::optional<Endpoint>(found->second) : std::nullopt;
    });
}

void store(const std::string& key, Endpoint endpoint)
{
    cache().withLock([&](auto& entries) { entries[key] = std::move(endpoint); });
}

void remove(const std::string& key)
{
    // An unknown key is no error; after a removal the next resolve of that service connects again.
    cache().withLock([&](auto& entries) { entries.erase(key); });
}

} // namespace sorvel::core::SMBResolvedEndpointCache
