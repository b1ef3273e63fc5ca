// The one thread of the process on which GIO's volume monitor and mount operations live: GIO delivers
// their signals and completions to the main context of the thread that started them, so they get a
// thread of their own with its own context and loop, apart from any toolkit's event loop.
#pragma once

#include <functional>
#include <type_traits>

#include "SorvelBase/Concurrency/Future.h"

namespace sorvel::platform::GioThread {

// Runs `work` on the GIO thread's next turn (started on first use). Once the thread has ended with the
// workers at the end of main, runs it at once on the caller.
void post(std::function<void()> work);
bool isCurrent();

// Runs `work` on the GIO thread and waits for its value or rethrows its error; runs it at once on the
// GIO thread itself. The work must not block: it starts GIO operations and returns.
template <typename F> auto call(F work) -> std::invoke_result_t<F&>
{
    using R = std::invoke_result_t<F&>;
    if (isCurrent()) {
        return work();
    }
    Promise<R> promise;
    auto future = promise.future();
    post([promise, work = std::move(work)]() mutable { fulfil(promise, work); });
    return withoutCancellation([&]() -> R { return future.get(); });
}

} // namespace sorvel::platform::GioThread
