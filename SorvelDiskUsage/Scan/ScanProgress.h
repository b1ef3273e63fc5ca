// The periodic report of a running scan and the totals of a finished one: plain values that travel
// freely between the scanner's threads and the window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvel::diskusage {

struct ScanProgress {
    enum class Phase { preparing, scanning, finalizing, finished, cancelled };

    Phase phase = Phase::preparing;
    // 0 to 1, never falling within one scan; at most 0.995 until the phase is finished.
    double fraction = 0;
    bool isEstimate = false;
    std::int64_t itemsScanned = 0;
    std::int64_t directoriesScanned = 0;
    std::int64_t bytesScanned = 0;
    // At least 1.
    std::int64_t totalBytes = 1;
    std::string currentPath;
    double elapsed = 0;
    double itemsPerSecond = 0;
    std::int64_t unreadableCount = 0;

    bool operator==(const ScanProgress&) const = default;
};

// "preparing", "scanning", "finalizing", "finished", "cancelled"; any other text, in any letter case,
// gives none.
std::string_view rawValue(ScanProgress::Phase phase);
std::optional<ScanProgress::Phase> scanPhaseFromRaw(std::string_view raw);

struct ScanStats {
    std::int64_t files = 0;
    std::int64_t directories = 0;
    std::int64_t consumedBytes = 0;
    std::int64_t allocatedBytes = 0;
    std::int64_t logicalBytes = 0;
    std::int64_t hardLinkDuplicates = 0;
    std::int64_t cloneSharedBytesSaved = 0;
    std::int64_t unreadableCount = 0;
    // The first refused directories, in the order they were met.
    std::vector<std::string> unreadableSamples;
    std::int64_t otherErrors = 0;
    std::int64_t skippedMountPoints = 0;
    std::int64_t duplicateDirectories = 0;
    // Seconds from the creation of the scan job to the start of finalizing.
    double duration = 0;

    std::int64_t items() const;
    // 0 when the duration is not above 0.
    double itemsPerSecond() const;

    bool operator==(const ScanStats&) const = default;
};

} // namespace sorvel::diskusage

template <> struct std::hash<sorvel::diskusage::ScanStats> {
    std::size_t operator()(const sorvel::diskusage::ScanStats& stats) const noexcept;
};
