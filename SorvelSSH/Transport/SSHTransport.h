// The transport layer of one connection: the socket, the packet codec, the identification exchange,
// the reading of inbound packets on the socket's reader thread, which opens them and hands each to the
// layer its message number belongs to, and the sealing of outbound packets. A part of SSHClient,
// guarded by the connection's lock like every other; the functions that take the lock themselves say
// so.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "SorvelSSH/Errors/SSHError.h"
#include "SorvelSSH/Transport/PacketCodec.h"
#include "SorvelSSH/Wire/Bytes.h"

namespace sorvel::ssh {

class SocketIO;
class SSHClient;

class SSHTransport {
public:
    SSHTransport(SSHClient& client, std::shared_ptr<SocketIO> socket);
    SSHTransport(const SSHTransport&) = delete;
    SSHTransport& operator=(const SSHTransport&) = delete;

    const std::shared_ptr<SocketIO>& socket() const { return socket_; }
    PacketCodec& codec() { return codec_; }
    const PacketCodec& codec() const { return codec_; }
    const std::string& serverIdentification() const { return serverIdentification_; }
    // The server's "server-sig-algs" extension, when it sent one.
    const std::optional<std::vector<std::string>>& serverSigAlgs() const { return serverSigAlgs_; }

    // Reads lines until the server's identification line and keeps it; the bytes after it stay in the
    // codec's buffer. Takes the lock itself; throws the connection's error once it has ended.
    void readIdentification();
    // Starts reading packets: the bytes already buffered are opened first, on a background task, then
    // the socket's reader thread opens each chunk as it arrives.
    void startReader();
    // Seals one packet and queues it on the socket, past the outbound gate.
    void writePacket(ByteView message, ByteView body = {});
    // Queues a DISCONNECT with the reason code and description; a failed socket is ignored.
    void sendDisconnect(std::uint32_t reason, const std::string& description) noexcept;

private:
    using Lock = std::unique_lock<std::mutex>;

    static void beginReading(const std::weak_ptr<SSHClient>& weak, const std::weak_ptr<SocketIO>& socket);
    // Ends the connection with the error that ended its stream, unless it has ended already.
    static void endConnection(SSHClient& client, const SSHError& error) noexcept;
    bool ingest(ByteView chunk);
    void failPacketLoop(std::exception_ptr error);
    // Channel data is taken as it was opened; any other packet is dispatched as a payload of its own.
    void handleOpened(Lock& lock, OpenedInPlace& packet);
    // By message number; channel data may take the payload over, leaving it empty.
    void dispatch(Lock& lock, Bytes& payload, std::uint32_t seq);
    void handleUnimplemented(const Bytes& payload);
    void handleDebug(const Bytes& payload);
    void handleDisconnect(const Bytes& payload);
    void handleExtInfo(const Bytes& payload);
    void replyUnimplemented(std::uint8_t type, std::uint32_t seq);

    SSHClient& client_;
    const std::shared_ptr<SocketIO> socket_;
    PacketCodec codec_;
    std::string serverIdentification_;
    std::optional<std::vector<std::string>> serverSigAlgs_;
};

} // namespace sorvel::ssh
