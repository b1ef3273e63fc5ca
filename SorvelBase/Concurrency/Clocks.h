// The three clocks: continuous time keeps counting while the machine sleeps, uptime does not, wall
// time is the calendar.
#pragma once

#include <chrono>
#include <cstdint>

namespace sorvel {

struct ContinuousClock {
    using rep = std::int64_t;
    using period = std::nano;
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<ContinuousClock>;
    static constexpr bool is_steady = true;
    static time_point now() noexcept;
};

struct UptimeClock {
    using rep = std::int64_t;
    using period = std::nano;
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<UptimeClock>;
    static constexpr bool is_steady = true;
    static time_point now() noexcept;
};

using WallClock = std::chrono::system_clock;

} // namespace sorvel
