/*
 * Holds the single outcome of one request and lets threads wait for it. `fulfill` stores the
 * outcome, runs the callback without the lock and only then sets `ready_`, which every wait
 * depends on. One mutex guards this state.
 */
#include "SorvelSFTP/Session/SFTPPending.h"

#include "SorvelBase/Concurrency/Cancellation.h"

namespace sorvel::sftp {

SFTPPending::SFTPPending(SFTPRequest::Summary request, Completion onComplete)
    : request_(std::move(request)), onComplete_(std::move(onComplete))
{
}

void SFTPPending::fulfill(SFTPOutcome outcome)
{
    Completion callback;
    {
        std::lock_guard lock(mutex_);
        // The first outcome stands; a later one is dropped and runs no callback.
        if (outcome_) {
            return;
        }
        outcome_.emplace(std::move(outcome));
        callback = std::move(onComplete_);
        onComplete_ = nullptr;
    }
    // The outcome no longer changes; nobody but the callback looks at it until `ready_` is set.
    if (callback) {
        try {
            callback(*outcome_);
        } catch (...) {
            // A callback must not throw; if one does, the session's reader goes on regardless.
        }
    }
    {
        std::lock_guard lock(mutex_);
        ready_ = true;
    }
    delivered_.notify_all();
}

void SFTPPending::awaitReady(std::unique_lock<std::mutex>& lock)
{
    if (!ready_) {
        // An outcome that is ready wins over a cancellation. Until then one cancelled wait makes
        // later ones throw at once.
        if (waiterCancelled_ || !delivered_.wait(lock, currentStopToken(), [&] { return ready_; })) {
            waiterCancelled_ = true;
            throw CancellationError();
        }
    }
}

void SFTPPending::awaitOutcome()
{
    std::unique_lock lock(mutex_);
    awaitReady(lock);
}

SFTPResponse& SFTPPending::wait(std::unique_lock<std::mutex>& lock)
{
    awaitReady(lock);
    if (!outcome_->succeeded()) {
        std::rethrow_exception(outcome_->error());
    }
    return *outcome_->response();
}

SFTPResponse SFTPPending::value()
{
    std::unique_lock lock(mutex_);
    return wait(lock);
}

// Moves the reply out of the stored outcome, so take it once; `value` copies and can be repeated.
SFTPResponse SFTPPending::takeValue()
{
    std::unique_lock lock(mutex_);
    return std::move(wait(lock));
}

bool SFTPPending::isFulfilled() const
{
    std::lock_guard lock(mutex_);
    // Can be true while the callback still runs and waiters are blocked.
    return outcome_.has_value();
}

// Ignores cancellation, also that of an earlier wait, so a clean-up can still await the reply.
// After true, `takeValue` does not block.
bool SFTPPending::arrivesBy(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(mutex_);
    return delivered_.wait_until(lock, deadline, [&] { return ready_; });
}

} // namespace sorvel::sftp
