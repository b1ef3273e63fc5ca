// The outcome of one outstanding SFTP request: the session fulfils it once, with the reply or with
// the session's failure; the caller waits for it, or gets it through a completion callback that runs
// on the fulfilling thread before any waiter wakes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>

#include "SorvelSFTP/Wire/SFTPPacket.h"

namespace sorvel::sftp {

// A reply or an error.
class SFTPOutcome {
public:
    static SFTPOutcome success(SFTPResponse response) { return SFTPOutcome(std::move(response), nullptr); }
    static SFTPOutcome failure(std::exception_ptr error) { return SFTPOutcome(std::nullopt, std::move(error)); }

    bool succeeded() const { return response_.has_value(); }
    const SFTPResponse* response() const { return response_ ? &*response_ : nullptr; }
    SFTPResponse* response() { return response_ ? &*response_ : nullptr; }
    const std::exception_ptr& error() const { return error_; }

private:
    SFTPOutcome(std::optional<SFTPResponse> response, std::exception_ptr error)
        : response_(std::move(response)), error_(std::move(error))
    {
    }

    std::optional<SFTPResponse> response_;
    std::exception_ptr error_;
};

class SFTPPending {
public:
    // Runs once, on the thread that fulfils the pending (usually the session's reader); it must be
    // short, must not throw and must never wait for another reply of the same session.
    using Completion = std::function<void(const SFTPOutcome&)>;

    explicit SFTPPending(SFTPRequest::Summary request, Completion onComplete = {});
    SFTPPending(const SFTPPending&) = delete;
    SFTPPending& operator=(const SFTPPending&) = delete;

    const SFTPRequest::Summary& request() const { return request_; }

    // Only the first outcome counts; later ones are ignored.
    void fulfill(SFTPOutcome outcome);

    // Waits for the outcome and returns a copy of the reply, or throws the stored error. A task
    // cancelled before the outcome arrives gets CancellationError, and so does every later wait until
    // it arrives. The request itself is not withdrawn: its reply still fulfils the pending.
    SFTPResponse value();
    // The same, moving the reply out: for the one caller that owns the request. A later value() or
    // takeValue() finds the reply emptied.
    SFTPResponse takeValue();
    bool isFulfilled() const;
    // Waits, whatever the caller's cancellation, until the outcome has arrived or `deadline` has
    // passed; true when it arrived.
    bool arrivesBy(std::chrono::steady_clock::time_point deadline);
    // Waits until the outcome is delivered, reply or error, and leaves it for value() or takeValue();
    // CancellationError as they throw it.
    void awaitOutcome();

private:
    // Waits until the outcome is delivered; CancellationError when the waiting task is cancelled first.
    void awaitReady(std::unique_lock<std::mutex>& lock);
    // Waits until the outcome is delivered; throws its error or CancellationError.
    SFTPResponse& wait(std::unique_lock<std::mutex>& lock);

    const SFTPRequest::Summary request_;
    mutable std::mutex mutex_;
    std::condition_variable_any delivered_;
    std::optional<SFTPOutcome> outcome_;
    // The outcome is stored and its callback has run: waiters may look at it.
    bool ready_ = false;
    bool waiterCancelled_ = false;
    Completion onComplete_;
};

} // namespace sorvel::sftp
