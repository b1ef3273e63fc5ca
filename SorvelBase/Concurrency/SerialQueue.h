// A serial queue: one thread that runs submitted work in order. Owning a queue is how a class keeps
// state that only that thread touches.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

#include "SorvelBase/Concurrency/Future.h"
#include "SorvelBase/Concurrency/ProcessThreads.h"

namespace sorvel {

class SerialQueue {
public:
    explicit SerialQueue(std::string label);
    // A queue of the whole run (a shared object's, never destroyed before main ends): its thread is kept
    // by the process, and the end of main's `stage` lets it run what is queued and end; from then on
    // `async` runs its work on the caller, as after `finish`.
    SerialQueue(std::string label, ProcessThreads::Stage stage);
    // Runs what is queued, then stops. Destroyed by work running on the queue itself, the queue's
    // thread finishes what is queued on its own and ends.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return label_; }

    // Work that throws is ended there; the queue goes on with the next.
    void async(std::function<void()> work);

    // Runs work on the queue and waits for its result. Must not be called from the queue itself.
    template <typename F> auto sync(F&& work) -> std::invoke_result_t<F>
    {
        using R = std::invoke_result_t<F>;
        Promise<R> promise;
        auto future = promise.future();
        async([&work, promise]() mutable {
            fulfil(promise, work);
        });
        return withoutCancellation([&]() -> R { return future.get(); });
    }

    // Waits until everything queued before this call has run.
    void drain();
    // Runs what is queued and joins the thread. From then on `async` runs its work at once on the
    // calling thread, one work at a time, so a queue that lives on past the end of main (the logger's)
    // keeps no thread running. Does nothing on the queue itself.
    void finish();
    // From any thread, also while another one finishes or destroys the queue.
    bool isCurrent() const
    {
        const auto self = std::this_thread::get_id();
        return self == state_->queueThread.load() || self == state_->inlineThread.load();
    }

private:
    // Shared with the thread, so that the thread may outlive a queue destroyed from its own work.
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        std::deque<std::function<void()>> work;
        bool stopping = false;
        // Set by the thread as it ends; later work runs on its caller, under `inlineOrder`.
        bool finished = false;
        std::recursive_mutex inlineOrder;
        std::atomic<std::thread::id> inlineThread{};
        // The queue's thread while it runs; what `isCurrent` compares with, since `thread_` changes
        // as the thread is joined.
        std::atomic<std::thread::id> queueThread{};
    };
    static void run(const std::shared_ptr<State>& state, const std::string& name);
    static void stop(State& state);
    // Waits for the thread to end, unless called on it.
    void end();

    std::string label_;
    std::shared_ptr<State> state_;
    std::thread thread_;
    // For a queue whose thread the process keeps.
    std::shared_ptr<ProcessThreads::Completion> kept_;
};

} // namespace sorvel
