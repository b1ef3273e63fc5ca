// A counting semaphore whose waits wake when the waiting task is cancelled.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace sorvel {

class Semaphore {
public:
    explicit Semaphore(std::ptrdiff_t count) : count_(count) {}

    // Takes one unit, waiting as long as needed; throws CancellationError when cancelled first.
    void acquire();
    // Takes one unit within the timeout; false when it ran out. Throws CancellationError when cancelled.
    bool tryAcquire(std::chrono::nanoseconds timeout);
    void release(std::ptrdiff_t units = 1);

private:
    std::mutex mutex_;
    std::condition_variable_any cv_;
    std::ptrdiff_t count_;
};

} // namespace sorvel
