#include "SorvelSSH/Transport/SocketIO.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include "SorvelBase/Errors/ErrorIdentity.h"
#include "SorvelSSH/Transport/ConnectionThreads.h"
#include "SorvelSSH/Transport/TCPConnect.h"

namespace sorvel::ssh {

namespace {

using Clock = std::chrono::steady_clock;

// A blocked send returns after this long without progress, so the writer notices a `close()` that
// came while it waited: Linux applies a send time-out only to calls that start after it is set.
constexpr std::chrono::milliseconds sendWakeInterval{500};

SSHError lost(int code)
{
    return SSHError::connectionLost(code, POSIXText::message(code));
}

} // namespace

std::shared_ptr<SocketIO> SocketIO::connectTCP(const std::string& host, int port, double timeout)
{
    auto start = Clock::now();
    // A year is "no limit" for every purpose here and keeps the arithmetic in range.
    double seconds = std::min(timeout, 365.0 * 24 * 3600);
    auto deadline = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                std::max(seconds, 0.0)));
    std::string name = host;
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
        name = name.substr(1, name.size() - 2);
    }
    auto addresses = TCPConnect::resolve(name, port);
    if (!(timeout > 0) || Clock::now() >= deadline) {
        throw SSHError::timeout();
    }
    auto connected = TCPConnect::connectFirst(addresses, deadline);
    int one = 1;
    ::setsockopt(connected.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(connected.fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    std::string address = TCPConnect::numericHost(connected.address);
    std::string peer = address.find(':') != std::string::npos ? "[" + address + "]:" + std::to_string(port)
                                                              : address + ":" + std::to_string(port);
    return adopt(connected.fd, std::move(peer));
}

std::shared_ptr<SocketIO> SocketIO::connectUnix(const std::string& path)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw SSHError::connectionFailed(POSIXText::message(errno));
    }
    if (path.size() > maxUnixPathBytes) {
        ::close(fd);
        throw SSHError::connectionFailed("socket path too long");
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        int code = errno;
        ::close(fd);
        throw SSHError::unreachable(code, POSIXText::message(code));
    }
    return adopt(fd, path);
}

std::shared_ptr<SocketIO> SocketIO::adopt(int fd, std::string peer)
{
    return std::make_shared<SocketIO>(Token{}, fd, std::move(peer));
}

SocketIO::SocketIO(Token, int fd, std::string peer) : fd_(fd), peer_(std::move(peer))
{
    // Writing to a closed peer must give EPIPE, not SIGPIPE: every write passes MSG_NOSIGNAL (Linux has
    // no per-socket switch for it).
    timeval wake{0, static_cast<suseconds_t>(std::chrono::microseconds(sendWakeInterval).count())};
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &wake, sizeof wake);
}

SocketIO::~SocketIO()
{
    // The threads hold the object while they run, so this runs only when none is left.
    if (!fdClosed_) {
        ::close(fd_);
    }
}

void SocketIO::start()
{
    {
        std::lock_guard guard(lock_);
        if (started_) {
            return;
        }
        started_ = true;
        liveThreads_ = 2;
    }
    auto self = shared_from_this();
    // A socket still open at the end of main is closed there, so that its threads end and are joined.
    std::weak_ptr<SocketIO> weak = self;
    ConnectionThreads::keepClosable(weak, [weak] {
        if (auto socket = weak.lock()) {
            socket->close();
        }
    });
    auto launch = [&](const char* name, void (SocketIO::*loop)()) {
        int refusal = ECANCELED; // the end of main has begun
        try {
            if (ConnectionThreads::launch(name, [self, loop]() mutable {
                    (self.get()->*loop)();
                    // The socket goes here when this thread held it last, while the thread is still
                    // counted.
                    self.reset();
                })) {
                return true;
            }
        } catch (...) {
            refusal = EAGAIN;
        }
        std::lock_guard guard(lock_);
        if (!failure_) {
            failure_ = lost(refusal);
        }
        return false;
    };
    if (!launch("SorvelSSH.read", &SocketIO::readLoop)) {
        finishReading(std::nullopt);
        threadEnded();
    }
    if (!launch("SorvelSSH.write", &SocketIO::writeLoop)) {
        // Without a writer the reader is ended too, so that the last thread still closes the descriptor.
        ::shutdown(fd_, SHUT_RDWR);
        releaseDrainWaiters();
        threadEnded();
    }
}

void SocketIO::readLoop()
{
    Bytes buffer(readBufferBytes);
    std::optional<SSHError> error;
    for (;;) {
        {
            std::unique_lock guard(lock_);
            while (inBytes_ >= readerPauseBytes && !closing_) {
                readerPaused_ = true;
                guard.unlock();
                readResume_.acquire();
                guard.lock();
            }
            // After close() nobody takes data any more, and a peer that keeps sending would otherwise
            // keep a shut-down socket readable.
            if (closing_) {
                break;
            }
        }
        ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = lost(errno);
            break;
        }
        if (n == 0) {
            break;
        }
        const ByteView chunk(buffer.data(), static_cast<std::size_t>(n));
        std::optional<Promise<std::optional<Bytes>>> waiter;
        bool handedOver = false;
        {
            std::lock_guard guard(lock_);
            // Decided in one look with the queue: a consumer that takes over takes the queue with it,
            // so a chunk queued after that look would wait for a reader that no longer comes.
            if (delivery_) {
                handedOver = true;
            } else if (readWaiter_) {
                waiter.swap(readWaiter_);
            } else {
                inBytes_ += chunk.size();
                inQueue_.emplace_back(chunk.begin(), chunk.end());
            }
        }
        if (handedOver) {
            // Set once and never changed, so it is read without the lock; the order lock keeps the
            // chunk after what the take-over hands on from the queue.
            std::lock_guard order(deliveryOrder_);
            delivery_->data(chunk);
            continue;
        }
        if (waiter) {
            waiter->setValue(std::optional<Bytes>(Bytes(chunk.begin(), chunk.end())));
        }
    }
    buffer = Bytes();
    finishReading(std::move(error));
    threadEnded();
}

void SocketIO::deliverTo(Delivery delivery)
{
    std::lock_guard order(deliveryOrder_);
    std::deque<Bytes> queued;
    bool ended = false;
    bool resume = false;
    std::optional<SSHError> failure;
    {
        std::lock_guard guard(lock_);
        if (delivery_) {
            throw std::logic_error("SocketIO::deliverTo called twice");
        }
        delivery_ = std::move(delivery);
        queued.swap(inQueue_);
        inBytes_ = 0;
        ended = eof_;
        failure = failure_;
        resume = readerPaused_;
        readerPaused_ = false;
    }
    if (resume) {
        readResume_.release();
    }
    for (const auto& chunk : queued) {
        delivery_->data(chunk);
    }
    // A reader that had not ended yet calls `end` itself when it does.
    if (ended) {
        delivery_->end(failure);
    }
}

void SocketIO::finishReading(std::optional<SSHError> error)
{
    std::optional<Promise<std::optional<Bytes>>> waiter;
    std::optional<SSHError> failure;
    bool delivering = false;
    {
        std::lock_guard guard(lock_);
        eof_ = true;
        if (error && !failure_ && !closing_) {
            failure_ = std::move(error);
        }
        waiter.swap(readWaiter_);
        failure = failure_;
        delivering = delivery_.has_value();
    }
    if (delivering) {
        std::lock_guard order(deliveryOrder_);
        delivery_->end(failure);
        return;
    }
    if (!waiter) {
        return;
    }
    if (failure) {
        waiter->setError(std::make_exception_ptr(*failure));
    } else {
        waiter->setValue(std::nullopt);
    }
}

std::optional<Bytes> SocketIO::receive()
{
    std::unique_lock guard(lock_);
    if (!inQueue_.empty()) {
        Bytes out;
        if (inQueue_.size() == 1) {
            out = std::move(inQueue_.front());
        } else {
            out.reserve(inBytes_);
            for (auto& piece : inQueue_) {
                out.insert(out.end(), piece.begin(), piece.end());
            }
        }
        inQueue_.clear();
        inBytes_ = 0;
        bool resume = readerPaused_;
        readerPaused_ = false;
        guard.unlock();
        if (resume) {
            readResume_.release();
        }
        return out;
    }
    if (failure_) {
        throw *failure_;
    }
    if (eof_ || closing_) {
        return std::nullopt;
    }
    if (readWaiter_) {
        throw std::logic_error("SocketIO::receive called while another receive waits");
    }
    Promise<std::optional<Bytes>> promise;
    auto future = promise.future();
    std::uint64_t id = nextWaiterID_++;
    readWaiter_ = promise;
    readWaiterID_ = id;
    guard.unlock();
    try {
        return future.get();
    } catch (const CancellationError&) {
        guard.lock();
        if (readWaiter_ && readWaiterID_ == id) {
            readWaiter_.reset();
            throw;
        }
        guard.unlock();
        // The reader took the waiter already and is handing it data: take it rather than lose it.
        return withoutCancellation([&] { return future.get(); });
    }
}

void SocketIO::send(Bytes data)
{
    if (data.empty()) {
        return;
    }
    bool wake = false;
    {
        std::unique_lock guard(lock_);
        if (failure_) {
            throw *failure_;
        }
        if (closing_) {
            throw SSHError::disconnected("connection closed");
        }
        outBytes_ += data.size();
        if (writerIdle_ && !inlineWriting_ && outQueue_.empty()) {
            // Nothing waits before these bytes and the writer sleeps: the socket takes what it can at
            // once from this thread, which spares a hand-over to the writer for every packet of a steady
            // stream. Other sends queue meanwhile and the writer stays asleep, so the order holds.
            inlineWriting_ = true;
            guard.unlock();
            writeInline(std::move(data));
            return;
        }
        outQueue_.push_back(std::move(data));
        wake = writerIdle_ && !inlineWriting_;
        if (wake) {
            writerIdle_ = false;
        }
    }
    if (wake) {
        writeSignal_.release();
    }
}

void SocketIO::writeInline(Bytes data)
{
    std::size_t written = 0;
    int error = 0;
    while (written < data.size()) {
        ssize_t n = ::send(fd_, data.data() + written, data.size() - written, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                error = errno;
            }
            break;
        }
    }
    std::vector<DrainWaiter> released;
    bool wake = false;
    {
        std::lock_guard guard(lock_);
        inlineWriting_ = false;
        if (error != 0 && !failure_) {
            failure_ = lost(error);
        }
        if (written == data.size() || failure_) {
            // Written, or dropped with the rest of the queue as the writer drops it after a failure.
            outBytes_ -= data.size();
            std::vector<Bytes> done;
            done.push_back(std::move(data));
            keepSpares(done);
        } else {
            // The rest goes first, before whatever was queued while this thread wrote.
            outBytes_ -= written;
            data.erase(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(written));
            outQueue_.insert(outQueue_.begin(), std::move(data));
        }
        released = takeDrainedWaiters();
        // The writer goes on from here when there is something for it: the rest, what was queued
        // meanwhile, a failure to end on or a close that came meanwhile.
        wake = writerIdle_ && (!outQueue_.empty() || failure_ || closing_);
        if (wake) {
            writerIdle_ = false;
        }
    }
    if (wake) {
        writeSignal_.release();
    }
    for (auto& waiter : released) {
        waiter.promise.setValue();
    }
}

std::vector<SocketIO::DrainWaiter> SocketIO::takeDrainedWaiters()
{
    std::vector<DrainWaiter> released;
    auto keep = std::partition(drainWaiters_.begin(), drainWaiters_.end(), [&](const DrainWaiter& waiter) {
        return !(failure_ || waiter.limit > outBytes_);
    });
    std::move(keep, drainWaiters_.end(), std::back_inserter(released));
    drainWaiters_.erase(keep, drainWaiters_.end());
    return released;
}

int SocketIO::writeBatch(const std::vector<Bytes>& batch)
{
    auto lastProgress = Clock::now();
    std::size_t first = 0;
    std::size_t offset = 0; // into batch[first]
    while (first < batch.size()) {
        iovec vectors[maxBuffersPerWrite];
        std::size_t count = 0;
        for (std::size_t i = first; i < batch.size() && count < maxBuffersPerWrite; ++i) {
            std::size_t skip = i == first ? offset : 0;
            if (batch[i].size() > skip) {
                vectors[count].iov_base = const_cast<std::uint8_t*>(batch[i].data() + skip);
                vectors[count].iov_len = batch[i].size() - skip;
                ++count;
            }
        }
        if (count == 0) {
            break;
        }
        msghdr message{};
        message.msg_iov = vectors;
        message.msg_iovlen = count;
        ssize_t n = ::sendmsg(fd_, &message, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                std::optional<Clock::time_point> closedAt;
                {
                    std::lock_guard guard(lock_);
                    closedAt = closedAt_;
                }
                if (closedAt && Clock::now() - std::max(*closedAt, lastProgress) >= closeSendTimeout) {
                    return EAGAIN;
                }
                continue;
            }
            return errno;
        }
        lastProgress = Clock::now();
        auto written = static_cast<std::size_t>(n);
        while (written > 0 && first < batch.size()) {
            std::size_t left = batch[first].size() - offset;
            if (written >= left) {
                written -= left;
                ++first;
                offset = 0;
            } else {
                offset += written;
                written = 0;
            }
        }
        while (first < batch.size() && batch[first].size() == offset) {
            ++first;
            offset = 0;
        }
    }
    return 0;
}

void SocketIO::writeLoop()
{
    std::unique_lock guard(lock_);
    for (;;) {
        if (!outQueue_.empty() && !failure_) {
            std::vector<Bytes> batch;
            batch.swap(outQueue_);
            guard.unlock();
            std::size_t total = 0;
            for (const auto& piece : batch) {
                total += piece.size();
            }
            int error = writeBatch(batch);
            guard.lock();
            outBytes_ -= total;
            keepSpares(batch);
            batch.clear();
            if (error != 0 && !failure_) {
                failure_ = lost(error);
            }
            std::vector<DrainWaiter> released = takeDrainedWaiters();
            guard.unlock();
            for (auto& waiter : released) {
                waiter.promise.setValue();
            }
            guard.lock();
            if (error != 0) {
                break;
            }
            continue;
        }
        // While a send writes from its own thread the writer waits for it even when closing, so that
        // what that send leaves over is still written.
        if (outQueue_.empty() && (!closing_ || inlineWriting_) && !failure_) {
            writerIdle_ = true;
            guard.unlock();
            writeSignal_.acquire();
            guard.lock();
            continue;
        }
        // A failure drops what is still queued; a closing socket ends once its queue is written.
        break;
    }
    guard.unlock();
    ::shutdown(fd_, SHUT_RDWR);
    releaseDrainWaiters();
    threadEnded();
}

void SocketIO::keepSpares(std::vector<Bytes>& written)
{
    for (auto& buffer : written) {
        if (spareBuffers_.size() >= maxSpareBuffers || spareBytes_ + buffer.capacity() > maxSpareBytes) {
            return;
        }
        spareBytes_ += buffer.capacity();
        spareBuffers_.push_back(std::move(buffer));
    }
}

Bytes SocketIO::spareBuffer() noexcept
{
    std::lock_guard guard(lock_);
    if (spareBuffers_.empty()) {
        return {};
    }
    Bytes buffer = std::move(spareBuffers_.back());
    spareBuffers_.pop_back();
    spareBytes_ -= buffer.capacity();
    buffer.clear();
    return buffer;
}

void SocketIO::releaseDrainWaiters()
{
    std::vector<DrainWaiter> released;
    {
        std::lock_guard guard(lock_);
        released.swap(drainWaiters_);
    }
    for (auto& waiter : released) {
        waiter.promise.setValue();
    }
}

void SocketIO::threadEnded()
{
    std::lock_guard guard(lock_);
    if (--liveThreads_ == 0 && !fdClosed_) {
        // Closed under the lock, so that close() never shuts down a descriptor number already reused.
        fdClosed_ = true;
        ::close(fd_);
    }
}

void SocketIO::waitForDrain(std::size_t limit)
{
    std::unique_lock guard(lock_);
    if (outBytes_ < limit || closing_ || failure_) {
        return;
    }
    Promise<void> promise;
    auto future = promise.future();
    std::uint64_t id = nextWaiterID_++;
    drainWaiters_.push_back({limit, id, promise});
    guard.unlock();
    try {
        future.get();
    } catch (const CancellationError&) {
        guard.lock();
        std::erase_if(drainWaiters_, [&](const DrainWaiter& waiter) { return waiter.id == id; });
    }
}

std::size_t SocketIO::outBytes() const
{
    std::lock_guard guard(lock_);
    return outBytes_;
}

std::size_t SocketIO::inBytes() const
{
    std::lock_guard guard(lock_);
    return inBytes_;
}

void SocketIO::close()
{
    bool started = false;
    bool writerWasIdle = false;
    bool readerWasPaused = false;
    std::optional<Promise<std::optional<Bytes>>> waiter;
    {
        std::lock_guard guard(lock_);
        if (closing_) {
            return;
        }
        closing_ = true;
        closedAt_ = Clock::now();
        started = started_;
        writerWasIdle = writerIdle_;
        readerWasPaused = readerPaused_;
        writerIdle_ = false;
        readerPaused_ = false;
        waiter.swap(readWaiter_);
        if (started && !fdClosed_) {
            // The reader sees the end of the stream.
            ::shutdown(fd_, SHUT_RD);
        }
    }
    if (writerWasIdle) {
        writeSignal_.release();
    }
    if (readerWasPaused) {
        readResume_.release();
    }
    if (waiter) {
        waiter->setValue(std::nullopt);
    }
    if (!started) {
        {
            std::lock_guard guard(lock_);
            started_ = true;
            liveThreads_ = 0;
            if (!fdClosed_) {
                fdClosed_ = true;
                ::close(fd_);
            }
        }
        // Data sent before a start that never came has no writer to wait for.
        releaseDrainWaiters();
    }
}

} // namespace sorvel::ssh
