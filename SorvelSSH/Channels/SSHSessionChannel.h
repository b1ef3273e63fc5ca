// The handle on one "session" channel of a connection, handed out by `SSHClient::openSubsystem` and
// `openExec`. It holds no channel state: every call goes to the connection with the channel's id. The
// handle keeps its connection alive, and a handle let go without `close()` closes its channel.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "SorvelBase/Providers/SSHChannels.h"
#include "SorvelSSH/Wire/Bytes.h"

namespace sorvel::ssh {

class SSHClient;

class SSHSessionChannel final : public SSHExecChannel {
public:
    SSHSessionChannel(std::shared_ptr<SSHClient> client, std::uint32_t id, std::string kind);
    ~SSHSessionChannel() override;
    SSHSessionChannel(const SSHSessionChannel&) = delete;
    SSHSessionChannel& operator=(const SSHSessionChannel&) = delete;

    const std::shared_ptr<SSHClient>& client() const { return client_; }
    std::uint32_t id() const { return id_; }
    // "subsystem:" and the subsystem's name, or "exec".
    const std::string& kind() const { return kind_; }

    // The next chunk of standard output, or nothing at its end. Queued data comes before the end or the
    // connection's error. One reader at a time; waits do not end on cancellation, only through the
    // server, a close of the channel or the end of the connection.
    std::optional<Bytes> read() override;
    // Once per channel, before any `read()`; what arrived already goes first, on this thread.
    bool deliverTo(Consumer consumer) override;
    // Returns once every byte was handed to the transport, within the server's window.
    void write(const Bytes& data) override;
    void write(ByteView data);
    // Ends the standard input after the writes already queued; asking twice does nothing.
    void sendEOF() override;
    void close() noexcept override;
    std::optional<Bytes> readStderr() override;
    std::int32_t exitStatus() override;
    // Standard-error bytes dropped because nobody read them (beyond 1 MiB kept).
    std::uint64_t stderrBytesDropped() const;

private:
    std::shared_ptr<SSHClient> client_;
    std::uint32_t id_;
    std::string kind_;
};

} // namespace sorvel::ssh
