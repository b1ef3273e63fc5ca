// One node of the disk tree as it is stored: a fixed-size record, 72 bytes, with no pointers.
#pragma once

#include <cstdint>

#include "SorvelDiskUsage/Tree/NodeID.h"

namespace sorvel::diskusage {

struct NodeRecord {
    std::int32_t name = 0;
    std::int32_t parent = -1;
    NodeKind kind = NodeKind::directory;
    // Raw value of the node's own FileCategory.
    std::uint8_t category = 8;
    bool unreadable = false;
    // While building, the node's own contribution; after build(), totals of its whole subtree.
    std::int64_t consumed = 0;
    std::int64_t allocated = 0;
    std::int64_t logical = 0;
    std::int64_t items = 0;
    // Files directly in this folder that have no nodes of their own; never summed upwards.
    std::int64_t ownConsumed = 0;
    std::int64_t ownCount = 0;
    // The node's span in the child index; valid after build().
    std::int32_t childStart = 0;
    std::int32_t childCount = 0;

    bool operator==(const NodeRecord&) const = default;
};

} // namespace sorvel::diskusage
