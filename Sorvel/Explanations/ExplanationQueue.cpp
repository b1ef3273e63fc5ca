/*
 * Turns issues into full explanations on worker threads and hands the results to the main thread.
 * A request joins an equal job or appends a new one, starting a worker if needed; a worker takes
 * the oldest job not yet running, explains it without the lock, removes it and posts the result to
 * its waiters. The mutex guards the job list, the running flags, the waiters, the worker list and
 * the stop flag. A job's issue and presentation stay unchanged once queued, so workers read them
 * unlocked.
 */
#include "Sorvel/Explanations/ExplanationQueue.h"

#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>

#include "Sorvel/Concurrency/MainThread.h"
#include "SorvelBase/Concurrency/ThreadStart.h"
#include "SorvelCore/Diagnostics/FullExplanation.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::app {

ExplanationQueue& ExplanationQueue::shared()
{
    static auto* queue = [] {
        auto* made = new ExplanationQueue([](const TransferIssue& issue, const core::ExplainPresentation& p) {
            return core::ErrorExplainer::explain(issue, p);
        });
        // Qt runs this while the application object is destroyed, after the initialiser has
        // returned, so the call to shared() finds the static ready.
        qAddPostRoutine([] { shared().shutdown(); });
        return made;
    }();
    return *queue;
}

ExplanationQueue::ExplanationQueue(Explain explain) : explain_(std::move(explain)) {}

ExplanationQueue::~ExplanationQueue()
{
    shutdown();
}

void ExplanationQueue::shutdown()
{
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        jobs_.clear();
        // Taking the threads out under the lock lets them be joined without it; a worker needs the
        // mutex to see the stop flag and leave, so joining while holding it would deadlock. A
        // second call finds an empty list.
        workers.swap(workers_);
    }
    wake_.notify_all();
    for (auto& worker : workers) {
        worker.join();
    }
}

void ExplanationQueue::request(const TransferIssue& issue, const core::ExplainPresentation& presentation,
                               QObject* receiver, Apply apply)
{
    Waiter waiter{QPointer<QObject>(receiver), std::move(apply)};
    std::exception_ptr startFailure;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        for (auto& job : jobs_) {
            // Both must match: the same issue in another presentation gets a job of its own.
            if (job->issue.id() == issue.id() && job->presentation == presentation) {
                job->waiters.push_back(std::move(waiter));
                return;
            }
        }
        auto job = std::make_shared<Job>();
        job->issue = issue;
        job->presentation = presentation;
        job->waiters.push_back(std::move(waiter));
        jobs_.push_back(std::move(job));
        // Workers start with the first requests and stay: explaining is rare and a thread is cheap.
        if (workers_.size() < static_cast<std::size_t>(workerCount) && workers_.size() < jobs_.size()) {
            try {
                workers_.push_back(startThread([this] { work(); }));
            } catch (...) {
                // The job waits for a worker the next request starts; the entry keeps its quick
                // explanation meanwhile.
                startFailure = std::current_exception();
            }
        }
    }
    if (startFailure) {
        Log::warning(LogCategory::ui, "Explanation worker not started", std::nullopt, startFailure);
    }
    // If both workers are busy the notice is lost harmlessly, as each checks the list before it
    // sleeps again.
    wake_.notify_one();
}

std::size_t ExplanationQueue::pendingCount() const
{
    std::lock_guard lock(mutex_);
    return jobs_.size();
}

void ExplanationQueue::work()
{
    // Below the interface and the operations' own workers; failing to lower it changes nothing else.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
    std::unique_lock lock(mutex_);
    for (;;) {
        std::shared_ptr<Job> job;
        // The predicate also makes the choice: it runs under the lock and leaves the job it found
        // in `job`.
        wake_.wait(lock, [&] {
            if (stopping_) {
                return true;
            }
            for (auto& candidate : jobs_) {
                if (!candidate->running) {
                    job = candidate;
                    return true;
                }
            }
            return false;
        });
        if (stopping_) {
            return;
        }
        // Set before unlocking, or the other worker could take the same job.
        job->running = true;
        lock.unlock();
        core::IssueExplanation explanation;
        bool made = true;
        try {
            explanation = explain_(job->issue, job->presentation);
        } catch (...) {
            made = false; // the entry keeps its quick explanation
        }
        lock.lock();
        // Finds nothing if a shutdown has cleared the list; the local pointer still keeps the job
        // alive.
        std::erase(jobs_, job);
        // The waiters are complete now: no request can join a job that left the list.
        if (made && !stopping_) {
            for (auto& waiter : job->waiters) {
                postToMain([waiter, explanation] {
                    if (waiter.receiver) {
                        waiter.apply(explanation);
                    }
                });
            }
        }
    }
}

} // namespace sorvel::app
