// Folding rules: pseudo nodes always keep their rows, and a summary row never stands for one child alone.
#include "SorvelDiskUsage/Presentation/NoiseFolding.h"

#include <cmath>
#include <limits>

#include "SorvelDiskUsage/Support/SaturatingMath.h"

namespace sorvel::diskusage {

std::int64_t NoiseFolding::threshold(std::int64_t usedBytes, double fraction)
{
    const double product = static_cast<double>(std::max<std::int64_t>(usedBytes, 0)) * fraction;
    // A fraction outside 0 to 1 or not a number must not make the conversion undefined.
    if (!(product > 0)) {
        return 0;
    }
    if (product >= 9.2233720368547748e18) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<std::int64_t>(product);
}

NoiseFolding::Result NoiseFolding::fold(NodeID parent, std::span<const NodeID> children, const DiskTree& tree,
                                        std::int64_t threshold, bool enabled)
{
    const Result unfolded{{children.begin(), children.end()}, {}, 0, false};
    if (!enabled || threshold <= 0) {
        return unfolded;
    }
    Result result;
    for (NodeID child : children) {
        if (isPseudo(tree.kind(child)) || tree.consumed(child) >= threshold) {
            result.shown.push_back(child);
            continue;
        }
        result.folded.push_back(child);
        result.foldedBytes = saturatingAdd(result.foldedBytes, tree.consumed(child));
    }
    const std::int64_t ownBytes = tree.ownFilesBytes(parent);
    if (ownBytes > 0 && ownBytes < threshold && !result.folded.empty()) {
        result.foldedBytes = saturatingAdd(result.foldedBytes, ownBytes);
        result.ownFilesFolded = true;
        return result;
    }
    if (result.folded.size() == 1) {
        return unfolded;
    }
    return result;
}

} // namespace sorvel::diskusage
