// The queue of framed requests between the threads that start requests and a session's one writer,
// which takes them in batches of at most `maxBatch` bytes per channel write.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

#include "SorvelBase/Model/Bytes.h"

namespace sorvel::sftp {

class OutboundQueue {
public:
    explicit OutboundQueue(std::size_t maxBatch) : maxBatch_(maxBatch) {}
    OutboundQueue(const OutboundQueue&) = delete;
    OutboundQueue& operator=(const OutboundQueue&) = delete;

    // False, dropping the bytes, once the queue is closed. A writer that waits is handed this chunk
    // alone.
    bool enqueue(Bytes chunk);
    // For good: queued chunks are dropped and a waiting writer gets nothing.
    void close();
    // The next batch, waiting for one; nothing once the queue is closed.
    std::optional<Bytes> next();
    // Whether the writer waits in next() for a chunk.
    bool writerWaiting() const;

    // The first chunk whatever its size, then the following ones while the total stays within `max`.
    static Bytes takeBatch(std::deque<Bytes>& chunks, std::size_t max);

private:
    const std::size_t maxBatch_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Bytes> chunks_;
    std::optional<Bytes> handoff_;
    bool writerWaiting_ = false;
    bool closed_ = false;
};

} // namespace sorvel::sftp
