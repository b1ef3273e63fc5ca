// Tasks are threads: spawn starts one under a stop token linked to the spawner's, with the spawner's
// task-local bindings. The handle cancels and joins; dropping it cancels and joins, like std::jthread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>
#include <type_traits>

#include "SorvelBase/Concurrency/Future.h"
#include "SorvelBase/Concurrency/TaskLocal.h"
#include "SorvelBase/Concurrency/ThreadStart.h"

namespace sorvel {

namespace detail {
// A stop source that also stops when the parent token does.
struct LinkedStopSource {
    std::stop_source source;
    std::optional<std::stop_callback<std::function<void()>>> parentLink;

    explicit LinkedStopSource(const std::stop_token& parent)
    {
        parentLink.emplace(parent, [s = source]() mutable { s.request_stop(); });
    }
};
} // namespace detail

template <typename T> class Task {
public:
    Task() = default;
    Task(Task&&) noexcept = default;
    Task& operator=(Task&& other) noexcept
    {
        finish();
        link_ = std::move(other.link_);
        future_ = std::move(other.future_);
        thread_ = std::move(other.thread_);
        return *this;
    }
    ~Task() { finish(); }

    void cancel()
    {
        if (link_) {
            link_->source.request_stop();
        }
    }
    bool isCancelled() const { return link_ && link_->source.stop_requested(); }
    bool isFinished() const { return future_.valid() && future_.isReady(); }

    // Waits for the task and returns its value or rethrows its error. The task is linked to the
    // spawner's cancellation, so this wait itself does not give up on cancellation.
    T get()
    {
        join();
        return withoutCancellation([&]() -> T { return future_.get(); });
    }

    void join()
    {
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    // Lets the task run on after the handle is gone.
    void detach()
    {
        if (thread_.joinable()) {
            thread_.detach();
        }
    }

    template <typename F> friend auto spawn(F&& body) -> Task<std::invoke_result_t<std::decay_t<F>>>;

private:
    // Only a task this handle still owns is cancelled: a detached one runs on, and one already
    // joined has nothing left to cancel.
    void finish()
    {
        if (thread_.joinable()) {
            cancel();
            thread_.join();
        }
    }

    std::shared_ptr<detail::LinkedStopSource> link_;
    Future<T> future_;
    std::thread thread_;
};

template <typename F> auto spawn(F&& body) -> Task<std::invoke_result_t<std::decay_t<F>>>
{
    using R = std::invoke_result_t<std::decay_t<F>>;
    Task<R> task;
    auto snapshot = TaskSnapshot::capture();
    task.link_ = std::make_shared<detail::LinkedStopSource>(snapshot.token);
    Promise<R> promise;
    task.future_ = promise.future();
    snapshot.token = task.link_->source.get_token();
    task.thread_ = startThread([snapshot = std::move(snapshot), promise = std::move(promise),
                                body = std::forward<F>(body), link = task.link_]() mutable {
        TaskSnapshotScope scope(snapshot);
        fulfil(promise, body);
    });
    return task;
}

} // namespace sorvel
