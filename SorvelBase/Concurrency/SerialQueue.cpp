#include "SorvelBase/Concurrency/SerialQueue.h"

#include <pthread.h>

#include "SorvelBase/Concurrency/ThreadStart.h"

namespace sorvel {

namespace {

// Thread names are limited to 15 bytes; keep the tail, which tells queues apart.
std::string threadName(const std::string& label)
{
    return label.size() > 15 ? label.substr(label.size() - 15) : label;
}

} // namespace

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)), state_(std::make_shared<State>())
{
    thread_ = startThread([state = state_, name = threadName(label_)] { run(state, name); });
}

SerialQueue::SerialQueue(std::string label, ProcessThreads::Stage stage)
    : label_(std::move(label)), state_(std::make_shared<State>())
{
    ProcessThreads::onEnd(stage, state_, [weak = std::weak_ptr<State>(state_)] {
        if (auto state = weak.lock()) {
            stop(*state);
        }
    });
    kept_ = ProcessThreads::launch(stage, label_, [state = state_, name = threadName(label_)] { run(state, name); });
    if (!kept_) {
        // Made once the end has begun: its work runs on its callers from the start.
        std::lock_guard lock(state_->mutex);
        state_->finished = true;
    }
}

SerialQueue::~SerialQueue()
{
    stop(*state_);
    end();
}

void SerialQueue::stop(State& state)
{
    {
        std::lock_guard lock(state.mutex);
        state.stopping = true;
    }
    state.cv.notify_one();
}

void SerialQueue::end()
{
    if (isCurrent()) {
        // A thread cannot wait for itself; it holds the state and ends once the queue is empty.
        if (thread_.joinable()) {
            thread_.detach();
        }
        return;
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    if (kept_) {
        kept_->wait();
    }
}

void SerialQueue::async(std::function<void()> work)
{
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->finished) {
            state_->work.push_back(std::move(work));
            state_->cv.notify_one();
            return;
        }
    }
    std::lock_guard order(state_->inlineOrder);
    const auto outer = state_->inlineThread.exchange(std::this_thread::get_id());
    try {
        work();
    } catch (...) {
    }
    state_->inlineThread.store(outer);
}

void SerialQueue::finish()
{
    if (isCurrent()) {
        return;
    }
    stop(*state_);
    end();
}

void SerialQueue::drain()
{
    sync([] {});
}

void SerialQueue::run(const std::shared_ptr<State>& state, const std::string& name)
{
    // The thread names itself: naming it from another goes through its /proc entry, which the kernel
    // must then tear down with the thread.
    pthread_setname_np(pthread_self(), name.c_str());
    state->queueThread.store(std::this_thread::get_id());
    for (;;) {
        std::function<void()> next;
        {
            std::unique_lock lock(state->mutex);
            state->cv.wait(lock, [&] { return state->stopping || !state->work.empty(); });
            if (state->work.empty()) {
                // A thread that has ended is no queue's, even when a later one gets its id.
                state->queueThread.store(std::thread::id());
                state->finished = true;
                return;
            }
            next = std::move(state->work.front());
            state->work.pop_front();
        }
        try {
            next();
        } catch (...) {
            // Nobody waits for fire-and-forget work; an escaping error must not end the process.
        }
    }
}

} // namespace sorvel
