/*
 * Runs the SSH connection protocol for the channels of one client: opening, requests, data, flow
 * control and closing. Callers change a `ChannelState` under the client's mutex and then wait on a
 * future outside it; incoming messages enter through `handleMessage` or `handleDataInPlace` and
 * fulfil the matching promise. Functions that take no lock themselves, such as `closeLocked`,
 * `pumpWrites` and the handlers, expect the mutex to be held. Standard output goes to a consumer,
 * a waiting reader or a queue. Consumer callbacks run outside the mutex but under `handoffOrder_`,
 * which is locked before the mutex when both are needed.
 */
#include "SorvelSSH/Channels/SSHChannelTable.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <vector>

#include "SorvelLog/Logger/ActionToken.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelLog/Logger/SorvelLogger.h"
#include "SorvelSSH/Channels/ChannelState.h"
#include "SorvelSSH/Channels/SSHSessionChannel.h"
#include "SorvelSSH/Transport/BackgroundTask.h"
#include "SorvelSSH/Transport/SSHClient.h"
#include "SorvelSSH/Transport/SocketIO.h"
#include "SorvelSSH/Wire/SSHReader.h"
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
    // Clamping before the cast keeps the value from wrapping: -1 becomes 0, and anything above
    // 4294967295 becomes 4294967295.
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(count, 0, maxWindow));
}

SteadyClock::time_point deadlineAfter(double seconds)
{
    // A negative timeout gives a deadline of now. The upper bound of a year keeps a huge number of
    // seconds from overflowing the clock's integer type.
    double bounded = std::clamp(seconds, 0.0, 365.0 * 24 * 3600);
    return SteadyClock::now() +
           std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(bounded));
}

// Runs a body that must not throw out of a no-throw path; a failure to send there is ignored, and the
// connection's own failure handling fails the channels.
template <typename Body> void ignoringSendFailure(Body&& body)
{
    // `close` is noexcept and reaches this through `sendClose`, so a std::exception from sending
    // that escaped here would end the process.
    try {
        std::forward<Body>(body)();
    } catch (const std::exception&) {
    }
}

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

SSHChannelTable::SSHChannelTable(SSHClient& client) : client_(client) {}

SSHChannelTable::~SSHChannelTable() = default;

std::shared_ptr<ChannelState> SSHChannelTable::channel(std::uint32_t id) const
{
    // The shared pointer lets a caller keep using the record after the entry has been erased from
    // the table.
    auto found = channels_.find(id);
    return found == channels_.end() ? nullptr : found->second;
}

std::shared_ptr<ChannelState> SSHChannelTable::writableChannel(std::uint32_t id) const
{
    auto state = channel(id);
    if (!state) {
        throw channelClosed();
    }
    // A recorded failure is thrown before the caller looks at the closing flags, so a writer
    // learns why the connection ended and not just that the channel is closed.
    if (state->failure) {
        throw *state->failure;
    }
    return state;
}

SSHChannelTable::Opening SSHChannelTable::beginOpen(const std::string& kind)
{
    Lock lock(client_.mutex_);
    if (client_.closedError_) {
        throw *client_.closedError_;
    }
    if (!client_.authenticated_) {
        throw SSHError::protocolError("not authenticated");
    }
    const auto& options = client_.options_;
    // The number is used up even if the open message cannot be sent, so a failed attempt does not
    // lend its number to the next channel.
    const std::uint32_t id = nextChannelID_++;
    LogParams params = client_.logParams_;
    params["channel"] = std::to_string(id);
    params["kind"] = kind;
    Opening opening;
    opening.token = SorvelLogger::shared().begin("ssh.channel.open", LogCategory::ssh, params);
    opening.state = std::make_shared<ChannelState>(id, kind, options.localWindowSize);
    channels_[id] = opening.state;
    try {
        SSHWriter open(90, 128);
        open.string("session").uint32(id).uint32(options.localWindowSize).uint32(options.localMaxPacket);
        client_.kex_.send(open.data());
    } catch (...) {
        // The message did not go out, so there is nothing to close on the server and the entry can
        // simply go.
        channels_.erase(id);
        opening.token->fail(std::current_exception());
        throw;
    }
    // The message has been sent, but the lock is held until the return, so the confirmation cannot
    // be handled before its waiter is in place.
    Promise<void> waiter;
    opening.confirmed = waiter.future();
    opening.state->openWaiter = std::move(waiter);
    return opening;
}

Future<bool> SSHChannelTable::sendRequest(ChannelState& state, const std::string& request,
                                          const std::string& argument)
{
    // Replies to channel requests carry no identifier and are matched by order alone. Sending and
    // queueing the waiter under one lock keeps the queue in the order of the messages on the wire.
    Lock lock(client_.mutex_);
    SSHWriter message(98, 128);
    message.uint32(state.remoteID).string(request).boolean(true).string(argument);
    client_.kex_.send(message.data());
    Promise<bool> waiter;
    Future<bool> granted = waiter.future();
    state.requestWaiters.push_back(std::move(waiter));
    return granted;
}

// Waits for the server's answer until the deadline. A wait given up (time-out or cancellation) closes
// the channel locally: an unconfirmed one stays in the table marked closed, so that a late confirmation
// is answered with CHANNEL_CLOSE and no channel is left open on the server.
template <typename T>
T SSHChannelTable::awaitAnswer(Future<T>& answer, ChannelState& state, Deadline deadline, bool& gaveUp)
{
    std::exception_ptr interruption;
    try {
        // What is left until the deadline is recomputed at each wait, with zero as its lower
        // limit. With a timeout of 10 seconds, a confirmation after 7 leaves 3 for the request's
        // answer.
        return answer.get(std::max(deadline - SteadyClock::now(), SteadyClock::duration::zero()));
    } catch (const TimeoutError&) {
        interruption = std::make_exception_ptr(SSHError::timeout());
    } catch (const CancellationError&) {
        interruption = std::current_exception();
    }
    {
        Lock lock(client_.mutex_);
        // The answer may have arrived between the end of the wait and the taking of the lock.
        // Asking again under the lock settles it: either the answer counts, or the channel is
        // given up.
        if (!answer.isReady()) {
            gaveUp = true;
            // The promises are dropped, so a confirmation or reply that still arrives finds nobody
            // to wake.
            state.openWaiter.reset();
            state.requestWaiters.clear();
            closeLocked(state);
        }
    }
    if (gaveUp) {
        std::rethrow_exception(interruption);
    }
    // The answer came while the wait was being given up.
    return withoutCancellation([&]() -> T { return answer.get(); });
}

std::shared_ptr<SSHSessionChannel> SSHChannelTable::open(const std::string& kind, const std::string& request,
                                                         const std::string& argument, double timeout)
{
    // One deadline covers both the opening and the request that follows.
    const auto deadline = deadlineAfter(timeout);
    Opening opening = beginOpen(kind);
    // The reference stays valid through the whole function because `opening` shares ownership of
    // the record, even when the table drops its entry.
    ChannelState& state = *opening.state;
    bool gaveUp = false;
    try {
        awaitAnswer(opening.confirmed, state, deadline, gaveUp);
        Future<bool> granted = sendRequest(state, request, argument);
        if (!awaitAnswer(granted, state, deadline, gaveUp)) {
            {
                Lock lock(client_.mutex_);
                // A refused request leaves an open channel behind, so it is closed before the
                // exception. The handler below closes it again, which does nothing as `userClosed`
                // is already set.
                closeLocked(state);
            }
            throw SSHError::requestRefused(kind);
        }
        std::string remoteWindow;
        std::string remoteMaxPacket;
        {
            // The windows change as messages from the server are handled, so both are copied under
            // the lock and logged outside it.
            Lock lock(client_.mutex_);
            remoteWindow = std::to_string(state.remoteWindow);
            remoteMaxPacket = std::to_string(state.remoteMaxPacket);
        }
        opening.token->succeed({{"remoteWindow", remoteWindow}, {"remoteMaxPacket", remoteMaxPacket}});
        return std::make_shared<SSHSessionChannel>(client_.shared_from_this(), state.localID, kind);
    } catch (...) {
        opening.token->fail(std::current_exception());
        // After a wait given up, `awaitAnswer` has already closed the channel, and its entry must
        // stay for a late confirmation. Otherwise a confirmed channel is closed properly, while
        // one never confirmed is just removed; erasing does no harm if `handleOpenFailure` removed
        // it before.
        if (!gaveUp) {
            Lock lock(client_.mutex_);
            if (state.opened) {
                closeLocked(state);
            } else {
                channels_.erase(state.localID);
            }
        }
        throw;
    }
}

std::optional<Bytes> SSHChannelTable::read(std::uint32_t id, bool stderrStream)
{
    Future<std::optional<Bytes>> next;
    {
        Lock lock(client_.mutex_);
        auto state = channel(id);
        if (!state) {
            // A channel no longer in the table reads as the end of the stream and not as an error.
            return std::nullopt;
        }
        auto& queue = stderrStream ? state->stderrQueue : state->stdoutQueue;
        // Queued chunks come before the checks for failure and end, so data received before a
        // connection broke or a channel closed is still handed out.
        if (auto chunk = queue.pop()) {
            // Standard error's window went back when it arrived.
            if (!stderrStream) {
                consumed(*state, static_cast<std::int64_t>(chunk->size()));
            }
            return chunk;
        }
        // Checked before the end flags: a broken connection must not look like a complete stream.
        if (state->failure) {
            throw *state->failure;
        }
        if (state->eofReceived || state->closeReceived || state->userClosed) {
            return std::nullopt;
        }
        auto& waiter = stderrStream ? state->stderrWaiter : state->stdoutWaiter;
        // There is one waiter slot for each stream. A second reader is turned away, since
        // replacing the first promise would leave its reader without an answer.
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

void SSHChannelTable::deliverTo(std::uint32_t id, SSHDataChannel::Consumer consumer)
{
    // Held until the queued chunks have been passed on. New chunks may be added to `handoffs_`
    // meanwhile, but `runHandoffs` has to wait for this lock, so the consumer gets the older data
    // first.
    std::lock_guard order(handoffOrder_);
    auto taker = std::make_shared<SSHDataChannel::Consumer>(std::move(consumer));
    std::vector<Bytes> queued;
    // This stays true when the channel is not in the table: the consumer then gets just an end,
    // without an error.
    bool ended = true;
    std::exception_ptr failure;
    {
        Lock lock(client_.mutex_);
        if (auto state = channel(id)) {
            // The queue is drained and the consumer installed under the same lock. A chunk
            // arriving in between would otherwise land in a queue that is no longer drained for
            // the consumer.
            while (auto chunk = state->stdoutQueue.pop()) {
                consumed(*state, static_cast<std::int64_t>(chunk->size()));
                queued.push_back(std::move(*chunk));
            }
            state->consumer = taker;
            ended = state->failure || state->eofReceived || state->closeReceived || state->userClosed;
            // Recorded now, because the end is reported below; `endConsumer` would otherwise
            // report it a second time.
            state->consumerEnded = ended;
            if (state->failure) {
                failure = std::make_exception_ptr(*state->failure);
            }
        }
    }
    // The callbacks run without the connection's mutex, so a slow consumer does not hold up other
    // channels' calls on it.
    for (const auto& chunk : queued) {
        taker->data(chunk);
    }
    if (ended && taker->end) {
        taker->end(failure);
    }
}

void SSHChannelTable::runHandoffs()
{
    // The receiving side and the task started by `endConsumer` may both come here. Holding this
    // lock for the whole batch keeps their deliveries from overtaking each other.
    std::lock_guard order(handoffOrder_);
    std::vector<Handoff> due;
    {
        Lock lock(client_.mutex_);
        if (handoffs_.empty()) {
            return;
        }
        // Taking the whole list at once empties the table's own, so the callbacks can run unlocked
        // while new entries gather for the next round.
        due.swap(handoffs_);
    }
    for (auto& handoff : due) {
        try {
            if (!handoff.end) {
                handoff.consumer->data(handoff.data);
            } else if (handoff.consumer->end) {
                handoff.consumer->end(handoff.failure);
            }
        } catch (...) {
            // A consumer answers for its own failures; the connection's reading goes on for the others.
        }
    }
}

void SSHChannelTable::write(std::uint32_t id, ByteView data)
{
    Future<void> done;
    {
        Lock lock(client_.mutex_);
        auto state = writableChannel(id);
        if (state->eofSent || state->eofPending || state->closeSent || state->closeReceived) {
            throw channelClosed();
        }
        // Tested after the closing flags, so an empty write to a closed channel still throws.
        if (data.empty()) {
            return;
        }
        // If writes are already queued, they are held back by the window or the socket's backlog,
        // and whatever frees them will pump this one in its turn. Pumping is thus needed just for
        // the first.
        const bool wasIdle = state->writes.empty();
        ChannelState::PendingWrite write{data, 0, {}};
        // The future has to be taken before the write, and the promise within it, is moved into
        // the queue.
        done = write.done.future();
        state->writes.push_back(std::move(write));
        if (wasIdle) {
            pumpWrites(*state);
        }
    }
    // The queued write refers to the caller's bytes, so the caller stays until it has left the queue.
    withoutCancellation([&] { done.get(); });
}

void SSHChannelTable::sendEOF(std::uint32_t id)
{
    Lock lock(client_.mutex_);
    auto state = writableChannel(id);
    if (state->eofSent || state->closeSent) {
        return;
    }
    if (!state->writes.empty()) {
        // The end of the stream must not overtake data. From here on `write` refuses new data, and
        // `pumpWrites` sends the EOF once the queue is empty.
        state->eofPending = true;
        return;
    }
    sendEOFNow(*state);
}

std::int32_t SSHChannelTable::exitStatus(std::uint32_t id)
{
    Future<std::int32_t> status;
    {
        Lock lock(client_.mutex_);
        auto state = channel(id);
        if (!state) {
            throw channelClosed();
        }
        // A known status wins over everything that happened later, so it can still be read after
        // the connection failed. A signal comes next, then the failure, and a plain close last.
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
        // Unlike the readers, several callers may wait for the status, and all of them get the
        // same result.
        state->exitWaiters.push_back(std::move(waiter));
    }
    return withoutCancellation([&] { return status.get(); });
}

void SSHChannelTable::close(std::uint32_t id) noexcept
{
    Lock lock(client_.mutex_);
    if (auto state = channel(id)) {
        closeLocked(*state);
    }
}

std::uint64_t SSHChannelTable::stderrDropped(std::uint32_t id) const
{
    Lock lock(client_.mutex_);
    auto state = channel(id);
    return state ? state->stderrDropped : 0;
}

void SSHChannelTable::closeLocked(ChannelState& state)
{
    // Makes a second close harmless: the waiters have been answered and the close has been logged
    // by then.
    if (state.userClosed) {
        return;
    }
    // The table may hold the only reference; keep the record while this runs.
    auto keep = channel(state.localID);
    state.userClosed = true;
    // Before the confirmation the server's channel number is not known, so no close can be
    // addressed. `handleOpenConfirmation` sends it if the confirmation still comes.
    if (state.opened && !state.closeSent) {
        sendClose(state);
    }
    failWrites(state, channelClosed());
    wakeReaders(state);
    if (!state.exitStatus) {
        failExitWaiters(state, channelClosed());
    }
    // An entry leaves the table once both sides have closed, or at once when the connection is
    // gone and no answer can come.
    if (!state.closeReceived) {
        logClose(state, "client");
        if (!client_.closedError_) {
            // The server's CHANNEL_CLOSE removes the entry.
            return;
        }
    }
    channels_.erase(state.localID);
}

void SSHChannelTable::sendClose(ChannelState& state)
{
    // Set before sending, so a failed send is not tried again and later window adjustments for
    // this channel are suppressed.
    state.closeSent = true;
    ignoringSendFailure([&] {
        SSHWriter close(97, 16);
        close.uint32(state.remoteID);
        client_.kex_.send(close.data());
    });
}

void SSHChannelTable::logClose(const ChannelState& state, const char* by)
{
    LogParams params = client_.logParams_;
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

void SSHChannelTable::receiveData(ChannelState& state, Bytes data, bool stderrStream)
{
    const auto n = static_cast<std::int64_t>(data.size());
    // Charged before anything else, also for data about to be discarded, because the server has
    // already deducted it from its own view of the window.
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
            // A chunk that would pass the limit is dropped whole. With 1,048,000 bytes queued, one
            // of 1,000 is dropped while a later one of 500 still fits. The notice is logged for
            // the first drop alone; the total appears when the channel closes.
            if (state.stderrDropped == 0) {
                LogParams params = client_.logParams_;
                params["channel"] = std::to_string(state.localID);
                Log::notice(LogCategory::ssh, "discarding unread standard error", params);
            }
            state.stderrDropped += data.size();
        }
        return;
    }
    if (state.consumer) {
        consumed(state, n);
        // The view is taken before the move. Moving hands over the buffer itself, so the view
        // still points at the same bytes, now owned by the queued entry.
        const ByteView view(data);
        handoffs_.push_back({state.consumer, view, std::move(data), false, nullptr});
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

void SSHChannelTable::handOver(ChannelState& state, ByteView data, std::optional<Bytes> payload)
{
    const auto n = static_cast<std::int64_t>(data.size());
    // The caller must have checked that a consumer is set and that the channel is not closed on
    // this side, as `takeData` does.
    accountWindow(state, n);
    state.bytesIn += data.size();
    // Taken at once, on the receiving thread, once the connection is unlocked: no reader to wake, and
    // no copy of the data out of its packet. A payload moved keeps its bytes where `data` views them.
    consumed(state, n);
    // Without a payload the entry holds a view and owns nothing, so the viewed bytes must stay in
    // place until the handoff has run.
    handoffs_.push_back({state.consumer, data, payload ? std::move(*payload) : Bytes(), false, nullptr});
}

bool SSHChannelTable::handleDataInPlace(ByteView payload, std::optional<Bytes>& owned)
{
    // False means that nothing was changed and the message still has to be handled in the usual
    // way. This covers other message types and unknown channels.
    if (payload.empty() || payload[0] != 94) {
        return false;
    }
    SSHReader reader(payload);
    reader.byte();
    auto state = channel(reader.uint32());
    if (!state) {
        return false;
    }
    IndexRange data = reader.stringSpan();
    takeData(*state, payload.subspan(data.lower, data.size()), std::move(owned));
    // A moved-from optional still counts as holding a value. The reset shows the caller plainly
    // that the payload was taken.
    owned.reset();
    return true;
}

void SSHChannelTable::takeData(ChannelState& state, ByteView data, std::optional<Bytes> payload)
{
    // The path without a copy needs a consumer and a channel still open on this side. Otherwise
    // the data is copied out of its packet, so that a queued chunk does not depend on the packet's
    // buffer.
    if (state.consumer && !state.userClosed && !state.closeSent) {
        handOver(state, data, std::move(payload));
        return;
    }
    receiveData(state, Bytes(data.begin(), data.end()), false);
}

void SSHChannelTable::accountWindow(ChannelState& state, std::int64_t count)
{
    const std::uint32_t c = clampedCount(count);
    // With 100 bytes of window left, 60 arriving leave 40, while 150 set it to 0 and log a warning
    // the first time. The comparison keeps the unsigned subtraction from wrapping.
    if (state.localWindow >= c) {
        state.localWindow -= c;
        return;
    }
    // The server sent more than the window allowed: the data is still taken.
    state.localWindow = 0;
    if (!state.windowViolationLogged) {
        state.windowViolationLogged = true;
        LogParams params = client_.logParams_;
        params["channel"] = std::to_string(state.localID);
        Log::warning(LogCategory::ssh, "server exceeded channel window", params);
    }
}

void SSHChannelTable::consumed(ChannelState& state, std::int64_t count)
{
    state.consumedSinceAdjust += clampedCount(count);
    // Window is returned in batches of at least half its size, not for each chunk. With a window
    // of 2,097,152 and chunks of 32,768, the 32nd chunk reaches the threshold and sends one
    // adjustment of 1,048,576.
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
        client_.kex_.send(adjust.data());
    });
}

void SSHChannelTable::pumpWrites(ChannelState& state)
{
    while (!state.writes.empty()) {
        // The write stays queued. `handleWindowAdjust` pumps again when the server grants more
        // window.
        if (state.remoteWindow == 0 || !state.opened || state.closeSent) {
            return;
        }
        // The window limits what the server will take, while this limits what piles up in the
        // local socket. Sending resumes from the task started by `scheduleDrainWait`.
        if (client_.transport_.socket()->outBytes() > SSHClient::socketBacklogLimit) {
            scheduleDrainWait();
            return;
        }
        auto& write = state.writes.front();
        // The smallest of three limits. With a packet size of 32,768, a window of 100,000 and a
        // write of 40,000 bytes, the rounds send 32,768 and 7,232, leaving a window of 60,000.
        const std::size_t n = static_cast<std::size_t>(
            std::min<std::uint64_t>({static_cast<std::uint64_t>(state.remoteMaxPacket), state.remoteWindow,
                                     write.data.size() - write.offset}));
        // The header is exactly 9 bytes: the message number, the channel and the data length. The
        // caller's bytes are passed separately and so need no copy into this message.
        SSHWriter header(94, 9);
        header.uint32(state.remoteID).uint32(static_cast<std::uint32_t>(n));
        try {
            client_.kex_.send(header.data(), write.data.subspan(write.offset, n));
        } catch (const SSHError& error) {
            // All queued writes fail and not just the first, since a stream with a gap would be
            // worse than one that ends.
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
            // The promise is moved out because `pop_front` destroys the write. It is fulfilled
            // last, as the caller may release its bytes as soon as it resumes.
            auto done = std::move(write.done);
            state.writes.pop_front();
            done.setValue();
        }
    }
    // Reached when the queue has emptied; the early returns above leave a pending EOF waiting
    // behind its data.
    if (state.eofPending) {
        sendEOFNow(state);
    }
}

void SSHChannelTable::sendEOFNow(ChannelState& state)
{
    // Cleared even if nothing is sent, so that the EOF is not considered again after a close.
    state.eofPending = false;
    if (state.eofSent || state.closeSent) {
        return;
    }
    state.eofSent = true;
    ignoringSendFailure([&] {
        SSHWriter eof(96, 16);
        eof.uint32(state.remoteID);
        client_.kex_.send(eof.data());
    });
}

void SSHChannelTable::scheduleDrainWait()
{
    // One waiting task serves all channels, as they share the socket.
    if (drainWaitScheduled_) {
        return;
    }
    drainWaitScheduled_ = true;
    // The task holds the client weakly, so waiting for a slow socket does not keep a released
    // connection alive.
    std::weak_ptr<SSHClient> weak = client_.weak_from_this();
    auto socket = client_.transport_.socket();
    BackgroundTask::start([weak, socket] {
        socket->waitForDrain(SSHClient::socketBacklogResume);
        auto self = weak.lock();
        if (!self) {
            return;
        }
        // Declared after `self`, so it is released first; the client cannot be destroyed while its
        // own mutex is still locked.
        Lock lock(self->mutex_);
        auto& table = self->channels_;
        // Cleared before pumping, because `pumpWrites` may fill the socket again and has to be
        // able to schedule the next wait.
        table.drainWaitScheduled_ = false;
        if (self->closedError_) {
            return;
        }
        // The channels are gathered first, with shared ownership, so that no write is pumped in
        // the middle of iterating over the map.
        std::vector<std::shared_ptr<ChannelState>> waiting;
        for (const auto& [id, state] : table.channels_) {
            if (!state->writes.empty()) {
                waiting.push_back(state);
            }
        }
        for (const auto& state : waiting) {
            table.pumpWrites(*state);
        }
    });
}

void SSHChannelTable::failWrites(ChannelState& state, const SSHError& error)
{
    // The queue is emptied before the promises are answered, so no failed write is left in the
    // record when its caller resumes.
    auto writes = std::exchange(state.writes, {});
    auto failure = std::make_exception_ptr(error);
    for (auto& write : writes) {
        write.done.setError(failure);
    }
}

void SSHChannelTable::endConsumer(ChannelState& state)
{
    if (!state.consumer || state.consumerEnded ||
        !(state.failure || state.eofReceived || state.closeReceived || state.userClosed)) {
        return;
    }
    state.consumerEnded = true;
    // Added behind the chunks already in the list, so the consumer sees the end after its data. A
    // null failure stands for an ordinary end.
    handoffs_.push_back({state.consumer, {}, {}, true,
                         state.failure ? std::make_exception_ptr(*state.failure) : std::exception_ptr()});
    // The end may come on any thread with the lock held (a close, the connection's failure), where
    // nothing would hand it over; the reader, when it is the one, may well do so first.
    try {
        BackgroundTask::start([weak = client_.weak_from_this()] {
            if (auto client = weak.lock()) {
                client->channels_.runHandoffs();
            }
        });
    } catch (...) {
        // No thread: the next chunk the reader opens, or the session's own shutdown, ends it.
    }
}

void SSHChannelTable::wakeReaders(ChannelState& state)
{
    // The callers set the failure or end flags before coming here; both this call and the loop
    // below decide by them.
    endConsumer(state);
    for (bool stderrStream : {false, true}) {
        auto& queue = stderrStream ? state.stderrQueue : state.stdoutQueue;
        auto& waiter = stderrStream ? state.stderrWaiter : state.stdoutWaiter;
        // A stream with chunks left is not at its end yet. `read` hands those out first and finds
        // the end by itself afterwards.
        if (!queue.empty()) {
            continue;
        }
        if (auto reader = takeWaiter(waiter)) {
            if (state.failure) {
                reader->setError(std::make_exception_ptr(*state.failure));
            } else {
                // An empty optional is how `read` reports the end of a stream.
                reader->setValue(std::optional<Bytes>());
            }
        }
    }
}

void SSHChannelTable::failExitWaiters(ChannelState& state, const SSHError& error)
{
    auto waiters = std::exchange(state.exitWaiters, {});
    auto failure = std::make_exception_ptr(error);
    for (auto& waiter : waiters) {
        waiter.setError(failure);
    }
}

void SSHChannelTable::handleMessage(std::uint8_t type, Bytes& payload)
{
    if (payload.empty()) {
        throw SSHError::protocolError("truncated message");
    }
    SSHReader reader(payload);
    reader.byte();
    // Handled before the channel number is read: a server's open message begins with a channel
    // type and not with one of this table's numbers.
    if (type == 90) {
        refuseServerChannel(reader);
        return;
    }
    const std::uint32_t recipient = reader.uint32();
    // The shared pointer keeps the record alive during the handler, which may erase the entry, as
    // `handleOpenFailure` does.
    auto state = channel(recipient);
    if (!state) {
        LogParams params = channelParams(client_.logParams_, recipient);
        params["type"] = std::to_string(type);
        Log::debug(LogCategory::ssh, "message for unknown channel", params);
        return;
    }
    switch (type) {
    case 91:
        handleOpenConfirmation(*state, reader);
        return;
    case 92:
        handleOpenFailure(*state, reader);
        return;
    case 93:
        handleWindowAdjust(*state, reader);
        return;
    case 94:
        handleData(*state, reader, payload);
        return;
    case 95:
        handleExtendedData(*state, reader, payload);
        return;
    case 96:
        // This ends reading only. The server may still take input, so `write` does not look at
        // this flag.
        state->eofReceived = true;
        wakeReaders(*state);
        return;
    case 97:
        handlePeerClose(*state);
        return;
    case 98:
        handleRequest(*state, reader);
        return;
    case 99:
    case 100:
        handleRequestReply(*state, type == 99);
        return;
    default: {
        LogParams params = client_.logParams_;
        params["type"] = std::to_string(type);
        Log::debug(LogCategory::ssh, "unhandled channel message", params);
        return;
    }
    }
}

void SSHChannelTable::refuseServerChannel(SSHReader& reader)
{
    std::string channelType = reader.utf8();
    std::uint32_t sender = reader.uint32();
    LogParams params = client_.logParams_;
    params["type"] = channelType;
    Log::notice(LogCategory::ssh, "refusing server channel", params);
    SSHWriter refusal(92, 128);
    // The refusal is addressed to the server's own number for the channel, as none was given to it
    // here.
    refusal.uint32(sender).uint32(1).string("administratively prohibited").string("");
    client_.kex_.send(refusal.data());
}

void SSHChannelTable::handleOpenConfirmation(ChannelState& state, SSHReader& reader)
{
    // A second confirmation breaks the protocol; ending the connection fails everyone waiting.
    if (state.opened) {
        throw SSHError::protocolError("unexpected channel open confirmation");
    }
    std::uint32_t sender = reader.uint32();
    std::uint32_t window = reader.uint32();
    std::uint32_t maxPacket = reader.uint32();
    state.remoteID = sender;
    state.remoteWindow = window;
    // A maximum of zero would make `pumpWrites` send empty packets without ever finishing a write.
    // One byte at least guarantees progress.
    state.remoteMaxPacket = maxPacket == 0 ? 1 : maxPacket;
    state.opened = true;
    if (state.userClosed && !state.closeSent) {
        // The open was given up before this confirmation came: close what the server opened.
        sendClose(state);
    }
    if (auto waiter = takeWaiter(state.openWaiter)) {
        waiter->setValue();
    }
}

void SSHChannelTable::handleOpenFailure(ChannelState& state, SSHReader& reader)
{
    if (state.opened) {
        throw SSHError::protocolError("unexpected channel open failure");
    }
    std::uint32_t code = reader.uint32();
    std::string description = utf8OrEmpty(reader);
    // The server has no such channel, so the entry goes without a close message.
    channels_.erase(state.localID);
    // Code 2 with the text "no route" gives "no route (code 2)"; without a text it gives "code 2".
    std::string message = description.empty() ? "code " + std::to_string(code)
                                              : description + " (code " + std::to_string(code) + ")";
    if (auto waiter = takeWaiter(state.openWaiter)) {
        waiter->setError(std::make_exception_ptr(SSHError::channelOpenFailed(message)));
    }
}

void SSHChannelTable::handleWindowAdjust(ChannelState& state, SSHReader& reader)
{
    std::uint32_t added = reader.uint32();
    // The sum is formed in 64 bits and limited afterwards, so it cannot wrap: 4294967000 plus 1000
    // gives 4294967295.
    state.remoteWindow =
        std::min<std::uint64_t>(state.remoteWindow + added, std::numeric_limits<std::uint32_t>::max());
    // Writes may have stopped at a window of zero, and nothing else would start them again.
    pumpWrites(state);
}

void SSHChannelTable::handleData(ChannelState& state, SSHReader& reader, Bytes& payload)
{
    IndexRange data = reader.stringSpan();
    // The view is formed before the payload is moved and stays valid because the move keeps the
    // buffer.
    const ByteView bytes = ByteView(payload).subspan(data.lower, data.size());
    takeData(state, bytes, std::move(payload));
}

void SSHChannelTable::handleExtendedData(ChannelState& state, SSHReader& reader, const Bytes& payload)
{
    std::uint32_t code = reader.uint32();
    IndexRange data = reader.stringSpan();
    if (code == 1) {
        auto begin = payload.begin() + static_cast<std::ptrdiff_t>(data.lower);
        receiveData(state, Bytes(begin, begin + static_cast<std::ptrdiff_t>(data.size())), true);
        return;
    }
    // Data of any other type is discarded but still charged and credited, otherwise the window
    // would shrink for good.
    accountWindow(state, static_cast<std::int64_t>(data.size()));
    consumed(state, static_cast<std::int64_t>(data.size()));
}

void SSHChannelTable::handleRequest(ChannelState& state, SSHReader& reader)
{
    std::string name = reader.utf8();
    bool wantReply = reader.boolean();
    LogParams params = channelParams(client_.logParams_, state.localID);
    if (name == "exit-status") {
        // The status is sent unsigned and kept signed, so 4294967295 is reported as -1.
        auto status = static_cast<std::int32_t>(reader.uint32());
        state.exitStatus = status;
        params["status"] = std::to_string(status);
        Log::info(LogCategory::ssh, "exit status", params);
        auto waiters = std::exchange(state.exitWaiters, {});
        for (auto& waiter : waiters) {
            waiter.setValue(status);
        }
    } else if (name == "exit-signal") {
        std::string signal = reader.utf8();
        state.exitSignal = signal;
        params["signal"] = signal;
        Log::info(LogCategory::ssh, "exit signal", params);
        failExitWaiters(state, killedBySignal(signal));
    } else {
        params["name"] = name;
        Log::debug(LogCategory::ssh, "channel request from server", params);
    }
    // No request from the server is carried out beyond recording an exit, so one that wants an
    // answer is told it failed.
    if (wantReply && !state.closeSent) {
        SSHWriter failure(100, 16);
        failure.uint32(state.remoteID);
        client_.kex_.send(failure.data());
    }
}

void SSHChannelTable::handleRequestReply(ChannelState& state, bool success)
{
    // This also happens after a wait was given up, since `awaitAnswer` drops the waiters while the
    // server's reply may still be on its way.
    if (state.requestWaiters.empty()) {
        Log::warning(LogCategory::ssh, "unexpected channel request reply",
                     channelParams(client_.logParams_, state.localID));
        return;
    }
    auto waiter = std::move(state.requestWaiters.front());
    state.requestWaiters.pop_front();
    waiter.setValue(success);
}

void SSHChannelTable::handlePeerClose(ChannelState& state)
{
    auto keep = channel(state.localID);
    // Both flags are set before the waiters are woken, so that `wakeReaders` sees the stream as
    // ended. The end also holds for a server that closes without sending an EOF first.
    state.closeReceived = true;
    state.eofReceived = true;
    if (state.opened && !state.closeSent) {
        sendClose(state);
    }
    failWrites(state, SSHError::disconnected("channel closed by server"));
    wakeReaders(state);
    // An exit signal received earlier explains the missing status better than the close itself
    // does.
    if (!state.exitStatus) {
        failExitWaiters(state, state.exitSignal
                                   ? killedBySignal(*state.exitSignal)
                                   : SSHError::disconnected("channel closed without exit status"));
    }
    auto requesters = std::exchange(state.requestWaiters, {});
    for (auto& requester : requesters) {
        // A request left unanswered counts as refused, which makes `open` throw requestRefused.
        requester.setValue(false);
    }
    // A close before the confirmation breaks the protocol; the opener must not be left waiting.
    if (auto waiter = takeWaiter(state.openWaiter)) {
        waiter->setError(std::make_exception_ptr(SSHError::channelOpenFailed("channel closed by server")));
    }
    logClose(state, "server");
    // If the client has not closed yet, the entry stays, so that queued output and the exit status
    // can still be read. `closeLocked` removes it later.
    if (state.userClosed) {
        channels_.erase(state.localID);
    }
}

void SSHChannelTable::failAll(const SSHError& error)
{
    // The entries are kept, which leaves the iteration valid and lets callers still read queued
    // data and the recorded failure.
    for (auto& [id, state] : channels_) {
        fail(*state, error);
    }
}

void SSHChannelTable::fail(ChannelState& state, const SSHError& error)
{
    // Stored first, because `wakeReaders` and `endConsumer` take the error from the record. Calls
    // made after this also find it there.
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
    // With the status known, no caller is left waiting for it, as its arrival answered them all.
    if (!state.exitStatus) {
        failExitWaiters(state, error);
    }
}

} // namespace sorvel::ssh
