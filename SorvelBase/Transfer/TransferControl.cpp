/*
 * Holds workers at a shared gate while the user or an open question keeps it closed. The public
 * calls change these reasons under the mutex and let settleLocked derive the gate from them; a
 * call that opened it wakes the waiters after unlocking. Each opening raises the generation, which
 * shows that a pause ended even if another has begun.
 */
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
    userPaused_ = true;
    // This can close the gate but not open it, so there is nobody to wake.
    settleLocked();
}

void TransferControl::resume()
{
    bool opened = false;
    {
        std::lock_guard lock(mutex_);
        userPaused_ = false;
        // The count of open questions stays, so their later answers still pair up with it.
        questionsHold_ = false;
        opened = settleLocked();
    }
    if (opened) {
        condition_.notify_all();
    }
}

void TransferControl::endUserPause()
{
    bool opened = false;
    {
        std::lock_guard lock(mutex_);
        userPaused_ = false;
        opened = settleLocked();
    }
    if (opened) {
        condition_.notify_all();
    }
}

bool TransferControl::settleLocked()
{
    const bool closed = userPaused_ || questionsHold_;
    // A second reason to close changes nothing: the pause keeps its start time and is counted
    // once.
    if (closed == paused_) {
        return false;
    }
    paused_ = closed;
    if (closed) {
        pauseStart_ = uptimeSeconds();
        return false;
    }
    ++generation_;
    if (pauseStart_) {
        accumulatedPause_ += uptimeSeconds() - *pauseStart_;
        pauseStart_.reset();
    }
    return true;
}

void TransferControl::beginQuestion()
{
    std::lock_guard lock(mutex_);
    // Every question holds the workers, also one that comes after the user resumed during an earlier one.
    ++openQuestions_;
    questionsHold_ = true;
    settleLocked();
}

void TransferControl::endQuestion()
{
    bool opened = false;
    {
        std::lock_guard lock(mutex_);
        // An answer without an open question is ignored; of three overlapping questions, the first
        // two answers leave the gate as it is.
        if (openQuestions_ == 0 || --openQuestions_ > 0) {
            return;
        }
        questionsHold_ = false;
        opened = settleLocked();
    }
    if (opened) {
        condition_.notify_all();
    }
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
    // The wait returns false only when a stop was requested and the generation is still unchanged.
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
        // Nothing signals a change of the caller's predicate, so the wait is cut into short steps.
        // Unlike waitIfPaused, this loop looks at the gate itself and stays when a new pause began
        // before it woke.
        condition_.wait_for(lock, std::chrono::milliseconds(100));
    }
    return !isCancelled();
}

} // namespace sorvel
