// The category bar of a scan: the bytes of each content category in the tree, then the volume's free
// space when the scope knows it, each as a share of the whole (the volume's capacity when known).
#pragma once

#include <cstdint>
#include <vector>

#include "SorvelDiskUsage/Categories/FileCategory.h"
#include "SorvelDiskUsage/Scan/ScanResult.h"

namespace sorvel::diskusage {

struct CategorySegment {
    FileCategory category = FileCategory::other;
    std::int64_t bytes = 0;
    double fraction = 0;

    bool operator==(const CategorySegment&) const = default;
};

namespace CategorySegments {

// Content categories in category order, `free` last; segments without bytes left out.
std::vector<CategorySegment> make(const ScanResult& result);

} // namespace CategorySegments

} // namespace sorvel::diskusage
