// How long, at most, the event loop went without running a timer that asks to run every 2 ms, and how
// much of that gap the UI thread itself was running (the rest it waited for a processor): the longest
// time the UI thread was held up while the monitor ran.
#pragma once

#include <chrono>
#include <time.h>
#include <utility>

#include <QObject>
#include <QTimer>

namespace sorvel::bench {

class StallMonitor {
public:
    using Clock = std::chrono::steady_clock;

    StallMonitor()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(2);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto now = Clock::now();
            double cpu = threadCPUms();
            double gap = std::chrono::duration<double, std::milli>(now - last_).count() - 2.0;
            if (gap > worst_) {
                worst_ = gap;
                worstBusy_ = cpu - lastCPU_;
            }
            last_ = now;
            lastCPU_ = cpu;
        });
    }
    void start()
    {
        worst_ = 0;
        worstBusy_ = 0;
        last_ = Clock::now();
        lastCPU_ = threadCPUms();
        timer_.start();
    }
    // The longest stall and the UI thread's own running time within it.
    std::pair<double, double> stop()
    {
        timer_.stop();
        return {worst_, worstBusy_};
    }

private:
    static double threadCPUms()
    {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
    }

    QTimer timer_;
    Clock::time_point last_;
    double lastCPU_ = 0;
    double worst_ = 0;
    double worstBusy_ = 0;
};

} // namespace sorvel::bench
