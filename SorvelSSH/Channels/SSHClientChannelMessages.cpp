// The connection's reaction to the channel messages the server sends, and the failing of every channel
// when the connection ends.
#include <algorithm>
#include <limits>

#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelSSH/Channels/ChannelState.h"
#include "SorvelSSH/Transport/SSHClient.h"
#include "SorvelSSH/Wire/SSHReader.h"
#include "SorvelSSH/Wire/SSHWriter.h"

namespace sorvel::ssh {

namespace {

// The exit-signal request and a later close of the channel both build their error here, so a
// waiter gets the same text whichever of the two fails it.
SSHError killedBySignal(const std::string& signal)
{
    return SSHError::disconnected("remote command killed by signal " + signal);
}

LogParams channelParams(const LogParams& base, std::uint32_t channel)
{
    LogParams params = base;
    params["channel"] = std::to_string(channel);
    return params;
}

} // namespace

// `payload` still starts with the type byte, so that byte is read and dropped before the fields.
// Except for type 90, the first field is taken as the number of a channel on this side, which is
// why one lookup before the switch serves all the cases.
void SSHClient::handleChannelMessage(std::uint8_t type, const Bytes& payload)
{
    if (payload.empty()) {
        throw SSHError::protocolError("truncated message");
    }
    SSHReader reader(payload);
    reader.byte();

    // A request by the server to open a channel starts with a string and names no channel on this
    // side, so it has to be answered before the lookup. The refusal sends the server's own number
    // back as its recipient.
    if (type == 90) {
        std::string channelType = reader.utf8();
        std::uint32_t sender = reader.uint32();
        LogParams params = logParams_;
        params["type"] = channelType;
        Log::notice(LogCategory::ssh, "refusing server channel", params);
        SSHWriter refusal(92, 128);
        refusal.uint32(sender).uint32(1).string("administratively prohibited").string("");
        sendLocked(refusal.data());
        return;
    }

    const std::uint32_t recipient = reader.uint32();
    auto state = channel(recipient);
    // An unknown number is logged and skipped instead of ending the connection: messages can still
    // arrive for a channel that was already erased.
    if (!state) {
        LogParams params = channelParams(logParams_, recipient);
        params["type"] = std::to_string(type);
        Log::debug(LogCategory::ssh, "message for unknown channel", params);
        return;
    }

    switch (type) {
    case 91: {
        // A second confirmation breaks the protocol; ending the connection fails everyone waiting.
        if (state->opened) {
            throw SSHError::protocolError("unexpected channel open confirmation");
        }
        std::uint32_t sender = reader.uint32();
        std::uint32_t window = reader.uint32();
        std::uint32_t maxPacket = reader.uint32();
        // All three numbers are read before the first one is stored, so a read that throws leaves
        // the channel unopened and its fields unchanged.
        state->remoteID = sender;
        state->remoteWindow = window;
        // A packet limit of 0 is stored as 1, so the limit kept for an opened channel is at least
        // one byte.
        state->remoteMaxPacket = maxPacket == 0 ? 1 : maxPacket;
        state->opened = true;
        if (state->userClosed && !state->closeSent) {
            // The open was given up before this confirmation came: close what the server opened.
            sendChannelClose(*state);
        }
        if (auto waiter = takeWaiter(state->openWaiter)) {
            waiter->setValue();
        }
        return;
    }
    case 92: {
        if (state->opened) {
            throw SSHError::protocolError("unexpected channel open failure");
        }
        std::uint32_t code = reader.uint32();
        std::string description = utf8OrEmpty(reader);
        // The entry goes before the opener is told, and the local `state` is still used below.
        // Later messages with this number take the unknown-channel path.
        channels_.erase(recipient);
        // Code 2 with the text "connect failed" gives "connect failed (code 2)"; with no text it
        // gives "code 2".
        std::string message = description.empty()
                                  ? "code " + std::to_string(code)
                                  : description + " (code " + std::to_string(code) + ")";
        if (auto waiter = takeWaiter(state->openWaiter)) {
            waiter->setError(std::make_exception_ptr(SSHError::channelOpenFailed(message)));
        }
        return;
    }
    case 93: {
        std::uint32_t added = reader.uint32();
        // The stored window is capped at 4294967295, the 32-bit maximum. It is updated before
        // `pumpWrites`, so that queued writes see the new room.
        state->remoteWindow =
            std::min<std::uint64_t>(state->remoteWindow + added, std::numeric_limits<std::uint32_t>::max());
        pumpWrites(*state);
        return;
    }
    case 94: {
        // The span holds positions inside `payload`, so the data is copied once, straight into the
        // chunk that is handed on.
        IndexRange data = reader.stringSpan();
        auto begin = payload.begin() + static_cast<std::ptrdiff_t>(data.lower);
        receiveData(*state, Bytes(begin, begin + static_cast<std::ptrdiff_t>(data.size())), false);
        return;
    }
    case 95: {
        std::uint32_t code = reader.uint32();
        IndexRange data = reader.stringSpan();
        if (code == 1) {
            auto begin = payload.begin() + static_cast<std::ptrdiff_t>(data.lower);
            receiveData(*state, Bytes(begin, begin + static_cast<std::ptrdiff_t>(data.size())), true);
        } else {
            // Extended data other than code 1 (standard error) is dropped. Its size is still
            // charged to the window and then reported as consumed, because no reader will ever
            // take these bytes.
            accountWindow(*state, static_cast<std::int64_t>(data.size()));
            consumed(*state, static_cast<std::int64_t>(data.size()));
        }
        return;
    }
    case 96:
        state->eofReceived = true;
        wakeReaders(*state);
        return;
    case 97:
        handlePeerClose(*state);
        return;
    case 98: {
        std::string name = reader.utf8();
        bool wantReply = reader.boolean();
        if (name == "exit-status") {
            // The unsigned wire value is kept as a signed number: 4294967295 becomes -1.
            auto status = static_cast<std::int32_t>(reader.uint32());
            state->exitStatus = status;
            LogParams params = channelParams(logParams_, recipient);
            params["status"] = std::to_string(status);
            Log::info(LogCategory::ssh, "exit status", params);
            // The list is emptied before the first waiter is answered, so no waiter can be
            // answered a second time by a later message.
            auto waiters = std::exchange(state->exitWaiters, {});
            for (auto& waiter : waiters) {
                waiter.setValue(status);
            }
        } else if (name == "exit-signal") {
            std::string signal = reader.utf8();
            // Kept for `handlePeerClose`, which uses it to fail those who are still waiting when
            // the close arrives.
            state->exitSignal = signal;
            LogParams params = channelParams(logParams_, recipient);
            params["signal"] = signal;
            Log::info(LogCategory::ssh, "exit signal", params);
            failExitWaiters(*state, killedBySignal(signal));
        } else {
            LogParams params = channelParams(logParams_, recipient);
            params["name"] = name;
            Log::debug(LogCategory::ssh, "channel request from server", params);
        }
        // Any request that asks for a reply gets a failure (100), the two handled above included.
        // Once this side has sent its close, nothing more is sent for the channel.
        if (wantReply && !state->closeSent) {
            SSHWriter failure(100, 16);
            failure.uint32(state->remoteID);
            sendLocked(failure.data());
        }
        return;
    }
    case 99:
    case 100:
        if (state->requestWaiters.empty()) {
            Log::warning(LogCategory::ssh, "unexpected channel request reply", channelParams(logParams_, recipient));
            return;
        }
        {
            // Replies carry no request number, so order alone matches them: the oldest waiter gets
            // the first reply, true for 99 and false for 100. Requests must therefore be queued in
            // the order they are sent.
            auto waiter = std::move(state->requestWaiters.front());
            state->requestWaiters.pop_front();
            waiter.setValue(type == 99);
        }
        return;
    default: {
        LogParams params = logParams_;
        params["type"] = std::to_string(type);
        Log::debug(LogCategory::ssh, "unhandled channel message", params);
        return;
    }
    }
}

// Settles everyone who waits on the channel. The flags are set before anyone is woken, so a woken
// reader finds the end already marked. Pending requests get false here, not an error as in
// `failChannel`.
void SSHClient::handlePeerClose(ChannelState& state)
{
    // Holds the state until the method returns, since `state` is only a reference and its map
    // entry may be erased below.
    auto keep = channel(state.localID);
    state.closeReceived = true;
    state.eofReceived = true;
    // The close is answered once, and only on an opened channel: the server's number is known only
    // from its confirmation.
    if (state.opened && !state.closeSent) {
        sendChannelClose(state);
    }
    failWrites(state, SSHError::disconnected("channel closed by server"));
    wakeReaders(state);
    if (!state.exitStatus) {
        failExitWaiters(state, state.exitSignal ? killedBySignal(*state.exitSignal)
                                                : SSHError::disconnected("channel closed without exit status"));
    }
    auto requesters = std::exchange(state.requestWaiters, {});
    for (auto& requester : requesters) {
        requester.setValue(false);
    }
    // A close before the confirmation breaks the protocol; the opener must not be left waiting.
    if (auto waiter = takeWaiter(state.openWaiter)) {
        waiter->setError(std::make_exception_ptr(SSHError::channelOpenFailed("channel closed by server")));
    }
    logChannelClose(state, "server");
    // Without a close by the user the entry stays, so that data still queued and the exit status
    // can be asked for afterwards.
    if (state.userClosed) {
        channels_.erase(state.localID);
    }
}

// Ends one channel with the connection's error. The error is stored before the waiters are told,
// and the entry stays in the map. No close is sent.
void SSHClient::failChannel(ChannelState& state, const SSHError& error)
{
    state.failure = error;
    auto failure = std::make_exception_ptr(error);
    if (auto waiter = takeWaiter(state.openWaiter)) {
        waiter->setError(failure);
    }
    auto requesters = std::exchange(state.requestWaiters, {});
    for (auto& requester : requesters) {
        requester.setError(failure);
    }
    failWrites(state, error);
    wakeReaders(state);
    // An exit status that already arrived stays valid; the error does not replace it.
    if (!state.exitStatus) {
        failExitWaiters(state, error);
    }
}

} // namespace sorvel::ssh
