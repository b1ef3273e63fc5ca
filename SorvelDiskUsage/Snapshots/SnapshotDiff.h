// Growth between an earlier and the current snapshot of one root: per directory, and as a short list
// of the directories that grew most, where a parent whose growth one child explains is left out.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SorvelDiskUsage/Snapshots/DiskSnapshot.h"

namespace sorvel::diskusage {

struct GrowthEntry {
    std::string path;
    // 0 when the earlier snapshot did not record the path.
    std::int64_t previous = 0;
    std::int64_t current = 0;

    const std::string& id() const { return path; }
    std::int64_t delta() const;

    bool operator==(const GrowthEntry&) const = default;
};

class SnapshotDiff {
public:
    using Entries = std::map<std::string, std::int64_t>;

    SnapshotDiff(const DiskSnapshot& previous, const DiskSnapshot& current, std::int64_t limit);

    std::chrono::system_clock::time_point previousDate() const { return previousDate_; }
    const Entries& previous() const { return previous_; }
    const Entries& current() const { return current_; }
    std::int64_t minimumBytes() const { return minimumBytes_; }
    const std::vector<GrowthEntry>& topGrowers() const { return topGrowers_; }

    // Growth of a directory since the earlier scan; none when it lay below the threshold both times.
    std::optional<std::int64_t> delta(std::string_view path, std::int64_t currentBytes) const;

    // Largest growth first, ties by path in byte order; at most limit entries (none for 0 or less).
    static std::vector<GrowthEntry> rankGrowth(const Entries& previous, const Entries& current,
                                               std::int64_t limit, std::int64_t minimumDelta);

private:
    std::chrono::system_clock::time_point previousDate_;
    Entries previous_;
    Entries current_;
    std::int64_t minimumBytes_;
    std::vector<GrowthEntry> topGrowers_;
};

} // namespace sorvel::diskusage
