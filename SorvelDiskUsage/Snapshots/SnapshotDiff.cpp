// Ranking growth. Paths are bytes, so ties are ordered by byte order, which for UTF-8 is code-point
// order; differences saturate, since snapshot files are outside input.
#include "SorvelDiskUsage/Snapshots/SnapshotDiff.h"

#include <algorithm>
#include <set>

#include "SorvelDiskUsage/Support/SaturatingMath.h"

namespace sorvel::diskusage {

namespace {

// "/a/b" → "/a", "/a" → "/"; "/" and paths without a slash have no parent.
std::optional<std::string_view> parentPath(std::string_view path)
{
    const auto slash = path.rfind('/');
    if (path == "/" || slash == std::string_view::npos) {
        return std::nullopt;
    }
    return slash == 0 ? std::string_view("/") : path.substr(0, slash);
}

std::int64_t bytesIn(const SnapshotDiff::Entries& entries, std::string_view path)
{
    auto it = entries.find(std::string(path));
    return it == entries.end() ? 0 : it->second;
}

} // namespace

std::int64_t GrowthEntry::delta() const
{
    return saturatingSubtract(current, previous);
}

SnapshotDiff::SnapshotDiff(const DiskSnapshot& previous, const DiskSnapshot& current, std::int64_t limit)
    : previousDate_(previous.date), previous_(previous.entries), current_(current.entries),
      minimumBytes_(std::max(previous.minimumBytes, current.minimumBytes)),
      topGrowers_(rankGrowth(previous_, current_, limit, minimumBytes_))
{
}

std::optional<std::int64_t> SnapshotDiff::delta(std::string_view path, std::int64_t currentBytes) const
{
    const std::string key(path);
    if (auto it = previous_.find(key); it != previous_.end()) {
        return saturatingSubtract(currentBytes, it->second);
    }
    if (current_.contains(key) || currentBytes >= minimumBytes_) {
        return currentBytes;
    }
    return std::nullopt;
}

std::vector<GrowthEntry> SnapshotDiff::rankGrowth(const Entries& previous, const Entries& current,
                                                  std::int64_t limit, std::int64_t minimumDelta)
{
    if (limit <= 0) {
        return {};
    }
    std::map<std::string_view, std::int64_t> growth;
    for (const auto& [path, bytes] : current) {
        const std::int64_t grown = saturatingSubtract(bytes, bytesIn(previous, path));
        if (grown >= minimumDelta) {
            growth.emplace(path, grown);
        }
    }

    // Marked against the whole map first, so removing one parent never changes another's test.
    std::set<std::string_view> covered;
    for (const auto& [path, grown] : growth) {
        auto parent = parentPath(path);
        if (!parent) {
            continue;
        }
        if (auto it = growth.find(*parent);
            it != growth.end() && static_cast<double>(grown) >= 0.8 * static_cast<double>(it->second)) {
            covered.insert(it->first);
        }
    }

    std::vector<std::pair<std::string_view, std::int64_t>> ranked;
    for (const auto& entry : growth) {
        if (!covered.contains(entry.first)) {
            ranked.push_back(entry);
        }
    }
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    if (ranked.size() > static_cast<std::uint64_t>(limit)) {
        ranked.resize(static_cast<std::size_t>(limit));
    }

    std::vector<GrowthEntry> entries;
    entries.reserve(ranked.size());
    for (const auto& [path, grown] : ranked) {
        entries.push_back({std::string(path), bytesIn(previous, path), bytesIn(current, path)});
    }
    return entries;
}

} // namespace sorvel::diskusage
