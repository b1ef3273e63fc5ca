// The capacity of the volume that holds a location and the bytes still available on it.
#pragma once

#include <cstdint>
#include <functional>

namespace sorvel {

struct SpaceInfo {
    std::int64_t total = 0;
    std::int64_t available = 0;

    bool operator==(const SpaceInfo&) const = default;
};

} // namespace sorvel

template <> struct std::hash<sorvel::SpaceInfo> {
    std::size_t operator()(const sorvel::SpaceInfo& s) const noexcept
    {
        return std::hash<std::int64_t>{}(s.total) * 31 + std::hash<std::int64_t>{}(s.available);
    }
};
