// The treemap of a scan result: two levels of squarified tiles, small children folded as in the
// outline, at most 150 children per node, and a chain of folders that each hold nearly all of their
// parent's bytes shown as one tile named by the chain. Pure functions of the result and the folding.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "SorvelDiskUsage/Scan/ScanResult.h"
#include "SorvelDiskUsage/Treemap/Treemap.h"
#include "SorvelDiskUsageUI/Model/OutlineRow.h"

namespace sorvel::diskusage {

struct TreemapTileModel {
    RowID id;
    // In the view's coordinates, inside the rectangle at (0, 0) of the size asked for.
    Treemap::Rect rect;
    // 1 for a top-level tile, 2 inside one.
    int depth = 1;
    // The label strip of a top-level tile that shows its children.
    std::optional<Treemap::Rect> header;
    std::optional<RowID> parent;
    std::string name;
    std::int64_t bytes = 0;
    double fraction = 0;
    FileCategory category = FileCategory::other;
    // A folded group or a folder's own files rather than one node.
    bool isAggregate = false;

    bool operator==(const TreemapTileModel&) const = default;
};

namespace TreemapTiles {

inline constexpr std::size_t childLimit = 150;
// A folder whose largest subfolder holds this share of its bytes is shown as that subfolder.
inline constexpr double chainShare = 0.9;
inline constexpr int chainDepth = 6;

struct Inputs {
    const ScanResult* result = nullptr;
    std::int64_t noiseThreshold = 0;
    bool noiseFoldingEnabled = true;
};

// None without a result or for a size of 4 points or less in either direction.
std::vector<TreemapTileModel> layout(const Inputs& inputs, double width, double height);

NodeID collapsedChainEnd(NodeID node, const DiskTree& tree);

struct Description {
    std::string name;
    std::int64_t bytes = 0;
    FileCategory category = FileCategory::other;
    bool isAggregate = false;
};
Description describe(RowID id, const Inputs& inputs);

// The tile among `ids` that stands for the highlighted row (else the selected one): the row's own tile,
// the tile of the chain it ends, or the nearest shown ancestor's, or the parent's folded tile.
std::optional<RowID> highlighted(const std::unordered_set<RowID>& ids, std::optional<RowID> highlight,
                                 std::optional<RowID> selection, const Inputs& inputs);

} // namespace TreemapTiles

} // namespace sorvel::diskusage
