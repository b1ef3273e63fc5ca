// Work off the UI thread with its outcome handed back to it, and the way back for a worker that needs
// a main-thread value. Every listing, sort and look-up of the pane model goes through these; the hop
// itself is Sorvel/Operations/MainThread.h.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>

#include <QCoreApplication>
#include <QObject>
#include <QPointer>

#include "Sorvel/Operations/MainThread.h"

#include "SorvelBase/Concurrency/Future.h"
#include "SorvelBase/Concurrency/Offload.h"

namespace sorvel::app {

// The value of a piece of work or the error it threw.
template <typename T> class Outcome {
public:
    static Outcome success(T value)
    {
        Outcome o;
        o.value_.emplace(std::move(value));
        return o;
    }
    static Outcome failure(std::exception_ptr error)
    {
        Outcome o;
        o.error_ = std::move(error);
        return o;
    }
    template <typename F> static Outcome of(F&& work) noexcept
    {
        try {
            return success(std::forward<F>(work)());
        } catch (...) {
            return failure(std::current_exception());
        }
    }

    bool succeeded() const { return value_.has_value(); }
    T& value() { return *value_; }
    const T& value() const { return *value_; }
    const std::exception_ptr& error() const { return error_; }

private:
    std::optional<T> value_;
    std::exception_ptr error_;
};

// Runs `work` on the shared pool under `token` (what the provider calls see as the task's
// cancellation), then `apply` with its Outcome on the main thread, only while `context` still exists.
// A result never arrives within the call that started the work.
template <typename Work, typename Apply>
void runOffMainThread(QObject* context, std::stop_token token, Work work, Apply apply)
{
    using R = std::invoke_result_t<Work&>;
    QPointer<QObject> guard(context);
    submitToPool([guard, token = std::move(token), work = std::move(work), apply = std::move(apply)]() mutable {
        auto outcome = std::make_shared<Outcome<R>>([&] {
            StopTokenScope scope(token);
            return Outcome<R>::of(work);
        }());
        postToMain([guard, outcome, apply]() mutable {
            if (guard) {
                apply(std::move(*outcome));
            }
        });
    });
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
