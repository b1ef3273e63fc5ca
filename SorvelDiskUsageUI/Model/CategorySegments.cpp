#include "SorvelDiskUsageUI/Model/CategorySegments.h"

#include <algorithm>

#include "SorvelDiskUsage/Support/SaturatingMath.h"

namespace sorvel::diskusage {

std::vector<CategorySegment> CategorySegments::make(const ScanResult& result)
{
    const DiskTree& tree = *result.tree;
    const ScanScope& scope = result.plan.scope;
    std::vector<CategorySegment> segments;
    std::int64_t used = 0;
    for (FileCategory category : FileCategories::contentCases) {
        const std::int64_t bytes = tree.categoryBytes(tree.root(), category);
        segments.push_back({category, bytes, 0});
        used = saturatingAdd(used, bytes);
    }
    if (scope.capacity && scope.free) {
        segments.push_back({FileCategory::free, *scope.free, 0});
    }
    std::int64_t total = used;
    if (scope.capacity) {
        total = std::max(*scope.capacity, saturatingAdd(used, scope.free.value_or(0)));
    }
    std::erase_if(segments, [](const CategorySegment& segment) { return segment.bytes <= 0; });
    const auto denominator = static_cast<double>(std::max<std::int64_t>(total, 1));
    for (auto& segment : segments) {
        segment.fraction = static_cast<double>(segment.bytes) / denominator;
    }
    return segments;
}

} // namespace sorvel::diskusage
