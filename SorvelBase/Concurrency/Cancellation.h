// Cancellation of tasks: each thread runs under a stop token (its task's), inherited by the tasks it
// spawns. Blocking waits of the kit wake on it and throw CancellationError.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace sorvel {

// The error a cancelled task throws out of a wait or a checkCancellation().
class CancellationError : public std::exception {
public:
    const char* what() const noexcept override { return "Cancelled."; }
};

// Thrown by a wait with a timeout that ran out.
class TimeoutError : public std::exception {
public:
    const char* what() const noexcept override { return "The operation timed out."; }
};

// The stop token of the task running on this thread (one that never stops outside any task).
std::stop_token currentStopToken();
bool isTaskCancelled();
// Throws CancellationError when the current task is cancelled.
void checkCancellation();

// Runs this thread under another stop token until the scope ends.
class StopTokenScope {
public:
    explicit StopTokenScope(std::stop_token token);
    ~StopTokenScope();
    StopTokenScope(const StopTokenScope&) = delete;
    StopTokenScope& operator=(const StopTokenScope&) = delete;

private:
    std::stop_token previous_;
};

// Calls a function when the current task is cancelled (at once when it already is), for as long as
// the handler lives. The function runs on the thread that cancels.
class CancellationHandler {
public:
    explicit CancellationHandler(std::function<void()> onCancel);
    CancellationHandler(const CancellationHandler&) = delete;
    CancellationHandler& operator=(const CancellationHandler&) = delete;

private:
    std::optional<std::stop_callback<std::function<void()>>> callback_;
};

// Runs a clean-up body that must finish even when the surrounding task is cancelled.
template <typename F> decltype(auto) withoutCancellation(F&& body)
{
    StopTokenScope scope{std::stop_token{}};
    return std::forward<F>(body)();
}

// Sleeps, waking early and throwing CancellationError when the current task is cancelled.
void sleepFor(std::chrono::nanoseconds duration);

} // namespace sorvel
