// Starting a thread can fail when the process or the user has run out of threads (EAGAIN); the kit
// turns that into one error the explainer can classify instead of a bare std::system_error.
#pragma once

#include <system_error>
#include <thread>
#include <utility>

namespace sorvel {

// Throws SorvelError: POSIX domain, the failure's errno, "Could not start a thread: …".
[[noreturn]] void throwThreadStartFailure(const std::system_error& failure);

// A std::thread running body, or the error above when the thread cannot be started.
template <typename F> std::thread startThread(F&& body)
{
    try {
        return std::thread(std::forward<F>(body));
    } catch (const std::system_error& failure) {
        throwThreadStartFailure(failure);
    }
}

} // namespace sorvel
