// The channels the SSH transport offers to the SFTP client and the tar-pipe upload. Operations block and
// may throw; a channel holds at most one waiting reader of each of its streams at a time.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "SorvelBase/Model/Bytes.h"

namespace sorvel {

class SSHDataChannel {
public:
    virtual ~SSHDataChannel() = default;
    // The next chunk of standard data in arrival order. When nothing is left: throws if the connection
    // failed, else none after end-of-data or a close on either side; otherwise waits for data.
    virtual std::optional<Bytes> read() = 0;
    // Where standard data goes instead of `read()`, for a channel that can hand it over on the thread
    // that receives it: `data` gets every chunk in arrival order (a view valid for the call only), then
    // `end` once, with the connection's failure or none. Calls come one at a time and never while the
    // connection is locked, so they may write. False, with nothing changed, where the channel cannot.
    struct Consumer {
        std::function<void(std::span<const std::uint8_t> chunk)> data;
        std::function<void(std::exception_ptr failure)> end;
    };
    virtual bool deliverTo(Consumer) { return false; }
    virtual void write(const Bytes& data) = 0;
    virtual void sendEOF() = 0;
    virtual void close() noexcept = 0;
};

class SSHExecChannel : public SSHDataChannel {
public:
    // Like read(), for the standard-error stream.
    virtual std::optional<Bytes> readStderr() = 0;
    // Waits for the remote command's exit status; throws when a signal ended the command or the channel
    // closed without a status.
    virtual std::int32_t exitStatus() = 0;
};

class SSHChannelOpening {
public:
    virtual ~SSHChannelOpening() = default;
    // A session channel running the named subsystem ("sftp").
    virtual std::shared_ptr<SSHDataChannel> openSubsystem(const std::string& name) = 0;
    // A session channel running the command line on the server.
    virtual std::shared_ptr<SSHExecChannel> openExec(const std::string& command) = 0;
};

} // namespace sorvel
