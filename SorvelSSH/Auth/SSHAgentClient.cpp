/*
 * Turns the two agent operations, listing keys and signing, into one framed exchange each over a
 * Unix-domain socket. `identities` and `sign` build a message, `request` carries it and collects
 * the answer through `completeReply`, and the matching parse function reads the fields out. Both
 * run inside `agentAction`, so a failure from connecting, waiting or parsing is logged and reaches
 * the caller as agentUnavailable or as a cancellation. `request` called directly skips that
 * mapping and lets socket errors through as they are.
 */
#include "SorvelSSH/Auth/SSHAgentClient.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelLog/Logger/ActionToken.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelLog/Logger/SorvelLogger.h"
#include "SorvelSSH/Errors/SSHError.h"
#include "SorvelSSH/Transport/BackgroundTask.h"
#include "SorvelSSH/Transport/SocketIO.h"
#include "SorvelSSH/Wire/BigEndian.h"
#include "SorvelSSH/Wire/SSHReader.h"
#include "SorvelSSH/Wire/SSHWriter.h"

namespace sorvel::ssh {

namespace {

// Message numbers of the agent protocol. The number is the first byte after the frame length,
// which is why the parse functions compare it with `reply[0]`.
constexpr std::uint8_t agentFailure = 5;
constexpr std::uint8_t requestIdentities = 11;
constexpr std::uint8_t identitiesAnswer = 12;
constexpr std::uint8_t signRequest = 13;
constexpr std::uint8_t signResponse = 14;
// An identity takes at least its two string lengths.
constexpr std::size_t smallestIdentity = 8;

SSHError unexpectedReply(std::uint8_t number)
{
    // `std::to_string` takes the byte as an integer, so number 6 gives "unexpected agent reply 6"
    // and not a control character.
    return SSHError::agentUnavailable("unexpected agent reply " + std::to_string(number));
}

// Every failure of a request as the caller sees it: agentUnavailable with the nearest text. A
// cancellation stays what it is.
std::exception_ptr agentError(const std::exception_ptr& error)
{
    // Rethrowing is the way to get at the type inside an exception_ptr. The handlers run from the
    // specific to the general: SSHError must be caught before std::exception, or its kind would be
    // lost.
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return error;
    } catch (const SSHError& ssh) {
        switch (ssh.kind()) {
        case SSHError::Kind::agentUnavailable:
            // Returned unchanged, so that texts such as "the agent refused to sign" are not
            // wrapped a second time.
            return error;
        case SSHError::Kind::connectionFailed:
        case SSHError::Kind::protocolError:
        case SSHError::Kind::disconnected:
        case SSHError::Kind::unreachable:
        case SSHError::Kind::connectionLost:
            return std::make_exception_ptr(SSHError::agentUnavailable(ssh.detail()));
        case SSHError::Kind::timeout:
            return std::make_exception_ptr(SSHError::agentUnavailable("timeout"));
        default:
            return std::make_exception_ptr(SSHError::agentUnavailable(ssh.errorDescription()));
        }
    } catch (const std::exception& other) {
        return std::make_exception_ptr(SSHError::agentUnavailable(other.what()));
    } catch (...) {
        return std::make_exception_ptr(SSHError::agentUnavailable("unknown error"));
    }
}

// Runs one agent action: its log, its success parameters and its errors mapped for the caller.
template <typename Body> auto agentAction(const std::string& action, const LogParams& params, Body body)
{
    // The body has to call `succeed` on the token itself, since just the body knows the success
    // parameters. The failure side is handled here, and the log gets the same mapped error that
    // the caller sees.
    auto token = SorvelLogger::shared().begin(action, LogCategory::ssh, params);
    try {
        return body(*token);
    } catch (...) {
        auto mapped = agentError(std::current_exception());
        token->fail(mapped);
        std::rethrow_exception(mapped);
    }
}

} // namespace

std::uint32_t SSHAgentClient::flags(const std::string& algorithm)
{
    if (algorithm == "rsa-sha2-512") {
        return flagRSASHA512;
    }
    if (algorithm == "rsa-sha2-256") {
        return flagRSASHA256;
    }
    // For any other algorithm, such as an Ed25519 one, no flag is set and the agent signs in the
    // way the key type implies.
    return 0;
}

std::optional<Bytes> SSHAgentClient::completeReply(ByteView buffered)
{
    // Until the four length bytes are there, nothing can be decided. The test also keeps the
    // subtraction `buffered.size() - 4` further down from wrapping around.
    if (buffered.size() < 4) {
        return std::nullopt;
    }
    std::uint32_t length = loadBigEndianUInt32(buffered, 0);
    if (length > maxReplyBytes) {
        throw SSHError::agentUnavailable("oversized agent reply");
    }
    // With a length of 5, seven buffered bytes hold 3 of the reply and more must come; at nine
    // bytes the 5 after the length are returned.
    if (buffered.size() - 4 < length) {
        return std::nullopt;
    }
    return Bytes(buffered.begin() + 4, buffered.begin() + 4 + length);
}

std::vector<SSHAgentClient::Identity> SSHAgentClient::parseIdentities(ByteView reply)
{
    if (reply.empty()) {
        throw SSHError::protocolError("truncated message");
    }
    if (reply[0] != identitiesAnswer) {
        throw unexpectedReply(reply[0]);
    }
    SSHReader reader(reply);
    reader.byte();
    std::uint32_t count = reader.uint32();
    if (count > maxIdentities) {
        throw SSHError::agentUnavailable("too many identities");
    }
    std::vector<Identity> identities;
    // The reservation follows the bytes really present and not the announced count: a count of
    // 4000 with 80 bytes left reserves room for 10 identities.
    identities.reserve(std::min<std::size_t>(count, reader.remaining() / smallestIdentity));
    for (std::uint32_t i = 0; i < count; ++i) {
        Identity identity;
        identity.blob = reader.string();
        identity.comment = reader.utf8();
        identities.push_back(std::move(identity));
    }
    return identities;
}

Bytes SSHAgentClient::parseSignResponse(ByteView reply)
{
    if (reply.empty()) {
        throw SSHError::protocolError("truncated message");
    }
    // The refusal is told apart from other replies before the general check, so that the caller
    // gets a text of its own for it.
    if (reply[0] == agentFailure) {
        throw SSHError::agentUnavailable("the agent refused to sign");
    }
    if (reply[0] != signResponse) {
        throw unexpectedReply(reply[0]);
    }
    SSHReader reader(reply);
    reader.byte();
    return reader.string();
}

Bytes SSHAgentClient::request(ByteView message, double timeout) const
{
    std::shared_ptr<SocketIO> socket = SocketIO::connectUnix(socketPath_);
    // Declared before the timer guard and therefore destroyed after it: the timer is cancelled
    // first, then the socket is closed. This holds for a return as well as for an exception.
    struct Closer {
        std::shared_ptr<SocketIO> socket;
        ~Closer() { socket->close(); }
    } closer{socket};
    socket->start();

    // The length counts the message without its own four bytes. The one-byte list request goes out
    // as 00 00 00 01 0b.
    Bytes frame(4);
    storeBigEndianUInt32(frame.data(), static_cast<std::uint32_t>(message.size()));
    frame.insert(frame.end(), message.begin(), message.end());
    socket->send(std::move(frame));

    // The timer closes the socket, which ends the wait below with the end of the stream; the flag
    // tells that end from the agent's own.
    auto timedOut = std::make_shared<std::atomic<bool>>(false);
    // The task captures the socket and the flag as shared pointers, so both outlive this call if
    // the task is still finishing. A negative timeout counts as zero.
    BackgroundTask timer = BackgroundTask::start([socket, timedOut, timeout] {
        if (BackgroundTask::sleep(std::chrono::duration<double>(std::max(timeout, 0.0)))) {
            // The flag must be set before the close: the close wakes the receiving loop, which
            // would otherwise read the flag too early and report the agent as gone.
            timedOut->store(true);
            socket->close();
        }
    });
    struct StopTimer {
        BackgroundTask& timer;
        ~StopTimer() { timer.cancel(); }
    } stopTimer{timer};

    Bytes buffered;
    for (;;) {
        std::optional<Bytes> chunk;
        try {
            chunk = socket->receive();
        } catch (const CancellationError&) {
            throw;
        } catch (...) {
            // A close by the timer can surface as an exception or as an empty result, so the flag
            // is looked at on both ways out.
            if (timedOut->load()) {
                throw SSHError::agentUnavailable("timeout");
            }
            throw;
        }
        if (!chunk) {
            if (timedOut->load()) {
                throw SSHError::agentUnavailable("timeout");
            }
            throw SSHError::agentUnavailable("agent closed the connection");
        }
        // A reply may arrive in several chunks, so the whole buffer is judged again after each
        // one.
        buffered.insert(buffered.end(), chunk->begin(), chunk->end());
        if (auto reply = completeReply(buffered)) {
            return std::move(*reply);
        }
    }
}

std::vector<SSHAgentClient::Identity> SSHAgentClient::identities() const
{
    return agentAction("ssh.agent.identities", {{"socket", socketPath_}}, [&](ActionToken& token) {
        const std::uint8_t message[] = {requestIdentities};
        auto identities = parseIdentities(request(message, identitiesTimeout));
        token.succeed({{"count", std::to_string(identities.size())}});
        return identities;
    });
}

Bytes SSHAgentClient::sign(ByteView blob, ByteView data, std::uint32_t flags) const
{
    LogParams params{{"socket", socketPath_}, {"flags", std::to_string(flags)}};
    return agentAction("ssh.agent.sign", params, [&](ActionToken& token) {
        // The fields need 13 bytes besides the blob and the data: one for the number, four for
        // each of two string lengths and four for the flags. The 16 given covers them.
        SSHWriter message(signRequest, 16 + blob.size() + data.size());
        message.string(blob).string(data).uint32(flags);
        // Parsed inside the action, so a refusal by the agent is logged as a failed signing and
        // not as a success.
        Bytes signature = parseSignResponse(request(message.data(), signTimeout));
        token.succeed();
        return signature;
    });
}

} // namespace sorvel::ssh
