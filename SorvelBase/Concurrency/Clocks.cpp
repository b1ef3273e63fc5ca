#include "SorvelBase/Concurrency/Clocks.h"

#include <time.h>

namespace sorvel {

namespace {
std::chrono::nanoseconds readClock(clockid_t id)
{
    timespec ts{};
    clock_gettime(id, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}
} // namespace

ContinuousClock::time_point ContinuousClock::now() noexcept { return time_point(readClock(CLOCK_BOOTTIME)); }
UptimeClock::time_point UptimeClock::now() noexcept { return time_point(readClock(CLOCK_MONOTONIC)); }

} // namespace sorvel
