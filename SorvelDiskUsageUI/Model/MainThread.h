// The disk-usage window's way off the UI thread and back: work runs on the shared pool of the
// concurrency kit, and its outcome reaches the UI thread queued, only while the receiver still exists.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <QCoreApplication>
#include <QObject>
#include <QPointer>

#include "SorvelBase/Concurrency/Offload.h"

namespace sorvel::diskusage {

// Runs `job` on the UI thread, later, from any thread. The application object outlives every
// window, so the hop itself never meets a receiver that is gone.
inline void postToMain(std::function<void()> job)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(job), Qt::QueuedConnection);
}

// The value of a piece of work, or what it threw.
template <typename T> struct WorkOutcome {
    std::optional<T> value;
    std::exception_ptr error;
};

// `work` on the pool, then `apply(WorkOutcome)` on the UI thread while `receiver` lives.
template <typename Receiver, typename Work, typename Apply>
void runOffMain(Receiver* receiver, Work work, Apply apply)
{
    using R = std::invoke_result_t<Work&>;
    QPointer<Receiver> guard(receiver);
    submitToPool([guard, work = std::move(work), apply = std::move(apply)]() mutable {
        auto outcome = std::make_shared<WorkOutcome<R>>();
        try {
            outcome->value.emplace(work());
        } catch (...) {
            outcome->error = std::current_exception();
        }
        postToMain([guard, outcome, apply = std::move(apply)]() mutable {
            if (guard) {
                apply(std::move(*outcome));
            }
        });
    });
}

} // namespace sorvel::diskusage
