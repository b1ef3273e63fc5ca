// A counting limiter with a first-in first-out queue of waiting threads, a limit that can change and a
// high-water mark: the in-flight request limit of an SFTP session, and the upload windows and
// one-question gate of the transfer code. Each waiter carries its own cancellation, so no cancel is
// lost and a waiter that gave up holds no slot.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace sorvel::sftp {

class AsyncLimiter {
public:
    // A limit below 1 is 1.
    explicit AsyncLimiter(std::int64_t limit);
    AsyncLimiter(const AsyncLimiter&) = delete;
    AsyncLimiter& operator=(const AsyncLimiter&) = delete;

    // Returns holding one slot. A free slot is never taken past a queued waiter. Throws
    // CancellationError, holding no slot, when the calling task is cancelled before a slot is granted;
    // a slot granted first is kept (the caller releases it as usual).
    void acquire();
    // The same for a clean-up, whatever the caller's cancellation: false, holding no slot, when no slot
    // was granted by `deadline`.
    bool acquireBy(std::chrono::steady_clock::time_point deadline);
    // Hands the slot to the oldest waiter, or frees it when none waits (never below 0).
    void release() noexcept;
    // Changes the capacity (at least 1) and lets waiters in while slots are free; lowering it takes no
    // slot back from its holders.
    void setLimit(std::int64_t limit);

    std::int64_t currentLimit() const;
    std::int64_t highWaterMark() const;
    // The high-water mark becomes the number of slots now in use.
    void resetHighWaterMark();
    std::int64_t inUse() const;
    std::size_t waiting() const;

private:
    struct Waiter {
        std::condition_variable_any wake;
        bool granted = false;
    };

    void take();

    mutable std::mutex mutex_;
    std::int64_t limit_;
    std::int64_t inUse_ = 0;
    std::int64_t highWater_ = 0;
    std::deque<std::shared_ptr<Waiter>> waiters_;
};

} // namespace sorvel::sftp
