// A task whose thread the process keeps (ProcessThreads) rather than its handle: for work that nobody
// may wait for (an operation the main thread started, a request to a device on the network) and that
// still must not run on past main. Like `spawn`, it runs under a stop token linked to the spawner's,
// with the spawner's task-local bindings. Dropping the handle cancels the task and lets it end on its
// own; the end of main cancels every task of its stage that still runs, then joins its thread.
//
//     auto task = spawnKept(ProcessThreads::Stage::connections, "Sorvel.operation", [] { return work(); });
//     task.cancel(); // or let the handle go
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "SorvelBase/Concurrency/Future.h"
#include "SorvelBase/Concurrency/ProcessThreads.h"
#include "SorvelBase/Concurrency/Task.h"

namespace sorvel {

template <typename T> class KeptTask {
public:
    KeptTask() = default;
    KeptTask(KeptTask&&) noexcept = default;
    KeptTask& operator=(KeptTask&& other) noexcept
    {
        cancel();
        link_ = std::move(other.link_);
        future_ = std::move(other.future_);
        return *this;
    }
    // Cancels; never waits.
    ~KeptTask() { cancel(); }

    void cancel()
    {
        if (link_) {
            link_->source.request_stop();
        }
    }
    bool isCancelled() const { return link_ && link_->source.stop_requested(); }
    // The body has returned or thrown; its thread may still be ending.
    bool isFinished() const { return future_.valid() && future_.isReady(); }

    // Waits for the body's value or rethrows its error; with a timeout, throws TimeoutError when it runs
    // out first. As with Task::get, the wait does not give up when the waiting task is cancelled.
    T get(std::optional<std::chrono::nanoseconds> timeout = std::nullopt)
    {
        return withoutCancellation([&]() -> T { return future_.get(timeout); });
    }

    template <typename F>
    friend auto spawnKept(ProcessThreads::Stage stage, std::string name, F&& body)
        -> KeptTask<std::invoke_result_t<std::decay_t<F>>>;

private:
    std::shared_ptr<detail::LinkedStopSource> link_;
    Future<T> future_;
};

// Starts `body` on a thread kept in `stage`, named `name` in the report of threads that would not end.
// Throws the kit's thread-start failure when no thread can be started, and once the end of `stage` has
// begun.
template <typename F>
auto spawnKept(ProcessThreads::Stage stage, std::string name, F&& body)
    -> KeptTask<std::invoke_result_t<std::decay_t<F>>>
{
    using R = std::invoke_result_t<std::decay_t<F>>;
    KeptTask<R> task;
    auto snapshot = TaskSnapshot::capture();
    task.link_ = std::make_shared<detail::LinkedStopSource>(snapshot.token);
    Promise<R> promise;
    task.future_ = promise.future();
    snapshot.token = task.link_->source.get_token();
    // Registered before the thread starts: an end that begins in between refuses the thread.
    ProcessThreads::onEnd(stage, task.link_, [source = task.link_->source]() mutable { source.request_stop(); });
    // The thread holds the link, and with it the step, until the body is done.
    if (!ProcessThreads::launch(stage, std::move(name),
                                [snapshot = std::move(snapshot), promise = std::move(promise),
                                 body = std::make_shared<std::decay_t<F>>(std::forward<F>(body)),
                                 link = task.link_]() mutable {
                                    TaskSnapshotScope scope(snapshot);
                                    fulfil(promise, *body);
                                })) {
        ProcessThreads::throwRefused();
    }
    return task;
}

} // namespace sorvel
