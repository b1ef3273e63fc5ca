// The full explanations of problems, made off the main thread: a queue served by two workers at low
// priority, because each explanation probes volumes, permissions and processes and may take long.
// A request for an issue and presentation already waiting joins that request instead of probing twice.
// Results are handed to the main thread and applied only while their receiver still exists.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <QObject>
#include <QPointer>

#include "SorvelBase/Issues/TransferIssue.h"
#include "SorvelCore/Explainer/IssueExplanation.h"

namespace sorvel::app {

class ExplanationQueue {
public:
    using Explain =
        std::function<core::IssueExplanation(const TransferIssue&, const core::ExplainPresentation&)>;
    using Apply = std::function<void(const core::IssueExplanation&)>;

    static constexpr int workerCount = 2;

    // The program's queue over the explainer's full explanation. It is never destroyed, but its workers
    // stop when the application object goes: a worker still probing while the process runs its static
    // destructors would touch what they destroy.
    static ExplanationQueue& shared();

    explicit ExplanationQueue(Explain explain);
    // Waits for the explanation under way, if any; what still waits is dropped.
    ~ExplanationQueue();
    ExplanationQueue(const ExplanationQueue&) = delete;
    ExplanationQueue& operator=(const ExplanationQueue&) = delete;

    // Main thread. `apply` runs on the main thread with the explanation, unless `receiver` is gone.
    void request(const TransferIssue& issue, const core::ExplainPresentation& presentation, QObject* receiver,
                 Apply apply);

    // Drops what waits, lets the explanations under way finish (their results are not applied) and
    // joins the workers; later requests are dropped. Idempotent.
    void shutdown();

    // Requests that wait or run now, for tests and diagnostics.
    std::size_t pendingCount() const;

private:
    struct Waiter {
        QPointer<QObject> receiver;
        Apply apply;
    };
    struct Job {
        TransferIssue issue;
        core::ExplainPresentation presentation;
        std::vector<Waiter> waiters;
        bool running = false;
    };

    void work();

    Explain explain_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    // Waiting jobs first in arrival order; a running job stays in the list so that a duplicate
    // request made meanwhile joins it.
    std::deque<std::shared_ptr<Job>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

} // namespace sorvel::app
