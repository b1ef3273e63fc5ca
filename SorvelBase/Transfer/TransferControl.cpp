#include "SorvelBase/Transfer/TransferControl.h"

#include <chrono>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Concurrency/Clocks.h"

namespace sorvel {

double TransferControl::uptimeSeconds()
{
    return std::chrono::duration<double>(UptimeClock::now().time_since_epoch()).count();
}

bool TransferControl::isPaused() const
{
    std::lock_guard lock(mutex_);
    return paused_;
}

std::int64_t TransferControl::generation() const
{
    std::lock_guard lock(mutex_);
    return generation_;
}

double TransferControl::pausedDuration() const
{
    std::lock_guard lock(mutex_);
    double total = accumulatedPause_;
    if (pauseStart_) {
        total += uptimeSeconds() - *pauseStart_;
    }
    return total;
}

void TransferControl::pause()
{
    std::lock_guard lock(mutex_);
    if (!paused_) {
        paused_ = true;
        pauseStart_ = uptimeSeconds();
    }
}

void TransferControl::resume()
{
    {
        std::lock_guard lock(mutex_);
        if (!paused_) {
            return;
        }
        openLocked();
    }
    condition_.notify_all();
}

void TransferControl::openLocked()
{
    paused_ = false;
    ++generation_;
    if (pauseStart_) {
        accumulatedPause_ += uptimeSeconds() - *pauseStart_;
        pauseStart_.reset();
    }
}

void TransferControl::beginQuestion()
{
    std::lock_guard lock(mutex_);
    if (openQuestions_++ == 0) {
        questionsPaused_ = false;
    }
    // Every question holds the workers, also one that comes after the user resumed during an earlier
    // one; a gate the questions closed themselves opens when the last of them is answered.
    if (!paused_) {
        paused_ = true;
        pauseStart_ = uptimeSeconds();
        questionsPaused_ = true;
    }
}

void TransferControl::endQuestion()
{
    {
        std::lock_guard lock(mutex_);
        if (openQuestions_ == 0 || --openQuestions_ > 0 || !questionsPaused_) {
            return;
        }
        questionsPaused_ = false;
        if (!paused_) {
            return;
        }
        openLocked();
    }
    condition_.notify_all();
}

void TransferControl::waitIfPaused()
{
    checkCancellation();
    std::unique_lock lock(mutex_);
    if (!paused_) {
        return;
    }
    // A waiter released by a resume goes on without looking at the gate again, so a pause that
    // begins right after is seen at its next call rather than keeping it here.
    std::int64_t seen = generation_;
    auto token = currentStopToken();
    if (!condition_.wait(lock, token, [&] { return generation_ != seen; })) {
        throw CancellationError();
    }
}

bool TransferControl::blockIfPaused(const std::function<bool()>& isCancelled)
{
    std::unique_lock lock(mutex_);
    while (paused_) {
        if (isCancelled()) {
            return false;
        }
        condition_.wait_for(lock, std::chrono::milliseconds(100));
    }
    return !isCancelled();
}

} // namespace sorvel
