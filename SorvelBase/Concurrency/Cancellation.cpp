#include "SorvelBase/Concurrency/Cancellation.h"

#include <condition_variable>
#include <mutex>

namespace sorvel {

namespace {
thread_local std::stop_token threadToken;
}

std::stop_token currentStopToken() { return threadToken; }

bool isTaskCancelled() { return threadToken.stop_requested(); }

void checkCancellation()
{
    if (threadToken.stop_requested()) {
        throw CancellationError();
    }
}

StopTokenScope::StopTokenScope(std::stop_token token) : previous_(std::move(threadToken))
{
    threadToken = std::move(token);
}

StopTokenScope::~StopTokenScope() { threadToken = std::move(previous_); }

CancellationHandler::CancellationHandler(std::function<void()> onCancel)
{
    callback_.emplace(threadToken, std::move(onCancel));
}

void sleepFor(std::chrono::nanoseconds duration)
{
    std::mutex mutex;
    std::condition_variable_any cv;
    std::unique_lock lock(mutex);
    auto token = threadToken;
    cv.wait_for(lock, token, duration, [] { return false; });
    if (token.stop_requested()) {
        throw CancellationError();
    }
}

} // namespace sorvel
