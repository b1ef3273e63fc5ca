#include "SorvelBase/Concurrency/SerialQueue.h"

#include <pthread.h>

#include "SorvelBase/Concurrency/ThreadStart.h"

namespace sorvel {

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)), state_(std::make_shared<State>())
{
    // Thread names are limited to 15 bytes; keep the tail, which tells queues apart. The thread names
    // itself: naming it from here goes through its /proc entry, which the kernel must then tear down
    // with the thread.
    std::string name = label_.size() > 15 ? label_.substr(label_.size() - 15) : label_;
    thread_ = startThread([state = state_, name = std::move(name)] {
        pthread_setname_np(pthread_self(), name.c_str());
        run(state);
    });
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->cv.notify_one();
    if (!thread_.joinable()) {
        return;
    }
    if (isCurrent()) {
        // A thread cannot wait for itself; it holds the state and ends once the queue is empty.
        thread_.detach();
    } else {
        thread_.join();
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
    if (isCurrent() || !thread_.joinable()) {
        return;
    }
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->cv.notify_one();
    thread_.join();
}

void SerialQueue::drain()
{
    sync([] {});
}

void SerialQueue::run(const std::shared_ptr<State>& state)
{
    for (;;) {
        std::function<void()> next;
        {
            std::unique_lock lock(state->mutex);
            state->cv.wait(lock, [&] { return state->stopping || !state->work.empty(); });
            if (state->work.empty()) {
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
