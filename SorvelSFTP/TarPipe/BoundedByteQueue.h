// The hand-over between the tar stream producer and the writer that feeds the exec channel. A byte
// counts against the capacity from its push until the writer acknowledges the batch that held it, so
// the limit bounds what waits here plus what is being sent. The producer waits for room, the writer
// for bytes; either side, or their owner, can fail the queue, which releases both. Cancellation wakes
// neither side: every owner path that stops one side for good must call `fail`.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <vector>

#include "SorvelBase/Model/Bytes.h"

namespace sorvel::sftp {

class BoundedByteQueue {
public:
    // What the queue holds, for the owner's statistics and for tests.
    struct Counts {
        std::int64_t buffered = 0;
        // The largest `buffered` right after a push.
        std::int64_t peak = 0;
        // Index of the first piece not yet popped, and the slots held (consumed ones included).
        std::int64_t head = 0;
        std::int64_t slotCount = 0;
    };

    // Both raised to 1 when below it; a batch is never larger than the capacity.
    BoundedByteQueue(std::int64_t capacity, std::int64_t maxBatch);
    BoundedByteQueue(const BoundedByteQueue&) = delete;
    BoundedByteQueue& operator=(const BoundedByteQueue&) = delete;

    std::int64_t capacity() const { return capacity_; }
    std::int64_t maxBatch() const { return maxBatch_; }

    // Returns once the bytes are queued; a piece is taken whatever its length when nothing is
    // unacknowledged, so a piece larger than the capacity never blocks for ever. An empty piece returns
    // at once, even on a failed queue. Throws the stored failure.
    void push(Bytes data);
    // One or more whole pieces up to `maxBatch` (a longer piece comes alone), or none once the producer
    // finished and everything was popped. Throws the stored failure; pieces left are never delivered.
    std::optional<Bytes> pop();
    // The writer finished sending a batch of this many bytes.
    void acknowledge(std::int64_t count);
    // The first failure wins; both sides are released.
    void fail(std::exception_ptr error);
    // The producer pushed its last piece.
    void finish();

    std::int64_t peak() const;
    Counts counts() const;

private:
    // Consumed slots are dropped once more than this many make up more than half of the list.
    static constexpr std::int64_t compactionThreshold = 128;

    struct State {
        std::vector<Bytes> chunks;
        std::int64_t head = 0;
        std::int64_t buffered = 0;
        std::int64_t peak = 0;
        bool finished = false;
        std::exception_ptr failure;
    };

    bool hasRoom(std::int64_t length) const;

    const std::int64_t capacity_;
    const std::int64_t maxBatch_;
    mutable std::mutex mutex_;
    std::condition_variable producer_;
    std::condition_variable consumer_;
    State state_;
};

} // namespace sorvel::sftp
