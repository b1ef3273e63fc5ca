// Which children of a directory are too small for rows of their own: they are folded into one summary
// row, with the directory's own files when those are small too.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "SorvelDiskUsage/Tree/DiskTree.h"

namespace sorvel::diskusage {

namespace NoiseFolding {

struct Result {
    // Both in input order.
    std::vector<NodeID> shown;
    std::vector<NodeID> folded;
    std::int64_t foldedBytes = 0;
    bool ownFilesFolded = false;

    bool operator==(const Result&) const = default;
};

// usedBytes × fraction, truncated; negative used bytes count as 0.
std::int64_t threshold(std::int64_t usedBytes, double fraction);

Result fold(NodeID parent, std::span<const NodeID> children, const DiskTree& tree, std::int64_t threshold,
            bool enabled);

} // namespace NoiseFolding

} // namespace sorvel::diskusage
