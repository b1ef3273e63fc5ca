// One connected stream socket between the SSH connection and the network. A reader thread
// ("SorvelSSH.read") and a writer thread ("SorvelSSH.write") do the blocking system calls; `send` never
// blocks: it writes what the socket takes at once when nothing waits before it and the writer is idle,
// and queues the rest for the writer. `receive` takes everything that has arrived. The reader pauses while 8
// MiB lie unread; the sending side is bounded by its callers through `outBytes` and `waitForDrain`.
// After `deliverTo` the reader hands each chunk to its consumer itself, on its own thread, so that
// what answers the chunk (a packet sent back) costs no hand-over to another thread.
//
// Calling order: a factory, `start()`, then any number of `send`, `receive` and `waitForDrain` (at most
// one `receive` at a time, none after `deliverTo`), then `close()`, which may come from any thread, any
// number of times.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <vector>

#include "SorvelBase/Concurrency/Future.h"
#include "SorvelSSH/Errors/SSHError.h"
#include "SorvelSSH/Wire/Bytes.h"

namespace sorvel::ssh {

class SocketIO : public std::enable_shared_from_this<SocketIO> {
public:
    static constexpr std::size_t readBufferBytes = 262'144;
    static constexpr std::size_t readerPauseBytes = 8'388'608;
    static constexpr std::size_t maxBuffersPerWrite = 64;
    // How long a write may make no progress once `close()` ran before the writer gives up.
    static constexpr std::chrono::seconds closeSendTimeout{2};
    // Buffers the writer has written and keeps for `spareBuffer`, and the bytes they may hold together.
    static constexpr std::size_t maxSpareBuffers = 64;
    static constexpr std::size_t maxSpareBytes = 4'194'304;
    // Linux's 108-byte sun_path less its terminating zero.
    static constexpr std::size_t maxUnixPathBytes = 107;

    // Connects to the host (a name, an IPv4 address or an IPv6 address, bracketed or not) within
    // `timeout` seconds. Blocks the calling thread; cannot be cancelled, the time-out bounds it. Throws
    // hostNotFound, timeout, connectionFailed or unreachable.
    static std::shared_ptr<SocketIO> connectTCP(const std::string& host, int port, double timeout);
    // Connects to a Unix-domain stream socket, with no time limit. Throws connectionFailed ("socket
    // path too long" for more than 107 bytes) or unreachable.
    static std::shared_ptr<SocketIO> connectUnix(const std::string& path);
    // Takes over a connected stream socket; `peer` names it in logs.
    static std::shared_ptr<SocketIO> adopt(int fd, std::string peer);

    // Only the factories make one: the threads keep the object alive through a shared pointer.
    struct Token {
        explicit Token() = default;
    };
    SocketIO(Token, int fd, std::string peer);
    ~SocketIO();
    SocketIO(const SocketIO&) = delete;
    SocketIO& operator=(const SocketIO&) = delete;

    // The numeric address and port for TCP ("[::1]:22", "127.0.0.1:22"), the path for a Unix socket.
    const std::string& peerDescription() const { return peer_; }

    // Starts both threads, once; later calls do nothing, and so does a call after `close()`.
    void start();
    // Hands bytes to the socket and returns at once: written without waiting where the socket takes
    // them, queued for the writer otherwise. Empty data does nothing, even when closed. A write that
    // fails here is the socket's failure, as if the writer had met it.
    // Throws the stored failure, or disconnected("connection closed") after `close()`.
    void send(Bytes data);
    // The next data that arrived, all of it in one piece, or nothing at the end of the stream. Data
    // queued before a failure or the end is always delivered first. Waits while there is none; a
    // cancelled wait throws CancellationError and loses no data.
    std::optional<Bytes> receive();
    // Where the reader hands what it reads once `deliverTo` ran: `data` gets every chunk in arrival order
    // (a view valid for the call only), and `end`, called once after the last chunk, the failure that
    // ended the stream, or nothing for its end or `close()`. Both run on the reader thread, one call at
    // a time, without the socket's lock, so they may send and close.
    struct Delivery {
        std::function<void(ByteView chunk)> data;
        std::function<void(const std::optional<SSHError>& failure)> end;
    };
    // From now on the reader thread hands every chunk to `delivery` instead of queueing it for
    // `receive`. The chunks queued already go first, handed over on this thread before this returns,
    // as is the end when the stream had ended already. Once per socket.
    void deliverTo(Delivery delivery);
    // Returns once fewer than `limit` bytes wait to be written, or the socket failed or is closing, or
    // the waiting task is cancelled. Never throws.
    void waitForDrain(std::size_t limit);
    // An empty buffer to build the next `send` in: one the writer has finished with when there is one,
    // so that a steady stream of packets reuses its memory instead of allocating (and faulting in) each
    // packet afresh. Never throws.
    Bytes spareBuffer() noexcept;
    // Bytes accepted by `send` and not yet written, the batch being written included.
    std::size_t outBytes() const;
    // Bytes read and not yet taken by `receive`.
    std::size_t inBytes() const;
    // Begins an orderly shutdown: what was queued is still written (unless writing fails or makes no
    // progress for `closeSendTimeout`), the reader sees the end of the stream, and the last thread to
    // finish closes the descriptor.
    void close();

private:
    void readLoop();
    void writeLoop();
    void finishReading(std::optional<SSHError> error);
    // Writes one batch; the errno of the failure, or 0.
    int writeBatch(const std::vector<Bytes>& batch);
    void releaseDrainWaiters();
    // Keeps written buffers for `spareBuffer`, within the bounds; under the lock.
    void keepSpares(std::vector<Bytes>& written);
    // A send's write from its own thread, with no wait (`inlineWriting_` set); queues what is left.
    void writeInline(Bytes data);
    struct DrainWaiter;
    // Under the lock: the drain waiters whose limit the queue is now below (all of them after a failure).
    std::vector<DrainWaiter> takeDrainedWaiters();
    void threadEnded();

    struct DrainWaiter {
        std::size_t limit;
        std::uint64_t id;
        Promise<void> promise;
    };

    const int fd_;
    const std::string peer_;

    mutable std::mutex lock_;
    std::vector<Bytes> outQueue_;
    std::size_t outBytes_ = 0;
    bool writerIdle_ = false;
    bool inlineWriting_ = false;
    std::binary_semaphore writeSignal_{0};
    std::vector<DrainWaiter> drainWaiters_;
    std::vector<Bytes> spareBuffers_;
    std::size_t spareBytes_ = 0;
    std::deque<Bytes> inQueue_;
    std::size_t inBytes_ = 0;
    std::optional<Promise<std::optional<Bytes>>> readWaiter_;
    std::uint64_t readWaiterID_ = 0;
    bool readerPaused_ = false;
    std::binary_semaphore readResume_{0};
    bool eof_ = false;
    std::optional<SSHError> failure_;
    bool closing_ = false;
    std::optional<std::chrono::steady_clock::time_point> closedAt_;
    bool started_ = false;
    int liveThreads_ = 0;
    bool fdClosed_ = false;
    std::uint64_t nextWaiterID_ = 1;
    // Set once, under `lock_`; its calls are made holding `deliveryOrder_`, which keeps them one at a
    // time and in arrival order across the reader and `deliverTo`'s hand-over of the queued chunks.
    std::optional<Delivery> delivery_;
    std::mutex deliveryOrder_;
};

} // namespace sorvel::ssh
