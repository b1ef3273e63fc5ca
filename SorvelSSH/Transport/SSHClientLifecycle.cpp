// Global requests and their replies, the keepalive loop, `ping`, `disconnect` and `terminate`, the one
// way a connection ends.
#include <cstdio>

#include "SorvelBase/Concurrency/Clocks.h"
#include "SorvelLog/Logger/ActionToken.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelSSH/Channels/ChannelState.h"
#include "SorvelSSH/Transport/SSHClient.h"
#include "SorvelSSH/Transport/SocketIO.h"
#include "SorvelSSH/Wire/SSHWriter.h"

namespace sorvel::ssh {

namespace {

constexpr std::string_view keepAliveRequest = "keepalive@openssh.com";
constexpr std::string_view closedByClientText = "closed by client";

// The detail is compared too, because the kind `disconnected` also covers ends the client did not
// ask for, such as a stream closed by the server. terminate() uses this to skip its notice, as
// disconnect() has logged already.
bool isClientDisconnect(const SSHError& error)
{
    return error.kind() == SSHError::Kind::disconnected && error.detail() == closedByClientText;
}

} // namespace

// Needs the lock held. The boolean asks for a reply, and replies carry no identifier, so the
// caller must add its entry to globalReplies_ in the same locked step.
void SSHClient::sendKeepAliveRequest()
{
    SSHWriter request(80, 64);
    request.string(keepAliveRequest).boolean(true);
    sendLocked(request.data());
}

// Replies are matched by order alone: the front entry belongs to the oldest request still
// unanswered.
void SSHClient::handleGlobalReply(bool success)
{
    if (globalReplies_.empty()) {
        Log::warning(LogCategory::ssh, "unexpected global request reply", logParams_);
        return;
    }
    GlobalReplyHandler handler = std::move(globalReplies_.front());
    globalReplies_.pop_front();
    if (handler.waiter) {
        handler.waiter->setValue(success);
    } else {
        outstandingKeepAlives_ = 0;
    }
}

double SSHClient::ping()
{
    Future<bool> reply;
    UptimeClock::time_point start;
    {
        Lock lock(mutex_);
        if (closedError_) {
            throw *closedError_;
        }
        start = UptimeClock::now();
        sendKeepAliveRequest();
        // In the same locked step as the send, so no reply can be matched before the handler is there.
        Promise<bool> waiter;
        reply = waiter.future();
        globalReplies_.push_back({std::move(waiter)});
    }
    // Waits without the lock, which the reader thread needs to handle the reply. The value is
    // ignored, as a refusal proves the round trip just as well.
    reply.get();
    double seconds = std::chrono::duration<double>(UptimeClock::now() - start).count();
    char rtt[32];
    // 0.0123 s is logged as 12.30, while the caller gets the seconds.
    std::snprintf(rtt, sizeof rtt, "%.2f", seconds * 1000);
    LogParams params = logParams_;
    params["rtt_ms"] = rtt;
    Log::debug(LogCategory::ssh, "ping", params);
    return seconds;
}

void SSHClient::startKeepAlive()
{
    Lock lock(mutex_);
    // The negated comparison refuses NaN along with zero and negative intervals.
    if (!options_.keepAliveInterval || !(*options_.keepAliveInterval > 0)) {
        return;
    }
    // A weak pointer, so the loop does not keep the client alive and ends once it has gone.
    std::weak_ptr<SSHClient> weak = weak_from_this();
    double interval = *options_.keepAliveInterval;
    keepAliveTask_ = BackgroundTask::start([weak, interval] {
        for (;;) {
            if (isTaskCancelled() || !BackgroundTask::sleep(std::chrono::duration<double>(interval))) {
                return;
            }
            auto self = weak.lock();
            if (!self) {
                return;
            }
            // Declared after self, so the mutex is unlocked before what may be the last reference
            // goes. Cancellation is tested again because terminate() may have run while this
            // thread waited for the lock.
            Lock lock(self->mutex_);
            if (isTaskCancelled() || !self->sendKeepAlive()) {
                return;
            }
        }
    });
}

bool SSHClient::sendKeepAlive()
{
    if (closedError_) {
        return false;
    }
    // ingest() sets the count back to 0 for each packet opened, not just for replies. With a limit
    // of 3, three silent rounds each send a request and the fourth ends the connection.
    if (outstandingKeepAlives_ < maxOutstandingKeepAlives) {
        try {
            sendKeepAliveRequest();
        } catch (const std::exception&) {
            return false;
        }
        // Added only after the send succeeded, so a failed send leaves no entry behind. The
        // missing waiter marks it as a keepalive.
        globalReplies_.push_back({std::nullopt});
        ++outstandingKeepAlives_;
        return true;
    }
    Log::warning(LogCategory::ssh, "keepalive timeout", logParams_);
    terminate(SSHError::timeout(), 11, "keepalive timeout");
    return false;
}

void SSHClient::disconnect()
{
    Lock lock(mutex_);
    if (closedError_) {
        return;
    }
    LogParams params = logParams_;
    params["bytesSent"] = std::to_string(codec_.totalBytesOut);
    params["bytesReceived"] = std::to_string(codec_.totalBytesIn);
    params["rekeys"] = std::to_string(rekeyCount_);
    Log::info(LogCategory::ssh, "ssh.disconnect", params);
    terminate(SSHError::disconnected(std::string(closedByClientText)), 11, "disconnected by user");
}

// Needs the lock held. The first error wins and later calls do nothing.
void SSHClient::terminate(const SSHError& error, std::optional<std::uint32_t> disconnectReason,
                          const std::string& description)
{
    if (closedError_) {
        return;
    }
    closedError_ = error;
    if (!isClientDisconnect(error)) {
        LogParams params = logParams_;
        params["reason"] = error.errorDescription();
        Log::notice(LogCategory::ssh, "connection closed", params);
    }
    if (disconnectReason) {
        SSHWriter message(1, 64 + description.size());
        message.uint32(*disconnectReason).string(description).string("");
        try {
            // Must come before close(), after which send() throws. What is queued by then is still
            // left to the socket's writer.
            socket_->send(codec_.seal(message.data()));
        } catch (const std::exception&) {
            // The socket has failed already; it is closed below all the same.
        }
    }
    socket_->close();
    keepAliveTask_.cancel();
    watchdogTask_.cancel();
    if (setupWorkStop_) {
        setupWorkStop_->request_stop();
    }
    if (kexToken_) {
        kexToken_->fail(std::make_exception_ptr(error));
        kexToken_.reset();
    }
    auto failure = std::make_exception_ptr(error);
    auto kexWaiters = std::exchange(kexWaiters_, {});
    for (auto& waiter : kexWaiters) {
        waiter.setError(failure);
    }
    if (auto waiter = takeWaiter(authWaiter_)) {
        waiter->setError(failure);
    }
    auto replies = std::exchange(globalReplies_, {});
    for (auto& handler : replies) {
        // Entries from the keepalive loop have nobody to tell.
        if (handler.waiter) {
            handler.waiter->setError(failure);
        }
    }
    for (auto& [id, state] : channels_) {
        failChannel(*state, error);
    }
    pendingOutbound_.clear();
}

} // namespace sorvel::ssh
