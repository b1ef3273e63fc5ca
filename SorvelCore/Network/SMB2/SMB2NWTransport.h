// The SMB2 client's byte pipe: one TCP connection (no-delay, writes without SIGPIPE) with blocking,
// time-bounded sends and receives and NetBIOS session service framing (RFC 1002) on the read side,
// plus the choices of how to reach a server: a direct host-and-port connection that tries a wired
// interface first, the filter that keeps link-local addresses out of direct connections, the
// connection to a share's DNS-SD service (resolved through Avahi), and the process-wide cache of
// such resolutions that the session set-up, the network links and the mounter share.
//
// One caller at a time drives a transport. `close()` may come from any thread. A cancellation of the
// calling task wakes its wait at once and a wait given a stop check ends within `stopCheckInterval` of
// its turning true, both with CancellationError, while the connection stays open: what the server
// still owes can then be waited for outside the cancellation.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "SorvelCore/Network/SMB2/SMB2Codec.h"
#include "SorvelCore/Network/SMBMountInfo.h"
#include "SorvelPlatform/Copy/UniqueFd.h"

namespace sorvel::core {

class SMB2NWTransport {
public:
    using Clock = std::chrono::steady_clock;

    // A send or a receive that makes no end within this is a lost connection ("send timeout",
    // "receive timeout"), so a silent server cannot hold its caller for ever.
    static constexpr std::chrono::milliseconds ioTimeout{30'000};
    // No reply the client asks for comes near this; a longer frame is refused before it is read.
    static constexpr std::size_t maxFrameBytes = 1'048'576;
    // Receives ask for at least this much at a time.
    static constexpr std::size_t receiveChunkBytes = 65'536;
    // The wired-first attempt of openDirect waits at most this.
    static constexpr double wiredAttemptSeconds = 1.0;
    // How long a resolution waits for the daemon and for the connection that proves the address.
    static constexpr std::chrono::milliseconds resolveTimeout{3000};

    // How often a wait asks its stop check.
    static constexpr std::chrono::milliseconds stopCheckInterval{20};

    enum class InterfaceType { wiredEthernet };
    // Asked by every wait while it lasts: true ends it with CancellationError (a copy's Cancel, which
    // is a flag polled rather than a task's cancellation).
    using StopCheck = std::function<bool()>;

    struct HostPort {
        std::string host;
        std::uint16_t port = 0;
        bool operator==(const HostPort&) const = default;
    };
    // Where to connect: a host name or numeric address with a port, or a DNS-SD service (resolved
    // through the system's daemon, then connected to).
    using Endpoint = std::variant<HostPort, SMBMountInfo::BonjourService>;

    // Returns once connected within `timeout` seconds (at least one whole second for the connection
    // itself, the caller's wait being `timeout`). With a required interface type the socket is bound
    // to such an interface; with none up, it fails at once. Throws connectionFailed ("connect
    // timeout", the system's text of the failure) or CancellationError. `stop` holds for the
    // connection's waits and every later one until setStopCheck changes it.
    SMB2NWTransport(const Endpoint& endpoint, double timeout, std::optional<InterfaceType> requiredInterfaceType,
                    StopCheck stop = {});
    ~SMB2NWTransport();
    SMB2NWTransport(const SMB2NWTransport&) = delete;
    SMB2NWTransport& operator=(const SMB2NWTransport&) = delete;

    struct Direct {
        std::unique_ptr<SMB2NWTransport> transport;
        // The required interface types tried, in order; none stands for any interface.
        std::vector<std::optional<InterfaceType>> attempts;
    };
    // A wired interface first for at most min(timeout, 1 s), then any interface for the full
    // timeout; the second attempt's error is thrown. Port 0 throws connectionFailed("Invalid port 0")
    // without any network activity.
    static Direct openDirect(const std::string& host, std::uint16_t port, double timeout, const StopCheck& stop = {});
    // The stop check of the waits from now on; none for waits that only their bounds end.
    void setStopCheck(StopCheck stop) { stop_ = std::move(stop); }
    const StopCheck& stopCheck() const { return stop_; }

    // The host unchanged, or none when it must not be used for a direct connection: an IPv6 zone ("%"),
    // an IPv6 link-local address ("fe80:") or an IPv4 link-local one ("169.254."), in any letter case.
    static std::optional<std::string> directHost(const std::string& resolved);

    // The numeric address of the service's server: from the cache when it holds the service, else
    // the address a connection to the service reached within resolveTimeout, cached when directHost
    // accepts it. Never a link-local address; none for every failure, cancellation included.
    // Blocking.
    static std::optional<std::string> resolve(const SMBMountInfo::BonjourService& service);

    // The numeric address and port the connection reached: IPv4 without a zone, IPv6 with its zone.
    std::optional<HostPort> resolvedHostPort() const;

    // Sends one complete framed message or compound. Throws connectionFailed ("closed", "send
    // timeout", the system's text) or CancellationError.
    void send(SMB2View data, Clock::time_point deadline);
    void send(SMB2View data) { send(data, Clock::now() + ioTimeout); }
    // The payload of the next NBSS frame, without its 4-byte header; byte 0, the message type, is
    // not examined. Throws protocolError("Invalid NBSS frame length: N") for fewer than 64 or more
    // than maxFrameBytes bytes, connectionFailed ("EOF", "closed", "receive timeout", the system's
    // text) or CancellationError.
    SMB2Bytes receiveFrame(Clock::time_point deadline);
    SMB2Bytes receiveFrame() { return receiveFrame(Clock::now() + ioTimeout); }
    // Exactly `count` bytes.
    SMB2Bytes receiveExact(std::size_t count, Clock::time_point deadline);

    // Sets the closed flag and shuts the socket down; later sends and receives throw
    // connectionFailed("closed") without touching it. Any number of times, from any thread.
    void close();
    bool isClosed() const { return closed_.load(); }
    // The server ended the connection (end of stream, or a reset): nothing it received can still run.
    bool peerEnded() const { return peerEnded_; }
    // Ends this side of the connection and reads (and drops) what comes until the server ends its side
    // too or `deadline` passes; true when it did. Neither a cancellation nor the stop check ends it.
    bool awaitPeerEnd(Clock::time_point deadline);
    // From any thread: the wait under way and every later one end by `end` at the latest, as a wait
    // ends at its own deadline (a receive with "receive timeout"); a later call can only bring it nearer.
    void endWaitsBy(Clock::time_point end);
    // Bytes received and not yet consumed.
    std::size_t bufferedBytes() const { return readBuffer_.size() - readCursor_; }

private:
    struct Opening;
    // What the end of main closes: the transport for as long as it lives.
    struct EndOfMain {
        std::mutex lock;
        SMB2NWTransport* transport = nullptr;
    };

    // One receive of at least 1 and at most max(receiveChunkBytes, minBytes) bytes onto the buffer.
    void receiveChunk(std::size_t minBytes, Clock::time_point deadline);
    // Waits until the socket is ready for `events`; false when the deadline passed. Throws on
    // cancellation or a close from elsewhere.
    bool waitFor(short events, Clock::time_point deadline);
    // CancellationError when the calling task is cancelled, connectionFailed("closed") once closed.
    void checkOpen() const;
    void shutDown();
    void wake();

    platform::UniqueFd socket_;
    platform::UniqueFd wake_; // an eventfd that close() and cancellation signal
    SMB2Bytes readBuffer_;
    std::size_t readCursor_ = 0;
    std::atomic<bool> closed_{false};
    bool peerEnded_ = false;
    StopCheck stop_;
    // The latest end of any wait (endWaitsBy), as the clock's count.
    std::atomic<Clock::rep> waitsEndBy_{Clock::time_point::max().time_since_epoch().count()};
    std::shared_ptr<EndOfMain> endOfMain_;
};

// The resolved endpoints of DNS-SD services, for the process's life; never written anywhere. Only
// addresses that directHost accepts are stored.
namespace SMBResolvedEndpointCache {

using Endpoint = SMB2NWTransport::HostPort;

// name "|" type "|" domain.
std::string key(const SMBMountInfo::BonjourService& service);
std::optional<Endpoint> lookup(const std::string& key);
void store(const std::string& key, Endpoint endpoint);
void remove(const std::string& key);

} // namespace SMBResolvedEndpointCache

} // namespace sorvel::core
