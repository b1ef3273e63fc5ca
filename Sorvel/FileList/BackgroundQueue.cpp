// The views' background readers.
#include "Sorvel/FileList/BackgroundQueue.h"

#include <mutex>
#include <vector>

#include "SorvelBase/Concurrency/Offload.h"

namespace sorvel::app {

struct BackgroundQueue::State {
    std::mutex lock;
    std::vector<std::function<void()>> jobs;
    std::size_t running = 0;
    std::size_t limit = 1;
    bool stopped = false;
};

BackgroundQueue::BackgroundQueue(std::size_t workers) : state_(std::make_shared<State>())
{
    state_->limit = workers == 0 ? 1 : workers;
}

BackgroundQueue::~BackgroundQueue()
{
    std::lock_guard guard(state_->lock);
    state_->stopped = true;
    state_->jobs.clear();
}

void BackgroundQueue::submit(std::function<void()> job)
{
    {
        std::lock_guard guard(state_->lock);
        state_->jobs.push_back(std::move(job));
        if (state_->running >= state_->limit) {
            return;
        }
        ++state_->running;
    }
    try {
        submitToPool([state = state_] { drain(state); });
    } catch (...) {
        // No thread could be started: the job stays queued for the next worker that can run.
        std::lock_guard guard(state_->lock);
        --state_->running;
    }
}

std::size_t BackgroundQueue::outstanding() const
{
    std::lock_guard guard(state_->lock);
    return state_->jobs.size() + state_->running;
}

void BackgroundQueue::drain(const std::shared_ptr<State>& state)
{
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard guard(state->lock);
            if (state->stopped || state->jobs.empty()) {
                --state->running;
                return;
            }
            job = std::move(state->jobs.back());
            state->jobs.pop_back();
        }
        try {
            job();
        } catch (...) {
            // A job reports its own failures; one that throws anyway must not end the worker.
        }
    }
}

} // namespace sorvel::app
