#include "SorvelBase/Concurrency/Offload.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace sorvel {

namespace {

class GrowingPool : public std::enable_shared_from_this<GrowingPool> {
public:
    void submit(std::function<void()> job)
    {
        bool startWorker = false;
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
            if (idle_ < jobs_.size()) {
                startWorker = true;
            }
        }
        if (startWorker) {
            // Workers hold the pool, so it outlives every detached thread.
            std::thread([self = shared_from_this()] { self->work(); }).detach();
        } else {
            cv_.notify_one();
        }
    }

private:
    void work()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            bool got = cv_.wait_for(lock, std::chrono::seconds(30), [this] { return !jobs_.empty(); });
            --idle_;
            if (!got) {
                return;
            }
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            // What the job held (its promise, the task's bindings) goes before the lock is taken
            // again: their clean-up may submit work of its own.
            job = nullptr;
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    std::size_t idle_ = 0;
};

std::shared_ptr<GrowingPool>& pool()
{
    static auto shared = std::make_shared<GrowingPool>();
    return shared;
}

} // namespace

void submitToPool(std::function<void()> job) { pool()->submit(std::move(job)); }

} // namespace sorvel
