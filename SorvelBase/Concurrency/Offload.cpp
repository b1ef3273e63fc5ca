#include "SorvelBase/Concurrency/Offload.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include <pthread.h>

#include "SorvelBase/Concurrency/ProcessThreads.h"

namespace sorvel {

namespace {

class GrowingPool : public std::enable_shared_from_this<GrowingPool> {
public:
    void submit(std::function<void()> job)
    {
        bool startWorker = false;
        std::uint64_t ticket = 0;
        {
            std::lock_guard lock(mutex_);
            ticket = ++lastTicket_;
            jobs_.push_back({ticket, std::move(job)});
            if (idle_ < jobs_.size()) {
                startWorker = true;
            }
        }
        if (!startWorker) {
            cv_.notify_one();
            return;
        }
        try {
            // Workers hold the pool; the end of main ends and joins them. Once it has begun, the job
            // goes to a worker still running, or is refused below.
            if (!ProcessThreads::launch(ProcessThreads::Stage::workers, "SorvelBase.pool",
                                        [self = shared_from_this()] { self->work(); })) {
                ProcessThreads::throwRefused();
            }
        } catch (...) {
            // The caller learns that its job was not taken only when it really was not: a job that a
            // worker already picked up runs, and the submission stands. One still queued is taken back,
            // so it never runs after the caller has given up on it (and on what it refers to).
            std::lock_guard lock(mutex_);
            auto queued = std::find_if(jobs_.begin(), jobs_.end(),
                                       [&](const Entry& entry) { return entry.ticket == ticket; });
            if (queued == jobs_.end()) {
                return;
            }
            jobs_.erase(queued);
            throw;
        }
    }

    // Idle workers end at once, busy ones once no job is left.
    void stop()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        cv_.notify_all();
    }

    bool waitUntilIdle(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex_);
        return idleChanged_.wait_for(lock, timeout, [this] { return jobs_.empty() && running_ == 0; });
    }

private:
    struct Entry {
        std::uint64_t ticket;
        std::function<void()> job;
    };

    void work()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            bool got = cv_.wait_for(lock, std::chrono::seconds(30),
                                    [this] { return !jobs_.empty() || stopping_; });
            --idle_;
            if (!got || jobs_.empty()) {
                return;
            }
            auto job = std::move(jobs_.front().job);
            jobs_.pop_front();
            ++running_;
            lock.unlock();
            job();
            // What the job held (its promise, the task's bindings) goes before the lock is taken
            // again: their clean-up may submit work of its own.
            job = nullptr;
            lock.lock();
            --running_;
            if (running_ == 0 && jobs_.empty()) {
                idleChanged_.notify_all();
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::condition_variable idleChanged_;
    std::deque<Entry> jobs_;
    std::size_t running_ = 0;
    std::uint64_t lastTicket_ = 0;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

std::shared_ptr<GrowingPool> makePool()
{
    auto made = std::make_shared<GrowingPool>();
    ProcessThreads::onEnd(ProcessThreads::Stage::workers, [made] { made->stop(); });
    return made;
}

std::shared_ptr<GrowingPool>& pool()
{
    static auto shared = makePool();
    // A forked child has none of its parent's workers, though the pool counts them idle: a job queued
    // there would wait for ever. The child starts with a pool of its own; the parent's is left untouched
    // (another thread may have held its lock at the fork), its reference simply dropped.
    [[maybe_unused]] static const bool forkHandled =
        ::pthread_atfork(nullptr, nullptr, [] { new (&shared) std::shared_ptr<GrowingPool>(makePool()); }) == 0;
    return shared;
}

} // namespace

void submitToPool(std::function<void()> job) { pool()->submit(std::move(job)); }

bool waitForPoolIdle(std::chrono::milliseconds timeout) { return pool()->waitUntilIdle(timeout); }

} // namespace sorvel
