// Session channels of a connection: opening subsystem and exec channels, reading both streams, writing
// within the server's window, end-of-file, the exit status and closing; and the flow control under them
// (window accounting and adjusts, the write pump, the socket backlog bound).
#include <algorithm>
#include <chrono>
#include <limits>

#include "SorvelLog/Logger/ActionToken.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelLog/Logger/SorvelLogger.h"
#include "SorvelSSH/Channels/ChannelState.h"
#include "SorvelSSH/Channels/SSHSessionChannel.h"
#include "SorvelSSH/Transport/SSHClient.h"
#include "SorvelSSH/Transport/SocketIO.h"
#include "SorvelSSH/Wire/SSHWriter.h"

namespace sorvel::ssh {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::uint32_t maxWindow = std::numeric_limits<std::uint32_t>::max();

SSHError channelClosed()
{
    return SSHError::disconnected("channel closed");
}

std::uint32_t clampedCount(std::int64_t count)
{
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(count, 0, maxWindow));
}

SteadyClock::time_point deadlineAfter(double seconds)
{
    double bounded = std::clamp(seconds, 0.0, 365.0 * 24 * 3600);
    return SteadyClock::now() +
           std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(bounded));
}

// Runs a body that must not throw out of a no-throw path; a failure to send there is ignored, and the
// connection's own failure handling fails the channels.
template <typename Body> void ignoringSendFailure(Body&& body)
{
    try {
        std::forward<Body>(body)();
    } catch (const std::exception&) {
    }
}

} // namespace

std::shared_ptr<SSHDataChannel> SSHClient::openSubsystem(const std::string& name)
{
    return openSubsystem(name, options_.connectTimeout);
}

std::shared_ptr<SSHExecChannel> SSHClient::openExec(const std::string& command)
{
    return openExec(command, options_.connectTimeout);
}

std::shared_ptr<SSHSessionChannel> SSHClient::openSubsystem(const std::string& name, double timeout)
{
    return openSessionChannel("subsystem:" + name, "subsystem", name, timeout);
}

std::shared_ptr<SSHSessionChannel> SSHClient::openExec(const std::string& command, double timeout)
{
    return openSessionChannel("exec", "exec", command, timeout);
}

std::shared_ptr<ChannelState> SSHClient::channel(std::uint32_t id) const
{
    auto found = channels_.find(id);
    return found == channels_.end() ? nullptr : found->second;
}

std::shared_ptr<ChannelState> SSHClient::writableChannel(std::uint32_t id) const
{
    auto state = channel(id);
    if (!state) {
        throw channelClosed();
    }
    if (state->failure) {
        throw *state->failure;
    }
    return state;
}

std::shared_ptr<SSHSessionChannel> SSHClient::openSessionChannel(const std::string& kind,
                                                                 const std::string& request,
                                                                 const std::string& argument, double timeout)
{
    const auto deadline = deadlineAfter(timeout);
    std::shared_ptr<ChannelState> state;
    std::shared_ptr<ActionToken> token;
    Future<void> confirmed;
    {
        Lock lock(mutex_);
        if (closedError_) {
            throw *closedError_;
        }
        if (!authenticated_) {
            throw SSHError::protocolError("not authenticated");
        }
        const std::uint32_t id = nextChannelID_++;
        LogParams params = logParams_;
        params["channel"] = std::to_string(id);
        params["kind"] = kind;
        token = SorvelLogger::shared().begin("ssh.channel.open", LogCategory::ssh, params);
        state = std::make_shared<ChannelState>(id, kind, options_.localWindowSize);
        channels_[id] = state;
        try {
            SSHWriter open(90, 128);
            open.string("session").uint32(id).uint32(options_.localWindowSize).uint32(options_.localMaxPacket);
            sendLocked(open.data());
        } catch (...) {
            channels_.erase(id);
            token->fail(std::current_exception());
            throw;
        }
        Promise<void> waiter;
        confirmed = waiter.future();
        state->openWaiter = std::move(waiter);
    }

    // Waits for the server's answer until the deadline. A wait given up (time-out or cancellation)
    // closes the channel locally: an unconfirmed one stays in the table marked closed, so that a late
    // confirmation is answered with CHANNEL_CLOSE and no channel is left open on the server.
    bool gaveUp = false;
    auto await = [&]<typename T>(Future<T>& answer) -> T {
        std::exception_ptr interruption;
        try {
            return answer.get(std::max(deadline - SteadyClock::now(), SteadyClock::duration::zero()));
        } catch (const TimeoutError&) {
            interruption = std::make_exception_ptr(SSHError::timeout());
        } catch (const CancellationError&) {
            interruption = std::current_exception();
        }
        {
            Lock lock(mutex_);
            if (!answer.isReady()) {
                gaveUp = true;
                state->openWaiter.reset();
                state->requestWaiters.clear();
                closeChannelLocked(*state);
            }
        }
        if (gaveUp) {
            std::rethrow_exception(interruption);
        }
        // The answer came while the wait was being given up.
        return withoutCancellation([&]() -> T { return answer.get(); });
    };

    try {
        await(confirmed);
        Future<bool> granted;
        {
            Lock lock(mutex_);
            SSHWriter message(98, 128);
            message.uint32(state->remoteID).string(request).boolean(true).string(argument);
            sendLocked(message.data());
            Promise<bool> waiter;
            granted = waiter.future();
            state->requestWaiters.push_back(std::move(waiter));
        }
        if (!await(granted)) {
            {
                Lock lock(mutex_);
                closeChannelLocked(*state);
            }
            throw SSHError::requestRefused(kind);
        }
        std::string remoteWindow;
        std::string remoteMaxPacket;
        {
            Lock lock(mutex_);
            remoteWindow = std::to_string(state->remoteWindow);
            remoteMaxPacket = std::to_string(state->remoteMaxPacket);
        }
        token->succeed({{"remoteWindow", remoteWindow}, {"remoteMaxPacket", remoteMaxPacket}});
        return std::make_shared<SSHSessionChannel>(shared_from_this(), state->localID, kind);
    } catch (...) {
        token->fail(std::current_exception());
        if (!gaveUp) {
            Lock lock(mutex_);
            if (state->opened) {
                closeChannelLocked(*state);
            } else {
                channels_.erase(state->localID);
            }
        }
        throw;
    }
}

std::optional<Bytes> SSHClient::channelRead(std::uint32_t id)
{
    return readStream(id, false);
}

std::optional<Bytes> SSHClient::channelReadStderr(std::uint32_t id)
{
    return readStream(id, true);
}

std::optional<Bytes> SSHClient::readStream(std::uint32_t id, bool stderrStream)
{
    Future<std::optional<Bytes>> next;
    {
        Lock lock(mutex_);
        auto state = channel(id);
        if (!state) {
            return std::nullopt;
        }
        auto& queue = stderrStream ? state->stderrQueue : state->stdoutQueue;
        if (auto chunk = queue.pop()) {
            // Standard error's window went back when it arrived.
            if (!stderrStream) {
                consumed(*state, static_cast<std::int64_t>(chunk->size()));
            }
            return chunk;
        }
        if (state->failure) {
            throw *state->failure;
        }
        if (state->eofReceived || state->closeReceived || state->userClosed) {
            return std::nullopt;
        }
        auto& waiter = stderrStream ? state->stderrWaiter : state->stdoutWaiter;
        if (waiter) {
            throw SSHError::protocolError(stderrStream ? "concurrent stderr reads on one channel"
                                                       : "concurrent reads on one channel");
        }
        Promise<std::optional<Bytes>> promise;
        next = promise.future();
        waiter = std::move(promise);
    }
    // Not given up on cancellation: a chunk handed to a reader that left would be lost.
    return withoutCancellation([&] { return next.get(); });
}

void SSHClient::channelWrite(std::uint32_t id, ByteView data)
{
    Future<void> done;
    {
        Lock lock(mutex_);
        auto state = writableChannel(id);
        if (state->eofSent || state->eofPending || state->closeSent || state->closeReceived) {
            throw channelClosed();
        }
        if (data.empty()) {
            return;
        }
        const bool wasIdle = state->writes.empty();
        ChannelState::PendingWrite write{data, 0, {}};
        done = write.done.future();
        state->writes.push_back(std::move(write));
        if (wasIdle) {
            pumpWrites(*state);
        }
    }
    // The queued write refers to the caller's bytes, so the caller stays until it has left the queue.
    withoutCancellation([&] { done.get(); });
}

void SSHClient::channelSendEOF(std::uint32_t id)
{
    Lock lock(mutex_);
    auto state = writableChannel(id);
    if (state->eofSent || state->closeSent) {
        return;
    }
    if (!state->writes.empty()) {
        state->eofPending = true;
        return;
    }
    sendEOFNow(*state);
}

std::int32_t SSHClient::channelExitStatus(std::uint32_t id)
{
    Future<std::int32_t> status;
    {
        Lock lock(mutex_);
        auto state = channel(id);
        if (!state) {
            throw channelClosed();
        }
        if (state->exitStatus) {
            return *state->exitStatus;
        }
        if (state->exitSignal) {
            throw SSHError::disconnected("remote command killed by signal " + *state->exitSignal);
        }
        if (state->failure) {
            throw *state->failure;
        }
        if (state->closeReceived || state->userClosed) {
            throw SSHError::disconnected("channel closed without exit status");
        }
        Promise<std::int32_t> waiter;
        status = waiter.future();
        state->exitWaiters.push_back(std::move(waiter));
    }
    return withoutCancellation([&] { return status.get(); });
}

void SSHClient::closeChannel(std::uint32_t id) noexcept
{
    Lock lock(mutex_);
    if (auto state = channel(id)) {
        closeChannelLocked(*state);
    }
}

std::uint64_t SSHClient::channelStderrDropped(std::uint32_t id) const
{
    Lock lock(mutex_);
    auto state = channel(id);
    return state ? state->stderrDropped : 0;
}

void SSHClient::closeChannelLocked(ChannelState& state)
{
    if (state.userClosed) {
        return;
    }
    // The table may hold the only reference; keep the record while this runs.
    auto keep = channel(state.localID);
    state.userClosed = true;
    if (state.opened && !state.closeSent) {
        sendChannelClose(state);
    }
    failWrites(state, channelClosed());
    wakeReaders(state);
    if (!state.exitStatus) {
        failExitWaiters(state, channelClosed());
    }
    if (!state.closeReceived) {
        logChannelClose(state, "client");
        if (!closedError_) {
            // The server's CHANNEL_CLOSE removes the entry.
            return;
        }
    }
    channels_.erase(state.localID);
}

void SSHClient::sendChannelClose(ChannelState& state)
{
    state.closeSent = true;
    ignoringSendFailure([&] {
        SSHWriter close(97, 16);
        close.uint32(state.remoteID);
        sendLocked(close.data());
    });
}

void SSHClient::logChannelClose(const ChannelState& state, const char* by)
{
    LogParams params = logParams_;
    params["channel"] = std::to_string(state.localID);
    params["kind"] = state.kind;
    params["by"] = by;
    params["bytesIn"] = std::to_string(state.bytesIn);
    params["bytesOut"] = std::to_string(state.bytesOut);
    if (state.stderrDropped > 0) {
        params["stderrDropped"] = std::to_string(state.stderrDropped);
    }
    Log::info(LogCategory::ssh, "ssh.channel.close", params);
}

void SSHClient::receiveData(ChannelState& state, Bytes data, bool stderrStream)
{
    const auto n = static_cast<std::int64_t>(data.size());
    accountWindow(state, n);
    state.bytesIn += data.size();
    if (state.userClosed || state.closeSent) {
        consumed(state, n);
        return;
    }
    if (stderrStream) {
        // Standard error's window goes back on arrival, so that unread standard error never holds up
        // standard output.
        consumed(state, n);
        if (auto waiter = takeWaiter(state.stderrWaiter)) {
            waiter->setValue(std::optional<Bytes>(std::move(data)));
        } else if (state.stderrQueue.bytes + data.size() <= ChannelState::stderrQueueLimit) {
            state.stderrQueue.push(std::move(data));
        } else {
            if (state.stderrDropped == 0) {
                LogParams params = logParams_;
                params["channel"] = std::to_string(state.localID);
                Log::notice(LogCategory::ssh, "discarding unread standard error", params);
            }
            state.stderrDropped += data.size();
        }
        return;
    }
    if (auto waiter = takeWaiter(state.stdoutWaiter)) {
        consumed(state, n);
        waiter->setValue(std::optional<Bytes>(std::move(data)));
        return;
    }
    // Its window goes back only when a reader takes it, so unread standard output stays within the
    // window granted.
    state.stdoutQueue.push(std::move(data));
}

void SSHClient::accountWindow(ChannelState& state, std::int64_t count)
{
    const std::uint32_t c = clampedCount(count);
    if (state.localWindow >= c) {
        state.localWindow -= c;
        return;
    }
    // The server sent more than the window allowed: the data is still taken.
    state.localWindow = 0;
    if (!state.windowViolationLogged) {
        state.windowViolationLogged = true;
        LogParams params = logParams_;
        params["channel"] = std::to_string(state.localID);
        Log::warning(LogCategory::ssh, "server exceeded channel window", params);
    }
}

void SSHClient::consumed(ChannelState& state, std::int64_t count)
{
    state.consumedSinceAdjust += clampedCount(count);
    if (state.consumedSinceAdjust < state.localWindowSize / 2 || state.closeSent || state.closeReceived ||
        !state.opened) {
        return;
    }
    const std::uint32_t added = state.consumedSinceAdjust;
    state.consumedSinceAdjust = 0;
    state.localWindow += added;
    ignoringSendFailure([&] {
        SSHWriter adjust(93, 16);
        adjust.uint32(state.remoteID).uint32(added);
        sendLocked(adjust.data());
    });
}

void SSHClient::pumpWrites(ChannelState& state)
{
    while (!state.writes.empty()) {
        if (state.remoteWindow == 0 || !state.opened || state.closeSent) {
            return;
        }
        if (socket_->outBytes() > socketBacklogLimit) {
            scheduleDrainWait();
            return;
        }
        auto& write = state.writes.front();
        const std::size_t n = static_cast<std::size_t>(
            std::min<std::uint64_t>({static_cast<std::uint64_t>(state.remoteMaxPacket), state.remoteWindow,
                                     write.data.size() - write.offset}));
        SSHWriter header(94, 9);
        header.uint32(state.remoteID).uint32(static_cast<std::uint32_t>(n));
        try {
            sendLocked(header.data(), write.data.subspan(write.offset, n));
        } catch (const SSHError& error) {
            failWrites(state, error);
            return;
        } catch (const std::exception& error) {
            failWrites(state, SSHError::disconnected(error.what()));
            return;
        }
        state.remoteWindow -= n;
        state.bytesOut += n;
        write.offset += n;
        if (write.offset == write.data.size()) {
            auto done = std::move(write.done);
            state.writes.pop_front();
            done.setValue();
        }
    }
    if (state.eofPending) {
        sendEOFNow(state);
    }
}

void SSHClient::sendEOFNow(ChannelState& state)
{
    state.eofPending = false;
    if (state.eofSent || state.closeSent) {
        return;
    }
    state.eofSent = true;
    ignoringSendFailure([&] {
        SSHWriter eof(96, 16);
        eof.uint32(state.remoteID);
        sendLocked(eof.data());
    });
}

void SSHClient::scheduleDrainWait()
{
    if (drainWaitScheduled_) {
        return;
    }
    drainWaitScheduled_ = true;
    std::weak_ptr<SSHClient> weak = weak_from_this();
    auto socket = socket_;
    BackgroundTask::start([weak, socket] {
        socket->waitForDrain(socketBacklogResume);
        auto self = weak.lock();
        if (!self) {
            return;
        }
        Lock lock(self->mutex_);
        self->drainWaitScheduled_ = false;
        if (self->closedError_) {
            return;
        }
        std::vector<std::shared_ptr<ChannelState>> waiting;
        for (const auto& [id, state] : self->channels_) {
            if (!state->writes.empty()) {
                waiting.push_back(state);
            }
        }
        for (const auto& state : waiting) {
            self->pumpWrites(*state);
        }
    });
}

void SSHClient::failWrites(ChannelState& state, const SSHError& error)
{
    auto writes = std::exchange(state.writes, {});
    auto failure = std::make_exception_ptr(error);
    for (auto& write : writes) {
        write.done.setError(failure);
    }
}

void SSHClient::wakeReaders(ChannelState& state)
{
    for (bool stderrStream : {false, true}) {
        auto& queue = stderrStream ? state.stderrQueue : state.stdoutQueue;
        auto& waiter = stderrStream ? state.stderrWaiter : state.stdoutWaiter;
        if (!queue.empty()) {
            continue;
        }
        if (auto reader = takeWaiter(waiter)) {
            if (state.failure) {
                reader->setError(std::make_exception_ptr(*state.failure));
            } else {
                reader->setValue(std::optional<Bytes>());
            }
        }
    }
}

void SSHClient::failExitWaiters(ChannelState& state, const SSHError& error)
{
    auto waiters = std::exchange(state.exitWaiters, {});
    auto failure = std::make_exception_ptr(error);
    for (auto& waiter : waiters) {
        waiter.setError(failure);
    }
}

} // namespace sorvel::ssh
