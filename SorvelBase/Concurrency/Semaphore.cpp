#include "SorvelBase/Concurrency/Semaphore.h"

#include "SorvelBase/Concurrency/Cancellation.h"

namespace sorvel {

void Semaphore::acquire()
{
    std::unique_lock lock(mutex_);
    auto token = currentStopToken();
    if (!cv_.wait(lock, token, [this] { return count_ > 0; })) {
        throw CancellationError();
    }
    --count_;
}

bool Semaphore::tryAcquire(std::chrono::nanoseconds timeout)
{
    std::unique_lock lock(mutex_);
    auto token = currentStopToken();
    if (!cv_.wait_for(lock, token, timeout, [this] { return count_ > 0; })) {
        if (token.stop_requested()) {
            throw CancellationError();
        }
        return false;
    }
    --count_;
    return true;
}

void Semaphore::release(std::ptrdiff_t units)
{
    {
        std::lock_guard lock(mutex_);
        count_ += units;
    }
    if (units == 1) {
        cv_.notify_one();
    } else {
        cv_.notify_all();
    }
}

} // namespace sorvel
