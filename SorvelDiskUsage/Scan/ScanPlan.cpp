// Derived figures and raw texts of the scan plan values.
#include "SorvelDiskUsage/Scan/ScanPlan.h"

#include "SorvelDiskUsage/Support/SaturatingMath.h"

namespace sorvel::diskusage {

std::int64_t ScanScope::unscannedBytes() const
{
    std::int64_t sum = 0;
    for (const auto& volume : unscannedVolumes) {
        sum = saturatingAdd(sum, volume.bytes);
    }
    return sum;
}

std::string_view rawValue(ScanPlan::Kind kind)
{
    return kind == ScanPlan::Kind::volume ? "volume" : "folder";
}

std::optional<ScanPlan::Kind> scanPlanKindFromRaw(std::string_view raw)
{
    if (raw == "volume") {
        return ScanPlan::Kind::volume;
    }
    if (raw == "folder") {
        return ScanPlan::Kind::folder;
    }
    return std::nullopt;
}

} // namespace sorvel::diskusage
