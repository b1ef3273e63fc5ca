/*
 * Hands progress reports to the main thread with at most one hop or timer under way at a time.
 * post stores the report and raises scheduled_; schedule works out how much of the interval is
 * left and delivers at once or sets a timer; deliverWaiting empties the slot and lowers the flag.
 * The mutex covers just waiting_ and scheduled_, and each queued step holds a shared pointer that
 * keeps the coalescer alive.
 */
#include "Sorvel/Operations/ProgressCoalescer.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <QCoreApplication>
#include <QTimer>

#include "Sorvel/Concurrency/MainThread.h"
#include "SorvelBase/Concurrency/Clocks.h"

namespace sorvel::app {

std::shared_ptr<ProgressCoalescer> ProgressCoalescer::make(QObject* receiver, Deliver deliver, Clock clock)
{
    if (!clock) {
        clock = [] { return std::chrono::duration<double>(UptimeClock::now().time_since_epoch()).count(); };
    }
    return std::make_shared<ProgressCoalescer>(Passkey{}, receiver, std::move(deliver), std::move(clock));
}

ProgressCoalescer::ProgressCoalescer(Passkey, QObject* receiver, Deliver deliver, Clock clock)
    : receiver_(receiver), deliver_(std::move(deliver)), clock_(std::move(clock))
{
}

void ProgressCoalescer::post(const TransferProgress& progress)
{
    {
        std::lock_guard lock(mutex_);
        waiting_ = progress;
        if (scheduled_) {
            return;
        }
        scheduled_ = true;
    }
    postToMain([self = shared_from_this()] { self->schedule(); });
}

void ProgressCoalescer::schedule()
{
    double wait = 0;
    if (lastDelivery_) {
        wait = std::max(0.0, *lastDelivery_ + shortestInterval - clock_());
    }
    if (wait <= 0) {
        deliverWaiting();
        return;
    }
    auto* application = QCoreApplication::instance();
    if (!application) {
        return;
    }
    // Rounded up so that the timer does not aim short of the interval: with the last delivery at
    // 10.000 s and the clock at 10.010 s, wait is about 0.0233 s and the delay 24 ms.
    auto delay = std::chrono::milliseconds(static_cast<int>(std::ceil(wait * 1000)));
    QTimer::singleShot(delay, application, [self = shared_from_this()] { self->deliverWaiting(); });
}

void ProgressCoalescer::deliverWaiting()
{
    std::optional<TransferProgress> report;
    {
        std::lock_guard lock(mutex_);
        report.swap(waiting_);
        scheduled_ = false;
    }
    if (!report || !receiver_) {
        return;
    }
    // A timer may fire a little early; the interval is kept by the clock, not by the timer.
    if (lastDelivery_ && clock_() < *lastDelivery_ + shortestInterval) {
        {
            std::lock_guard lock(mutex_);
            // A report posted since the swap is newer and must not be overwritten.
            if (!waiting_) {
                waiting_ = report;
            }
            if (scheduled_) {
                return;
            }
            scheduled_ = true;
        }
        schedule();
        return;
    }
    lastDelivery_ = clock_();
    deliver_(*report);
}

} // namespace sorvel::app
