#include "SorvelSFTP/Session/SFTPConnection.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>

#include <openssl/crypto.h>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelLog/Logger/SorvelLogger.h"
#include "SorvelSFTP/Errors/SFTPError.h"
#include "SorvelSFTP/TarPipe/TarPipe.h"
#include "SorvelSSH/Crypto/OpenSSLLifetime.h"
#include "SorvelSSH/Transport/ConnectionThreads.h"

namespace sorvel::sftp {

namespace {

constexpr const char* closedMessage = "SFTP session closed";

std::uint32_t following(std::uint32_t id)
{
    // 0 is never used: after the largest id comes 1.
    return id == 0xFFFFFFFFu ? 1 : id + 1;
}

std::string lowerHex(std::uint32_t value)
{
    char text[9];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

// OpenSSL keeps per-thread state for a thread that wrote through an encrypted channel.
struct ThreadEnd {
    ~ThreadEnd() { OPENSSL_thread_stop(); }
};

} // namespace

// The reader's state where the channel hands its data over: its calls come one at a time on the
// connection's receiving thread (or, for the end, a task of the connection's), each holding `busy`.
struct SFTPConnection::Reading {
    explicit Reading(SFTPFrameDecoder decoder) : decoder(std::move(decoder)) {}

    std::mutex busy;
    // The thread inside a call, so that a shutdown made from within one does not wait for itself.
    std::atomic<std::thread::id> inside{};
    bool detached = false;
    bool stopped = false;
    SFTPFrameDecoder decoder;
    std::vector<SFTPPacket> batch;

    // Runs `body` unless the session let go of the channel or reading stopped.
    template <typename Body> void call(Body body)
    {
        std::lock_guard hold(busy);
        if (detached || stopped) {
            return;
        }
        inside = std::this_thread::get_id();
        body();
        inside = std::thread::id();
    }
};

SFTPConnection::SFTPConnection(std::shared_ptr<SSHDataChannel> channel, std::int64_t maxInFlight,
                               std::shared_ptr<SorvelLogger> logger)
    : channel_(std::move(channel)), logger_(std::move(logger)), limiter_(maxInFlight),
      outbound_(std::make_shared<OutboundQueue>(maxBatch))
{
}

SFTPConnection::~SFTPConnection()
{
    bool running = false;
    {
        std::lock_guard lock(tasksMutex_);
        running = !shutDown_ && !tasks_.empty();
    }
    if (running) {
        // Without these the writer would wait on the queue and the reader on the channel for good.
        outbound_->close();
        channel_->close();
    }
    detachReading();
    stopThreads();
}

void SFTPConnection::logEvent(LogLevel level, const std::string& message, LogParams params,
                              const std::exception_ptr& error) const noexcept
{
    logger_->log(level, LogCategory::sftp, message, std::nullopt, std::nullopt, std::move(params), std::nullopt,
                 std::nullopt, error);
}

SFTPConnection::Handshake SFTPConnection::handshake()
{
    logEvent(LogLevel::debug, "request", {{"type", "init"}, {"version", "3"}});
    try {
        channel_->write(SFTPPacket{SFTPPacket::Initialize{3, {}}}.encodeFramed());
    } catch (const std::exception&) {
        // A service that could not start may have closed the channel before INIT went out: the reads
        // below find its end (or the connection's failure) and what it wrote on its way.
    }
    SFTPFrameDecoder decoder(SFTPPacket::maxPacketLength);
    for (;;) {
        if (auto frame = decoder.next()) {
            SFTPPacket packet = SFTPPacket::decode(*frame);
            if (auto* version = std::get_if<SFTPPacket::Version>(&packet.value)) {
                return {version->version, std::move(version->extensions), std::move(decoder)};
            }
            throw SFTPError::badMessage("expected VERSION, got " + packet.rendering());
        }
        auto chunk = channel_->read();
        if (!chunk) {
            auto [output, status] = serviceEnd();
            throw SFTPError::serviceEnded(std::move(output), status);
        }
        decoder.append(std::move(*chunk));
    }
}

std::pair<std::string, std::optional<std::int32_t>> SFTPConnection::serviceEnd() const
{
    auto* session = dynamic_cast<SSHExecChannel*>(channel_.get());
    if (session == nullptr) {
        return {};
    }
    // The channel has ended: what it still holds of its standard error comes at once, without a wait.
    Bytes output;
    std::optional<std::int32_t> status;
    try {
        while (output.size() < maxServiceErrorBytes) {
            auto chunk = session->readStderr();
            if (!chunk) {
                break;
            }
            const std::size_t taken = std::min(chunk->size(), maxServiceErrorBytes - output.size());
            output.insert(output.end(), chunk->begin(), chunk->begin() + static_cast<std::ptrdiff_t>(taken));
        }
        // Sent before the server closes the channel, or never: then the close ends the wait.
        status = session->exitStatus();
    } catch (const std::exception&) {
        // A signal, no status, or the connection failing meanwhile: what came before is all there is.
    }
    return {TarPipe::errorOutput(output), status};
}

void SFTPConnection::startLoops(SFTPFrameDecoder decoder)
{
    ssh::keepOpenSSLUntilExit();
    std::weak_ptr<SFTPConnection> weak = weak_from_this();
    // A session still open at the end of main is closed there, so that its threads end and are joined.
    ssh::ConnectionThreads::keepClosable(weak, [weak] {
        if (auto self = weak.lock()) {
            self->failAll(std::make_exception_ptr(SFTPError::connectionLost(closedMessage)), false);
            self->outbound_->close();
            self->channel_->close();
        }
    });
    auto launch = [](const char* name, std::function<void()> body) {
        auto completion = ssh::ConnectionThreads::launch(name, std::move(body));
        if (!completion) {
            ProcessThreads::throwRefused();
        }
        return completion;
    };
    // Where the channel can hand over what it receives on its own receiving thread, replies are decoded
    // and delivered there: no thread of the session's is woken per reply.
    auto reading = std::make_shared<Reading>(std::move(decoder));
    SSHDataChannel::Consumer consumer;
    consumer.data = [weak, reading](std::span<const std::uint8_t> chunk) {
        reading->call([&] {
            reading->decoder.append(chunk);
            reading->stopped = !deliverDecoded(weak, reading->decoder, reading->batch);
        });
    };
    consumer.end = [weak, reading](std::exception_ptr failure) {
        reading->call([&] {
            reading->stopped = true;
            if (auto self = weak.lock()) {
                self->failAll(failure ? failure
                                      : std::make_exception_ptr(SFTPError::connectionLost("channel closed by peer")));
            }
        });
    };
    {
        std::lock_guard lock(tasksMutex_);
        reading_ = reading;
    }
    const bool handedOver = channel_->deliverTo(std::move(consumer));
    std::lock_guard lock(tasksMutex_);
    if (!handedOver) {
        reading_.reset();
        tasks_.push_back(launch("SorvelSFTP.read", [weak, channel = channel_, reading]() mutable {
            readerLoop(weak, std::move(channel), std::move(reading->decoder));
        }));
    }
    tasks_.push_back(launch("SorvelSFTP.write", [weak, outbound = outbound_, channel = channel_]() mutable {
        writerLoop(weak, std::move(outbound), std::move(channel));
    }));
}

bool SFTPConnection::deliverDecoded(const std::weak_ptr<SFTPConnection>& weak, SFTPFrameDecoder& decoder,
                                    std::vector<SFTPPacket>& batch)
{
    batch.clear();
    try {
        while (auto frame = decoder.nextView()) {
            batch.push_back(SFTPPacket::decode(*frame));
        }
    } catch (const SFTPCodecError& malformed) {
        // The packets decoded before it are not delivered: their requests fail with the session.
        if (auto self = weak.lock()) {
            self->failAll(std::make_exception_ptr(SFTPError::badMessage(malformed.description())));
        }
        return false;
    }
    if (batch.empty()) {
        return !weak.expired();
    }
    auto self = weak.lock();
    if (!self) {
        return false;
    }
    self->deliver(batch);
    return true;
}

void SFTPConnection::readerLoop(std::weak_ptr<SFTPConnection> weak, std::shared_ptr<SSHDataChannel> channel,
                                SFTPFrameDecoder decoder)
{
    ThreadEnd end;
    auto fail = [&](const std::exception_ptr& error) {
        if (auto self = weak.lock()) {
            self->failAll(error);
        }
    };
    std::vector<SFTPPacket> batch;
    for (;;) {
        if (!deliverDecoded(weak, decoder, batch)) {
            return;
        }
        std::optional<Bytes> chunk;
        try {
            chunk = channel->read();
        } catch (...) {
            fail(std::current_exception());
            return;
        }
        if (!chunk) {
            fail(std::make_exception_ptr(SFTPError::connectionLost("channel closed by peer")));
            return;
        }
        decoder.append(std::move(*chunk));
    }
}

void SFTPConnection::writerLoop(std::weak_ptr<SFTPConnection> weak, std::shared_ptr<OutboundQueue> outbound,
                                std::shared_ptr<SSHDataChannel> channel)
{
    ThreadEnd end;
    while (auto batch = outbound->next()) {
        try {
            channel->write(*batch);
        } catch (...) {
            if (auto self = weak.lock()) {
                self->failAll(std::current_exception());
            }
            return;
        }
    }
}

void SFTPConnection::deliver(std::vector<SFTPPacket>& packets)
{
    replies_ += packets.size();
    for (auto& packet : packets) {
        auto* reply = std::get_if<SFTPPacket::Response>(&packet.value);
        if (!reply) {
            logEvent(LogLevel::warning, "Unexpected packet from server", {{"packet", packet.rendering()}});
            continue;
        }
        std::shared_ptr<SFTPPending> pending;
        {
            std::lock_guard lock(tableMutex_);
            auto it = table_.pending.find(reply->id);
            if (it != table_.pending.end()) {
                pending = std::move(it->second);
                table_.pending.erase(it);
            }
        }
        if (!pending) {
            logEvent(LogLevel::warning, "Response for unknown request id", {{"id", std::to_string(reply->id)}});
            continue;
        }
        limiter_.release();
        if (const auto* status = reply->response.as<SFTPResponse::Status>(); status && status->code.rawValue != 0) {
            logEvent(LogLevel::debug, "status",
                     {{"id", std::to_string(reply->id)},
                      {"type", pending->request().type},
                      {"code", status->code.description()},
                      {"message", status->message},
                      {"path", pending->request().path.value_or("")}});
        }
        pending->fulfill(SFTPOutcome::success(std::move(reply->response)));
    }
}

std::shared_ptr<SFTPPending> SFTPConnection::start(SFTPRequest request, SFTPPending::Completion onComplete)
{
    limiter_.acquire();
    return startHolding(std::move(request), std::move(onComplete));
}

std::shared_ptr<SFTPPending> SFTPConnection::startHolding(SFTPRequest request, SFTPPending::Completion onComplete)
{
    auto pending = std::make_shared<SFTPPending>(request.summary(), std::move(onComplete));
    std::uint32_t id = 0;
    std::exception_ptr failure;
    {
        std::lock_guard lock(tableMutex_);
        if (table_.failure) {
            failure = table_.failure;
        } else {
            // After the ids wrap, one still outstanding is passed over, never overwritten; at most
            // `limit` ids are outstanding, so a free one is near.
            id = table_.nextID;
            while (table_.pending.contains(id)) {
                id = following(id);
            }
            table_.nextID = following(id);
            table_.pending.emplace(id, pending);
        }
    }
    if (failure) {
        limiter_.release();
        std::rethrow_exception(failure);
    }
    logEvent(LogLevel::debug, "request", requestParams(request, id));
    if (outbound_->enqueue(SFTPPacket::encodeFramed(id, request))) {
        return pending;
    }
    bool wasOutstanding = false;
    {
        std::lock_guard lock(tableMutex_);
        wasOutstanding = table_.pending.erase(id) > 0;
    }
    if (wasOutstanding) {
        limiter_.release();
        pending->fulfill(SFTPOutcome::failure(std::make_exception_ptr(SFTPError::connectionLost(closedMessage))));
    }
    throw SFTPError::connectionLost(closedMessage);
}

void SFTPConnection::failAll(const std::exception_ptr& error, bool byItself)
{
    std::vector<std::shared_ptr<SFTPPending>> taken;
    std::vector<std::function<void(const std::exception_ptr&)>> watchers;
    {
        std::lock_guard lock(tableMutex_);
        if (!table_.failure) {
            table_.failure = error;
            table_.failedByItself = byItself;
            if (byItself) {
                watchers.swap(table_.failureWatchers);
            }
            table_.failureWatchers.clear();
        }
        taken.reserve(table_.pending.size());
        for (auto& [id, pending] : table_.pending) {
            taken.push_back(std::move(pending));
        }
        table_.pending.clear();
    }
    if (!taken.empty()) {
        logEvent(LogLevel::error, "SFTP session failed with requests in flight",
                 {{"inFlight", std::to_string(taken.size())}}, error);
    }
    for (auto& pending : taken) {
        limiter_.release();
        pending->fulfill(SFTPOutcome::failure(error));
    }
    outbound_->close();
    for (auto& watcher : watchers) {
        try {
            watcher(error);
        } catch (...) {
            // One that cannot hand the news on (out of memory) leaves the others theirs.
        }
    }
}

void SFTPConnection::whenFailed(std::function<void(const std::exception_ptr&)> failed)
{
    std::exception_ptr failure;
    {
        std::lock_guard lock(tableMutex_);
        if (!table_.failure) {
            table_.failureWatchers.push_back(std::move(failed));
            return;
        }
        if (!table_.failedByItself) {
            return;
        }
        failure = table_.failure;
    }
    failed(failure);
}

void SFTPConnection::shutdown() noexcept
{
    failAll(std::make_exception_ptr(SFTPError::connectionLost(closedMessage)), false);
    channel_->close();
    {
        std::lock_guard lock(tasksMutex_);
        shutDown_ = true;
    }
    detachReading();
    stopThreads();
}

void SFTPConnection::detachReading() noexcept
{
    std::shared_ptr<Reading> reading;
    {
        std::lock_guard lock(tasksMutex_);
        reading = reading_;
    }
    if (!reading) {
        return;
    }
    if (reading->inside.load() == std::this_thread::get_id()) {
        // From within a call of the consumer (a completion that shut the session down): that call holds
        // `busy` and touches the session no more once it returns.
        reading->detached = true;
        return;
    }
    std::lock_guard hold(reading->busy);
    reading->detached = true;
}

void SFTPConnection::stopThreads() noexcept
{
    std::vector<std::shared_ptr<ProcessThreads::Completion>> threads;
    {
        std::lock_guard lock(tasksMutex_);
        threads.swap(tasks_);
    }
    for (auto& thread : threads) {
        // A session released on its own reader leaves that thread to end by itself.
        if (!thread->isCurrentThread()) {
            thread->wait();
        }
    }
}

std::optional<SFTPResponse> SFTPConnection::tidyUp(SFTPRequest request) noexcept
{
    const auto type = request.summary().type;
    try {
        // Every slot may be held by requests the server will never answer.
        if (!whileAnswering([&](auto deadline) { return limiter_.acquireBy(deadline); })) {
            giveUp(type);
            return std::nullopt;
        }
        return tidyUp(startHolding(std::move(request), {}));
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<SFTPResponse> SFTPConnection::tidyUp(const std::shared_ptr<SFTPPending>& pending) noexcept
{
    try {
        if (!whileAnswering([&](auto deadline) { return pending->arrivesBy(deadline); })) {
            giveUp(pending->request().type);
            return std::nullopt;
        }
        return withoutCancellation([&] { return pending->value(); });
    } catch (...) {
        return std::nullopt;
    }
}

SFTPConnection::TidyingUp::TidyingUp(SFTPConnection& connection) : connection_(connection)
{
    std::lock_guard lock(connection_.watchMutex_);
    if (connection_.tidyingUp_ == 0) {
        // A task of its own, not the caller's: a cancelled caller's clean-up is watched all the same. It
        // is counted only once it runs, so a start that fails leaves no count that would keep every later
        // clean-up unwatched.
        connection_.watchdog_ =
            withoutCancellation([&] { return spawn([&connection] { connection.watchTidyingUp(); }); });
    }
    ++connection_.tidyingUp_;
}

SFTPConnection::TidyingUp::~TidyingUp()
{
    Task<void> ending;
    {
        std::lock_guard lock(connection_.watchMutex_);
        if (--connection_.tidyingUp_ == 0) {
            ending = std::move(connection_.watchdog_);
        }
    }
    // Cancels and joins the watchdog when this was the last clean-up; a clean-up that starts meanwhile
    // starts a watchdog of its own.
    ending = Task<void>();
}

void SFTPConnection::watchTidyingUp() noexcept
{
    auto seen = replies_.load();
    auto quietSince = std::chrono::steady_clock::now();
    try {
        for (;;) {
            sleepFor(tidyingUpLook);
            const auto now = std::chrono::steady_clock::now();
            const auto replies = replies_.load();
            // A server that answers, or has nothing to answer, is not frozen.
            if (replies != seen || outstandingCount() == 0) {
                seen = replies;
                quietSince = now;
                continue;
            }
            if (now - quietSince >= tidyUpAnswerWait) {
                giveUp("clean-up");
                return;
            }
        }
    } catch (...) {
        // The clean-up ended: its watch ends with it.
    }
}

template <typename Wait> bool SFTPConnection::whileAnswering(Wait&& waitUntil)
{
    // A slow server still answers other requests meanwhile; only one that answers nothing at all for a
    // whole wait is given up.
    auto seen = replies_.load();
    while (!waitUntil(std::chrono::steady_clock::now() + tidyUpAnswerWait)) {
        const auto now = replies_.load();
        if (now == seen) {
            return false;
        }
        seen = now;
    }
    return true;
}

void SFTPConnection::giveUp(const std::string& request) noexcept
{
    const auto waited = std::to_string(tidyUpAnswerWait.count());
    logEvent(LogLevel::error, "server stopped answering", {{"request", request}, {"waitedSeconds", waited}});
    failAll(std::make_exception_ptr(
        SFTPError::connectionLost("the server did not answer for " + waited + " seconds")));
    channel_->close();
}

std::exception_ptr SFTPConnection::sessionFailure() const
{
    std::lock_guard lock(tableMutex_);
    return table_.failure;
}

std::size_t SFTPConnection::outstandingCount() const
{
    std::lock_guard lock(tableMutex_);
    return table_.pending.size();
}

void SFTPConnection::setNextRequestID(std::uint32_t id)
{
    std::lock_guard lock(tableMutex_);
    table_.nextID = id == 0 ? 1 : id;
}

LogParams SFTPConnection::requestParams(const SFTPRequest& request, std::uint32_t id)
{
    LogParams params{{"type", request.typeName()}, {"id", std::to_string(id)}};
    if (auto path = request.namedPath()) {
        params["path"] = *path;
    }
    switch (request.type) {
    case SFTPPacketType::open:
        params["flags"] = lowerHex(request.flags.rawValue);
        break;
    case SFTPPacketType::read:
        params["offset"] = std::to_string(request.offset);
        params["length"] = std::to_string(request.length);
        break;
    case SFTPPacketType::write:
        params["offset"] = std::to_string(request.offset);
        params["length"] = std::to_string(request.data.size());
        break;
    case SFTPPacketType::rename:
        params["to"] = request.secondPath;
        break;
    case SFTPPacketType::symlink:
        params["target"] = request.path;
        break;
    default:
        break;
    }
    return params;
}

} // namespace sorvel::sftp
