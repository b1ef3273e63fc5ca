// The focus walk never lands on a single file and never enters a package; past the first step it only
// descends into a child that holds at least the dominant share of the category.
#include "SorvelDiskUsage/Presentation/CategoryFocus.h"

namespace sorvel::diskusage {

std::optional<NodeID> CategoryFocus::target(FileCategory category, const DiskTree& tree,
                                            std::optional<NodeID> from, double dominance)
{
    if (category == FileCategory::free) {
        return std::nullopt;
    }
    NodeID current = from.value_or(tree.root());
    if (tree.categoryBytes(current, category) <= 0) {
        return std::nullopt;
    }
    for (bool firstStep = true;; firstStep = false) {
        if (tree.kind(current) != NodeKind::directory) {
            return current;
        }
        const std::int64_t total = tree.categoryBytes(current, category);
        std::optional<NodeID> best;
        std::int64_t bestBytes = 0;
        for (NodeID child : tree.children(current)) {
            if (auto bytes = tree.categoryBytes(child, category); bytes > bestBytes) {
                best = child;
                bestBytes = bytes;
            }
        }
        if (!best || tree.kind(*best) == NodeKind::file) {
            return current;
        }
        if (!firstStep && static_cast<double>(bestBytes) < static_cast<double>(total) * dominance) {
            return current;
        }
        current = *best;
        if (tree.kind(current) != NodeKind::directory) {
            return current;
        }
    }
}

} // namespace sorvel::diskusage
