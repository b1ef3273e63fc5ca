// The transport layer: the identification exchange, the sealing of outbound packets and the inbound
// packet loop, where the socket's reader thread hands over each chunk it reads, and every complete
// packet of the chunk is opened in one visit under the connection's lock and dispatched by message
// number.
#include "SorvelSSH/Transport/SSHTransport.h"

#include <string>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelSSH/Transport/SSHClient.h"
#include "SorvelSSH/Transport/SocketIO.h"
#include "SorvelSSH/Wire/Joined.h"
#include "SorvelSSH/Wire/LogText.h"
#include "SorvelSSH/Wire/SSHReader.h"
#include "SorvelSSH/Wire/SSHWriter.h"

namespace sorvel::ssh {

namespace {

// Entries of an EXT_INFO that are read; the rest are not.
constexpr std::uint32_t maxExtensions = 64;

LogParams with(const LogParams& base, std::initializer_list<std::pair<const std::string, std::string>> extra)
{
    LogParams params = base;
    for (const auto& [key, value] : extra) {
        params[key] = value;
    }
    return params;
}

} // namespace

SSHTransport::SSHTransport(SSHClient& client, std::shared_ptr<SocketIO> socket)
    : client_(client), socket_(std::move(socket))
{
}

// Must finish before startReader(): it pulls chunks through receive(), and once deliverTo() has
// run they no longer reach that queue. The lock is held around the buffer but not during
// receive(), which may block.
void SSHTransport::readIdentification()
{
    int linesBefore = 0;
    for (;;) {
        std::optional<std::string> line;
        {
            Lock lock(client_.mutex_);
            if (client_.closedError_) {
                throw *client_.closedError_;
            }
            auto newline = codec_.buffer.firstNewline();
            if (newline) {
                // Takes the line with its LF, then strips an optional CR: "SSH-2.0-x" followed by
                // CR LF is 11 bytes and leaves 9.
                Bytes raw = codec_.buffer.take(*newline + 1);
                raw.pop_back();
                if (!raw.empty() && raw.back() == '\r') {
                    raw.pop_back();
                }
                line = decodeUTF8Lossy(raw);
            } else if (codec_.buffer.unreadCount() > SSHClient::maxIdentificationBytes) {
                throw SSHError::protocolError("identification line too long");
            }
        }
        if (!line) {
            std::optional<Bytes> chunk;
            try {
                chunk = socket_->receive();
            } catch (const CancellationError&) {
                throw;
            } catch (const std::exception& error) {
                // terminate() closes the socket, so a failure here may be only a consequence; the
                // error that ended the connection is the one to report.
                if (auto closed = client_.closedError()) {
                    throw *closed;
                }
                if (auto ssh = dynamic_cast<const SSHError*>(&error)) {
                    throw *ssh;
                }
                throw SSHError::disconnected(error.what());
            }
            Lock lock(client_.mutex_);
            // Tested again because the connection may have ended during receive(). That can also
            // give no chunk, and without this test the real cause would be lost to the message
            // below.
            if (client_.closedError_) {
                throw *client_.closedError_;
            }
            if (!chunk) {
                throw SSHError::disconnected("connection closed before identification");
            }
            codec_.buffer.append(*chunk);
            continue;
        }
        if (line->starts_with("SSH-")) {
            // SSH-1.99 is how a server offers version 2 along with version 1; SSH-1.5 is refused.
            if (!line->starts_with("SSH-2.0-") && !line->starts_with("SSH-1.99-")) {
                throw SSHError::protocolError("unsupported protocol version: " + *line);
            }
            Lock lock(client_.mutex_);
            serverIdentification_ = *line;
            return;
        }
        LogParams params{{"conn", client_.connectionID_}, {"line", prefixCharacters(*line, 200)}};
        Log::debug(LogCategory::ssh, "pre-identification line", params);
        // Tested before the count goes up, so a limit of 2 lets two lines pass and throws at the
        // third.
        if (linesBefore == SSHClient::maxPreIdentificationLines) {
            throw SSHError::protocolError("no SSH identification received");
        }
        ++linesBefore;
    }
}

void SSHTransport::writePacket(ByteView message, ByteView body)
{
    // Needs the connection's lock held across both calls: SSH numbers packets implicitly, so they
    // must be queued in the order they were sealed.
    socket_->send(codec_.seal(message, body, socket_->spareBuffer()));
}

void SSHTransport::sendDisconnect(std::uint32_t reason, const std::string& description) noexcept
{
    try {
        SSHWriter message(1, 64 + description.size());
        message.uint32(reason).string(description).string("");
        socket_->send(codec_.seal(message.data()));
    } catch (const std::exception&) {
        // The socket has failed already; the caller closes it all the same.
    }
}

void SSHTransport::endConnection(SSHClient& client, const SSHError& error) noexcept
{
    try {
        // Takes the lock itself, so it must not be called with the lock held. No reason code is
        // passed on, so terminate() sends no DISCONNECT.
        Lock lock(client.mutex_);
        if (!client.closedError_) {
            client.terminate(error, std::nullopt, "connection lost");
        }
    } catch (const std::exception&) {
        // Out of memory while ending: the socket is closed all the same.
        client.transport_.socket_->close();
    }
}

void SSHTransport::startReader()
{
    std::weak_ptr<SSHClient> weak = client_.weak_from_this();
    std::weak_ptr<SocketIO> socket = socket_;
    // Its handle is not kept: the task ends once the socket's reader has taken over.
    BackgroundTask::start([weak, socket] { beginReading(weak, socket); });
}

void SSHTransport::beginReading(const std::weak_ptr<SSHClient>& weak, const std::weak_ptr<SocketIO>& socket)
{
    {
        // The strong reference lives only in this block, so that waiting for data does not keep
        // the client alive.
        auto self = weak.lock();
        // Bytes that came with the identification line (typically the server's KEXINIT) go first.
        if (!self || !self->transport_.ingest({})) {
            return;
        }
    }
    auto reader = socket.lock();
    if (!reader) {
        return;
    }
    // From here the socket's reader thread opens the packets as they arrive and answers them (a window
    // adjust with the data it lets through) itself, with no hand-over to another thread per chunk. Its
    // work counts among the connection's background tasks until the stream ends.
    BackgroundTask::enterForeign();
    SocketIO::Delivery delivery;
    // The socket stores these callbacks. A strong pointer to the socket would be a cycle, and one
    // to the client would keep an unused connection open.
    delivery.data = [weak, socket](ByteView chunk) {
        auto self = weak.lock();
        if (!self) {
            if (auto alive = socket.lock()) {
                alive->close();
            }
            return;
        }
        try {
            self->transport_.ingest(chunk);
        } catch (const std::exception& error) {
            // Only running out of memory gets here: the packet loop handles every other failure. It
            // must not reach the reader thread's bottom, which would end the process.
            endConnection(*self, SSHError::disconnected(error.what()));
        }
    };
    delivery.end = [weak](const std::optional<SSHError>& failure) {
        // Balances enterForeign() on each way out, even with the client gone, and only after self
        // has been released.
        struct Leave {
            ~Leave() { BackgroundTask::leaveForeign(); }
        } leave;
        if (auto self = weak.lock()) {
            endConnection(*self, failure ? *failure : SSHError::disconnected("connection closed by server"));
        }
    };
    // Chunks still in the socket's queue are handed over first, in order, and a stream that has
    // ended already gets its end call here.
    reader->deliverTo(std::move(delivery));
}

// Returns false once the connection has ended. An incomplete packet stays in the buffer until
// later chunks complete it, and an empty chunk just opens what is there already.
bool SSHTransport::ingest(ByteView chunk)
{
    bool open = false;
    {
        Lock lock(client_.mutex_);
        if (client_.closedError_) {
            return false;
        }
        codec_.buffer.append(chunk);
        // Tested per packet: after a DISCONNECT the packets behind it in the same chunk must not
        // be handled.
        while (!client_.closedError_) {
            try {
                auto packet = codec_.openInPlace();
                if (!packet) {
                    break;
                }
                // Whatever arrives shows that the server is alive, so a busy connection does not
                // run into the keepalive limit.
                client_.outstandingKeepAlives_ = 0;
                handleOpened(lock, *packet);
                client_.kex_.checkRekey();
            } catch (...) {
                failPacketLoop(std::current_exception());
                break;
            }
        }
        open = !client_.closedError_;
    }
    // Channel data that a consumer takes goes to it here, on this thread, without the lock, and before
    // the next chunk changes the receive buffer where it may lie.
    client_.channels_.runHandoffs();
    return open;
}

void SSHTransport::failPacketLoop(std::exception_ptr thrown)
{
    SSHError error = SSHError::protocolError("");
    try {
        std::rethrow_exception(thrown);
    } catch (const SSHError& ssh) {
        error = ssh;
    } catch (const std::exception& other) {
        error = SSHError::protocolError(other.what());
    }
    // SSH reason codes: 2 is a protocol error, 9 a host key that cannot be verified, 5 a MAC
    // error. The last is recognised by its text, so rewording an error that contains
    // "authentication failed" changes the code sent.
    std::uint32_t reason = 2;
    if (error.kind() == SSHError::Kind::hostKeyRejected) {
        reason = 9;
    } else if (error.kind() == SSHError::Kind::protocolError &&
               error.detail().find("authentication failed") != std::string::npos) {
        reason = 5;
    }
    client_.terminate(error, reason, error.errorDescription());
}

void SSHTransport::handleOpened(Lock& lock, OpenedInPlace& packet)
{
    if (packet.payload.empty()) {
        throw SSHError::protocolError("empty packet");
    }
    const std::uint8_t t = packet.payload[0];
    // Comes before the dispatch so that kex_ sees the type of each non-empty packet, channel data
    // included.
    client_.kex_.noteInbound(t);
    if (client_.channels_.handleDataInPlace(packet.payload, packet.owned)) {
        return;
    }
    Bytes payload = packet.take();
    dispatch(lock, payload, packet.seq);
}

void SSHTransport::dispatch(Lock& lock, Bytes& payload, std::uint32_t seq)
{
    // The ranges follow SSH's message numbers. What no branch takes, namely 0, 8 to 19, 22 to 29,
    // 83 to 89 and 128 up, is answered with UNIMPLEMENTED.
    const std::uint8_t t = payload[0];
    if (t == 1) {
        handleDisconnect(payload);
    } else if (t == 2) {
        // IGNORE
    } else if (t == 3) {
        handleUnimplemented(payload);
    } else if (t == 4) {
        handleDebug(payload);
    } else if (t == 5 || t == 6 || (t >= 50 && t <= 79)) {
        // Once authentication is over, deliverAuth() would queue these in an inbox that no login
        // step reads.
        if (client_.authenticated_) {
            Log::debug(LogCategory::ssh, "ignoring late authentication message",
                       with(client_.logParams_, {{"type", std::to_string(t)}}));
        } else {
            client_.deliverAuth(payload);
        }
    } else if (t == 7) {
        handleExtInfo(payload);
    } else if (t == 20) {
        client_.kex_.handleKexInit(payload);
    } else if (t == 21) {
        client_.kex_.handleNewKeys();
    } else if (t >= 30 && t <= 49) {
        client_.kex_.handleMethodMessage(lock, t, payload);
    } else if (t == 80) {
        client_.handleGlobalRequest(payload);
    } else if (t == 81 || t == 82) {
        client_.handleGlobalReply(t == 81);
    } else if (t >= 90 && t <= 127) {
        client_.channels_.handleMessage(t, payload);
    } else {
        replyUnimplemented(t, seq);
    }
}

void SSHTransport::handleUnimplemented(const Bytes& payload)
{
    SSHReader reader(payload);
    reader.byte();
    std::uint32_t rejected = reader.remaining() >= 4 ? reader.uint32() : 0;
    Log::warning(LogCategory::ssh, "server reported unimplemented message",
                 with(client_.logParams_, {{"seq", std::to_string(rejected)}}));
}

void SSHTransport::handleDebug(const Bytes& payload)
{
    SSHReader reader(payload);
    reader.byte();
    if (reader.remaining() > 0) {
        reader.byte(); // always_display
    }
    std::string message = utf8OrEmpty(reader);
    Log::debug(LogCategory::ssh, "server debug message",
               with(client_.logParams_, {{"message", prefixCharacters(message, 500)}}));
}

void SSHTransport::replyUnimplemented(std::uint8_t type, std::uint32_t seq)
{
    Log::warning(LogCategory::ssh, "unimplemented message from server",
                 with(client_.logParams_, {{"type", std::to_string(type)}}));
    SSHWriter reply(3, 16);
    // Names the refused packet by its sequence number, which is why dispatch() carries seq along.
    // The reply goes through kex_ rather than writePacket(), which would bypass the outbound gate.
    reply.uint32(seq);
    client_.kex_.send(reply.data());
}

void SSHTransport::handleDisconnect(const Bytes& payload)
{
    SSHReader reader(payload);
    reader.byte();
    std::uint32_t code = reader.uint32();
    std::string description = utf8OrEmpty(reader);
    Log::notice(LogCategory::ssh, "server sent disconnect",
                with(client_.logParams_, {{"code", std::to_string(code)}, {"description", description}}));
    // Sends no DISCONNECT back. During login the error comes out of nextAuthMessage(), and
    // authenticate() then reports the methods tried, if there were any.
    client_.terminate(SSHError::serverDisconnected(code, description), std::nullopt, description);
}

void SSHTransport::handleExtInfo(const Bytes& payload)
{
    SSHReader reader(payload);
    reader.byte();
    std::uint32_t count = reader.uint32();
    std::vector<std::string> names;
    // The count comes from the server and can claim up to 4294967295 entries; the cap bounds the
    // loop and the list of names.
    for (std::uint32_t i = 0; i < std::min(count, maxExtensions); ++i) {
        std::string name = reader.utf8();
        // Read for unknown names too, since it moves the reader on to the next entry. Only the
        // known extension is decoded as text.
        IndexRange value = reader.stringSpan();
        if (name == "server-sig-algs") {
            std::string text = decodeUTF8Lossy(ByteView(payload).subspan(value.lower, value.size()));
            std::vector<std::string> algorithms;
            std::size_t start = 0;
            // For "a,,b" this keeps a, skips the empty piece at 2 and ends with b. Text that is
            // empty or ends in a comma adds no empty name and leaves through the break.
            while (start <= text.size()) {
                std::size_t comma = text.find(',', start);
                std::size_t end = comma == std::string::npos ? text.size() : comma;
                if (end > start) {
                    algorithms.push_back(text.substr(start, end - start));
                }
                if (comma == std::string::npos) {
                    break;
                }
                start = comma + 1;
            }
            // An empty value gives an empty list, not nullopt, which means that the server sent no
            // such extension. A later EXT_INFO with this extension replaces the list.
            serverSigAlgs_ = std::move(algorithms);
        }
        names.push_back(std::move(name));
    }
    Log::debug(
        LogCategory::ssh, "server extensions",
        with(client_.logParams_, {{"extensions", joined(names, ",")},
                                  {"serverSigAlgs", serverSigAlgs_ ? joined(*serverSigAlgs_, ",") : ""}}));
}

} // namespace sorvel::ssh
