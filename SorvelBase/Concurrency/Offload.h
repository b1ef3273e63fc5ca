// offload: runs one blocking piece of file-system work on the shared pool and waits for it. The pool
// grows whenever every worker is busy, so work that itself offloads never deadlocks. The wait does not
// give up on cancellation; long work polls a CancelFlag or checkCancellation() instead.
#pragma once

#include <chrono>
#include <functional>
#include <type_traits>

#include "SorvelBase/Concurrency/Future.h"
#include "SorvelBase/Concurrency/TaskLocal.h"

namespace sorvel {

// Runs a job on the growing pool. Idle workers end after a while. When no worker can take the job
// (no thread can be started), it is withdrawn, never runs, and the thread-start error is thrown.
void submitToPool(std::function<void()> job);

// Waits until no job of the pool runs or waits, at most `timeout`; answers whether it is idle. A
// program calls it on its way out, after it has cancelled its work: a job still running while the
// process destroys its statics would touch what they destroy.
bool waitForPoolIdle(std::chrono::milliseconds timeout);

template <typename F> auto offload(F&& work) -> std::invoke_result_t<F>
{
    using R = std::invoke_result_t<F>;
    Promise<R> promise;
    auto future = promise.future();
    submitToPool([&work, promise, snapshot = TaskSnapshot::capture()]() mutable {
        TaskSnapshotScope scope(snapshot);
        fulfil(promise, work);
    });
    return withoutCancellation([&]() -> R { return future.get(); });
}

} // namespace sorvel
