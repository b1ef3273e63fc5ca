/*
 * Hands out a bounded number of slots under one mutex and queues the threads that find none free.
 * Each queued thread sleeps on its own condition variable, so a grant wakes just the thread it is
 * for. The granting side dequeues a waiter and marks it granted under one lock, so a waiter still
 * unmarked is still queued and removes itself when giving up.
 */
#include "SorvelSFTP/Session/AsyncLimiter.h"

#include <algorithm>
#include <vector>

#include "SorvelBase/Concurrency/Cancellation.h"

namespace sorvel::sftp {

namespace {

std::int64_t clamped(std::int64_t limit)
{
    return std::max<std::int64_t>(limit, 1);
}

} // namespace

AsyncLimiter::AsyncLimiter(std::int64_t limit) : limit_(clamped(limit)) {}

// Needs mutex_ held by the caller.
void AsyncLimiter::take()
{
    ++inUse_;
    highWater_ = std::max(highWater_, inUse_);
}

void AsyncLimiter::acquire()
{
    // The quick path below never looks at the stop token, so a cancelled task is stopped here even
    // when a slot is free.
    checkCancellation();
    std::unique_lock lock(mutex_);
    if (inUse_ < limit_ && waiters_.empty()) {
        take();
        return;
    }
    auto waiter = std::make_shared<Waiter>();
    waiters_.push_back(waiter);
    // The wait ends on the grant or on the task's cancellation, whichever the lock sees first.
    if (waiter->wake.wait(lock, currentStopToken(), [&] { return waiter->granted; })) {
        return;
    }
    waiters_.erase(std::find(waiters_.begin(), waiters_.end(), waiter));
    throw CancellationError();
}

bool AsyncLimiter::acquireBy(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(mutex_);
    if (inUse_ < limit_ && waiters_.empty()) {
        take();
        return true;
    }
    auto waiter = std::make_shared<Waiter>();
    waiters_.push_back(waiter);
    if (waiter->wake.wait_until(lock, deadline, [&] { return waiter->granted; })) {
        return true;
    }
    waiters_.erase(std::find(waiters_.begin(), waiters_.end(), waiter));
    return false;
}

void AsyncLimiter::release() noexcept
{
    // Shared ownership keeps the condition variable alive for the notify after the lock is
    // dropped, when the waiting thread may already have returned.
    std::shared_ptr<Waiter> next;
    {
        std::lock_guard lock(mutex_);
        if (waiters_.empty()) {
            inUse_ = std::max<std::int64_t>(inUse_ - 1, 0);
        } else {
            // The slot passes on: in use and high water stay as they are.
            next = std::move(waiters_.front());
            waiters_.pop_front();
            next->granted = true;
        }
    }
    if (next) {
        next->wake.notify_one();
    }
}

void AsyncLimiter::setLimit(std::int64_t limit)
{
    std::vector<std::shared_ptr<Waiter>> admitted;
    {
        std::lock_guard lock(mutex_);
        limit_ = clamped(limit);
        // Raising the limit from 2 to 4 with 2 in use and 3 waiting admits two; the third stays
        // queued.
        while (inUse_ < limit_ && !waiters_.empty()) {
            admitted.push_back(std::move(waiters_.front()));
            waiters_.pop_front();
            admitted.back()->granted = true;
            take();
        }
    }
    for (auto& waiter : admitted) {
        waiter->wake.notify_one();
    }
}

std::int64_t AsyncLimiter::currentLimit() const
{
    std::lock_guard lock(mutex_);
    return limit_;
}

std::int64_t AsyncLimiter::highWaterMark() const
{
    std::lock_guard lock(mutex_);
    return highWater_;
}

void AsyncLimiter::resetHighWaterMark()
{
    std::lock_guard lock(mutex_);
    // Slots still held count at once, so the mark never lies below inUse_.
    highWater_ = inUse_;
}

std::int64_t AsyncLimiter::inUse() const
{
    std::lock_guard lock(mutex_);
    return inUse_;
}

std::size_t AsyncLimiter::waiting() const
{
    std::lock_guard lock(mutex_);
    return waiters_.size();
}

} // namespace sorvel::sftp
