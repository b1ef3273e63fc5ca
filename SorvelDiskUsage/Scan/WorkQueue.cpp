// The queue's one lock guards the stack, the pending count and the stop flag together, so a waiter
// can never miss the moment the last pending task finishes.
#include "SorvelDiskUsage/Scan/WorkQueue.h"

namespace sorvel::diskusage {

void WorkQueue::push(std::vector<DirTask> tasks)
{
    if (tasks.empty()) {
        return;
    }
    const std::size_t count = tasks.size();
    {
        std::lock_guard guard(lock_);
        for (auto& task : tasks) {
            stack_.push_back(std::move(task));
        }
        pending_ += static_cast<std::int64_t>(count);
    }
    if (count == 1) {
        cond_.notify_one();
    } else {
        cond_.notify_all();
    }
}

std::optional<DirTask> WorkQueue::pop()
{
    std::unique_lock guard(lock_);
    ++waiting_;
    cond_.wait(guard, [&] { return !stack_.empty() || pending_ <= 0 || stopped_; });
    --waiting_;
    if (stopped_ || stack_.empty()) {
        return std::nullopt;
    }
    DirTask task = std::move(stack_.back());
    stack_.pop_back();
    return task;
}

void WorkQueue::finishOne()
{
    bool done = false;
    {
        std::lock_guard guard(lock_);
        done = --pending_ <= 0;
    }
    if (done) {
        cond_.notify_all();
    }
}

void WorkQueue::stop()
{
    {
        std::lock_guard guard(lock_);
        stopped_ = true;
    }
    cond_.notify_all();
}

std::int64_t WorkQueue::pending() const
{
    std::lock_guard guard(lock_);
    return pending_;
}

std::size_t WorkQueue::waiting() const
{
    std::lock_guard guard(lock_);
    return waiting_;
}

} // namespace sorvel::diskusage
