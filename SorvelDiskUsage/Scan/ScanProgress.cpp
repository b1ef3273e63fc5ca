// Raw texts of the scan phases and the derived figures of the scan totals.
#include "SorvelDiskUsage/Scan/ScanProgress.h"

#include <array>
#include <functional>

#include "SorvelDiskUsage/Support/SaturatingMath.h"

namespace sorvel::diskusage {

namespace {

constexpr std::array<std::string_view, 5> phaseTexts{"preparing", "scanning", "finalizing", "finished",
                                                     "cancelled"};

} // namespace

std::string_view rawValue(ScanProgress::Phase phase)
{
    return phaseTexts[static_cast<std::size_t>(phase)];
}

std::optional<ScanProgress::Phase> scanPhaseFromRaw(std::string_view raw)
{
    for (std::size_t i = 0; i < phaseTexts.size(); ++i) {
        if (phaseTexts[i] == raw) {
            return static_cast<ScanProgress::Phase>(i);
        }
    }
    return std::nullopt;
}

std::int64_t ScanStats::items() const
{
    return saturatingAdd(files, directories);
}

double ScanStats::itemsPerSecond() const
{
    return duration > 0 ? static_cast<double>(items()) / duration : 0;
}

} // namespace sorvel::diskusage

std::size_t
std::hash<sorvel::diskusage::ScanStats>::operator()(const sorvel::diskusage::ScanStats& s) const noexcept
{
    std::size_t seed = 0;
    const auto mix = [&seed](std::size_t value) {
        seed ^= value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
    };
    for (std::int64_t value : {s.files, s.directories, s.consumedBytes, s.allocatedBytes, s.logicalBytes,
                               s.hardLinkDuplicates, s.cloneSharedBytesSaved, s.unreadableCount,
                               s.otherErrors, s.skippedMountPoints, s.duplicateDirectories}) {
        mix(std::hash<std::int64_t>{}(value));
    }
    for (const auto& sample : s.unreadableSamples) {
        mix(std::hash<std::string>{}(sample));
    }
    mix(std::hash<double>{}(s.duration));
    return seed;
}
