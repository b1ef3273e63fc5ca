// The inbound packet loop: one reader thread takes the socket's chunks, opens every complete packet of a
// chunk in one visit under the connection's lock and dispatches it by message number.
#include <string>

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

bool isKexMethodMessage(std::uint8_t t)
{
    return t >= 30 && t <= 49;
}

} // namespace

void SSHClient::startReader()
{
    std::weak_ptr<SSHClient> weak = weak_from_this();
    auto socket = socket_;
    // Its handle is not kept: the thread ends when the socket ends, which `terminate` and the release of
    // the connection both bring about.
    BackgroundTask::start([weak, socket] { readerLoop(weak, socket); });
}

void SSHClient::readerLoop(std::weak_ptr<SSHClient> weak, std::shared_ptr<SocketIO> socket)
{
    {
        auto self = weak.lock();
        // Bytes that came with the identification line (typically the server's KEXINIT) go first.
        if (!self || !self->ingest({})) {
            return;
        }
    }
    for (;;) {
        std::optional<Bytes> chunk;
        std::optional<SSHError> failure;
        try {
            chunk = socket->receive();
        } catch (const SSHError& error) {
            failure = error;
        } catch (const std::exception& error) {
            failure = SSHError::disconnected(error.what());
        }
        auto self = weak.lock();
        if (!self) {
            socket->close();
            return;
        }
        if (failure || !chunk) {
            Lock lock(self->mutex_);
            if (!self->closedError_) {
                self->terminate(failure ? *failure : SSHError::disconnected("connection closed by server"),
                                std::nullopt, "connection lost");
            }
            return;
        }
        if (!self->ingest(*chunk)) {
            return;
        }
    }
}

bool SSHClient::ingest(ByteView chunk)
{
    Lock lock(mutex_);
    if (closedError_) {
        return false;
    }
    codec_.buffer.append(chunk);
    while (!closedError_) {
        try {
            auto packet = codec_.open();
            if (!packet) {
                break;
            }
            outstandingKeepAlives_ = 0;
            handlePacket(lock, packet->payload, packet->seq);
            if (initialKexDone_ && kexPhase_.isIdle() && !closedError_ &&
                codec_.reachedRekeyLimit(options_.rekeyBytesThreshold, options_.rekeyPacketThreshold)) {
                startKex("volume");
            }
        } catch (...) {
            failPacketLoop(std::current_exception());
            break;
        }
    }
    return !closedError_;
}

void SSHClient::failPacketLoop(std::exception_ptr thrown)
{
    SSHError error = SSHError::protocolError("");
    try {
        std::rethrow_exception(thrown);
    } catch (const SSHError& ssh) {
        error = ssh;
    } catch (const std::exception& other) {
        error = SSHError::protocolError(other.what());
    }
    std::uint32_t reason = 2;
    if (error.kind() == SSHError::Kind::hostKeyRejected) {
        reason = 9;
    } else if (error.kind() == SSHError::Kind::protocolError &&
               error.detail().find("authentication failed") != std::string::npos) {
        reason = 5;
    }
    terminate(error, reason, error.errorDescription());
}

void SSHClient::handlePacket(Lock& lock, const Bytes& payload, std::uint32_t seq)
{
    if (payload.empty()) {
        throw SSHError::protocolError("empty packet");
    }
    const std::uint8_t t = payload[0];
    if (!initialKexDone_) {
        if (t != 20 && !receivedAnyPacket_) {
            sawNonKexBeforeInit_ = true;
        }
        if (strictKex_ && t != 1 && t != 20 && t != 21 && !isKexMethodMessage(t)) {
            throw SSHError::protocolError("strict KEX violation: unexpected message " + std::to_string(t) +
                                          " during initial key exchange");
        }
    }
    receivedAnyPacket_ = true;

    if (t == 1) {
        handleDisconnect(payload);
    } else if (t == 2) {
        // IGNORE
    } else if (t == 3) {
        SSHReader reader(payload);
        reader.byte();
        std::uint32_t rejected = reader.remaining() >= 4 ? reader.uint32() : 0;
        Log::warning(LogCategory::ssh, "server reported unimplemented message",
                     with(logParams_, {{"seq", std::to_string(rejected)}}));
    } else if (t == 4) {
        SSHReader reader(payload);
        reader.byte();
        if (reader.remaining() > 0) {
            reader.byte(); // always_display
        }
        std::string message = utf8OrEmpty(reader);
        Log::debug(LogCategory::ssh, "server debug message",
                   with(logParams_, {{"message", prefixCharacters(message, 500)}}));
    } else if (t == 5 || t == 6 || (t >= 50 && t <= 79)) {
        if (authenticated_) {
            Log::debug(LogCategory::ssh, "ignoring late authentication message",
                       with(logParams_, {{"type", std::to_string(t)}}));
        } else {
            deliverAuth(payload);
        }
    } else if (t == 7) {
        handleExtInfo(payload);
    } else if (t == 20) {
        handleKexInit(payload);
    } else if (t == 21) {
        handleNewKeys();
    } else if (isKexMethodMessage(t)) {
        if (ignoreNextKexPacket_) {
            ignoreNextKexPacket_ = false;
        } else if (t == 31) {
            handleECDHReply(lock, payload);
        } else {
            throw SSHError::protocolError("unexpected key exchange message " + std::to_string(t));
        }
    } else if (t == 80) {
        handleGlobalRequest(payload);
    } else if (t == 81 || t == 82) {
        handleGlobalReply(t == 81);
    } else if (t >= 90 && t <= 127) {
        handleChannelMessage(t, payload);
    } else {
        Log::warning(LogCategory::ssh, "unimplemented message from server",
                     with(logParams_, {{"type", std::to_string(t)}}));
        SSHWriter reply(3, 16);
        reply.uint32(seq);
        sendLocked(reply.data());
    }
}

void SSHClient::handleDisconnect(const Bytes& payload)
{
    SSHReader reader(payload);
    reader.byte();
    std::uint32_t code = reader.uint32();
    std::string description = utf8OrEmpty(reader);
    Log::notice(LogCategory::ssh, "server sent disconnect",
                with(logParams_, {{"code", std::to_string(code)}, {"description", description}}));
    terminate(SSHError::serverDisconnected(code, description), std::nullopt, description);
}

void SSHClient::handleExtInfo(const Bytes& payload)
{
    SSHReader reader(payload);
    reader.byte();
    std::uint32_t count = reader.uint32();
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < std::min(count, maxExtensions); ++i) {
        std::string name = reader.utf8();
        IndexRange value = reader.stringSpan();
        if (name == "server-sig-algs") {
            std::string text = decodeUTF8Lossy(ByteView(payload).subspan(value.lower, value.size()));
            std::vector<std::string> algorithms;
            std::size_t start = 0;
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
            serverSigAlgs_ = std::move(algorithms);
        }
        names.push_back(std::move(name));
    }
    Log::debug(LogCategory::ssh, "server extensions",
               with(logParams_, {{"extensions", joined(names, ",")},
                                 {"serverSigAlgs", serverSigAlgs_ ? joined(*serverSigAlgs_, ",") : ""}}));
}

void SSHClient::handleGlobalRequest(const Bytes& payload)
{
    SSHReader reader(payload);
    reader.byte();
    std::string name = reader.utf8();
    bool wantReply = reader.boolean();
    Log::debug(LogCategory::ssh, "server global request",
               with(logParams_, {{"name", name}, {"wantReply", wantReply ? "true" : "false"}}));
    if (wantReply) {
        SSHWriter reply(82, 8);
        sendLocked(reply.data());
    }
}

} // namespace sorvel::ssh
