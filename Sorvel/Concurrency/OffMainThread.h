// The one way off the UI thread and back: work on the shared pool with its outcome handed back to the
// main thread, and the way back for a worker that needs a main-thread value. The pane model's
// listings, sorts and look-ups and the operation centre's short steps go through these; an operation's
// own task (OperationTask) hands its outcome back the same way. The hop itself is MainThread.h.
#pragma once

#include <functional>
#include <memory>
#include <stop_token>
#include <tuple>
#include <type_traits>
#include <utility>

#include <QCoreApplication>
#include <QObject>
#include <QPointer>

#include "Sorvel/Concurrency/MainThread.h"
#include "Sorvel/Concurrency/Outcome.h"

#include "SorvelBase/Concurrency/Future.h"
#include "SorvelBase/Concurrency/Offload.h"

namespace sorvel::app {

// Main thread or worker. Hands `outcome` to `apply` on the main thread's next turn, only while the
// object `guard` watches still exists. Every piece of work started off the main thread comes back
// through here, whatever thread it ran on.
template <typename T, typename Apply>
void handBackToMain(QPointer<QObject> guard, Outcome<T> outcome, Apply apply)
{
    auto shared = std::make_shared<Outcome<T>>(std::move(outcome));
    postToMain([guard = std::move(guard), shared, apply = std::move(apply)]() mutable {
        if (guard) {
            apply(std::move(*shared));
        }
    });
}

// Runs `work` on the shared pool under `token` (what the provider calls see as the task's
// cancellation; an empty token for short steps nobody cancels), then `apply` with its Outcome on the
// main thread, only while `context` still exists. A result never arrives within the call that started
// the work.
template <typename Work, typename Apply>
void runOffMainThread(QObject* context, std::stop_token token, Work work, Apply apply)
{
    using R = std::invoke_result_t<Work&>;
    QPointer<QObject> guard(context);
    submitToPool([guard, token = std::move(token), work = std::move(work), apply = std::move(apply)]() mutable {
        auto outcome = [&] {
            StopTokenScope scope(token);
            return Outcome<R>::of(work);
        }();
        handBackToMain(guard, std::move(outcome), std::move(apply));
    });
}

// Main thread. Frees what `held` owns on the shared pool: taking apart a large listing, selection or
// transfer result holds the UI thread as long as building it did.
template <typename... Held> void releaseOffMainThread(Held&&... held)
{
    auto box = std::make_shared<std::tuple<std::decay_t<Held>...>>(std::forward<Held>(held)...);
    submitToPool([box = std::move(box)]() mutable { box.reset(); });
}

// From a worker: runs `work` on the main thread and waits for its value or rethrows its error; on the
// main thread it runs at once. The wait ends with CancellationError when the waiting task is
// cancelled. The main thread must never wait on the caller, or both would wait forever.
template <typename F> auto onMainThread(F work) -> std::invoke_result_t<F&>
{
    using R = std::invoke_result_t<F&>;
    if (isMainThread() || QCoreApplication::instance() == nullptr) {
        return work();
    }
    Promise<R> promise;
    auto future = promise.future();
    postToMain([promise, work = std::move(work)]() mutable { fulfil(promise, work); });
    return future.get();
}

} // namespace sorvel::app
