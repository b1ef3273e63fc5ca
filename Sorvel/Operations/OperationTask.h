// The work of one operation: a task of the concurrency kit (a thread under its own cancellation
// token) whose outcome comes back to the main thread. The operation's record keeps it, so that
// cancelling the record cancels the work. The thread is kept by the process, not by the record: the
// main thread never waits for it, and the end of main cancels a transfer still running with the
// connections it works through, and joins it before the statics go.
//
//     record->setTask(OperationTask::start<OperationResult>(
//         record, [=] { return engine->execute(plan, resolutions, context, progress); },
//         [=](Outcome<OperationResult> outcome) {
//             if (!outcome.succeeded()) { centre.finish(*record, outcome.error(), ...); return; }
//             centre.succeed(*record, ...);
//         }));
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include <QObject>
#include <QPointer>

#include "Sorvel/Concurrency/OffMainThread.h"
#include "Sorvel/Concurrency/Outcome.h"
#include "SorvelBase/Concurrency/KeptTask.h"

namespace sorvel::app {

class OperationTask {
public:
    // Main thread. Runs `work` on a task of its own; `done` then runs on the main thread with the
    // outcome, unless `receiver` is gone by then.
    template <typename T, typename Work, typename Done>
    static std::shared_ptr<OperationTask> start(QObject* receiver, Work work, Done done)
    {
        auto handle = std::shared_ptr<OperationTask>(new OperationTask());
        QPointer<QObject> guard(receiver);
        handle->task_ = spawnKept(
            ProcessThreads::Stage::connections, "Sorvel.operation",
            [finished = handle->finished_, guard, work = std::move(work), done = std::move(done)]() mutable {
                auto outcome = Outcome<T>::of(work);
                finished->store(true);
                handBackToMain(guard, std::move(outcome), std::move(done));
            });
        return handle;
    }

    // Cancelling an operation that has ended changes nothing.
    void cancel() { task_.cancel(); }
    bool isCancelled() const { return task_.isCancelled(); }
    // The work has returned or thrown; its outcome may still be on its way to the main thread.
    bool isFinished() const { return finished_->load(); }

    // Cancels the work and lets it end on its own: the main thread never waits for a worker, which
    // may itself be waiting for the main thread.
    ~OperationTask() = default;
    OperationTask(const OperationTask&) = delete;
    OperationTask& operator=(const OperationTask&) = delete;

private:
    OperationTask() = default;

    KeptTask<void> task_;
    std::shared_ptr<std::atomic<bool>> finished_ = std::make_shared<std::atomic<bool>>(false);
};

} // namespace sorvel::app
