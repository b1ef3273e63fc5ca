// The node to reveal when the user picks a file category: a walk down from a start node towards the
// directory where that category's bytes concentrate.
#pragma once

#include <optional>

#include "SorvelDiskUsage/Categories/FileCategory.h"
#include "SorvelDiskUsage/Tree/DiskTree.h"

namespace sorvel::diskusage {

namespace CategoryFocus {

// None for `free` and for a category without bytes under the start node (the root when absent).
std::optional<NodeID> target(FileCategory category, const DiskTree& tree, std::optional<NodeID> from,
                             double dominance);

} // namespace CategoryFocus

} // namespace sorvel::diskusage
