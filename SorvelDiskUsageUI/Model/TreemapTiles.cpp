/*
 * Turns a scan result into rectangles for a two-level treemap and maps a highlighted row back to
 * one of them. Weighted items are built from the root down, placed by Treemap, and then named one
 * by one. One function groups a node's children and one follows a chain of folders; building,
 * naming and highlighting share them, so a folded tile's label matches its area and a chain is
 * found under the same id. No state is kept between calls.
 */
#include "SorvelDiskUsageUI/Model/TreemapTiles.h"

#include <algorithm>

#include "SorvelBase/Format/Format.h"
#include "SorvelBase/Text/DisplayText.h"
#include "SorvelDiskUsage/Presentation/NoiseFolding.h"
#include "SorvelDiskUsage/Support/SaturatingMath.h"
#include "SorvelDiskUsageUI/Model/OutlineRows.h"
#include "SorvelDiskUsageUI/Text/DiskUsageUILocalization.h"

namespace sorvel::diskusage {

namespace TreemapTiles {

namespace {

// What the tiles of one node's children are: the shown children (at most 150, none empty), whether its
// own files have a tile, and what its folded tile stands for.
struct Grouping {
    std::vector<NodeID> shown;
    bool ownFilesTile = false;
    // Folded children and the children past the 150th.
    std::int64_t restCount = 0;
    std::int64_t restBytes = 0;
};

// Folds first, then cuts to the limit, then drops empty children. With 153 children left after
// folding, the last three join the rest, which grows by three and by their bytes. An empty child
// among the first 150 is dropped without being counted in the rest.
Grouping group(NodeID node, const DiskTree& tree, const Inputs& inputs)
{
    const auto children = tree.children(node);
    auto fold = NoiseFolding::fold(node, children, tree, inputs.noiseThreshold, inputs.noiseFoldingEnabled);
    Grouping grouping;
    grouping.restCount = static_cast<std::int64_t>(fold.folded.size());
    grouping.restBytes = fold.foldedBytes;
    if (fold.shown.size() > childLimit) {
        for (std::size_t i = childLimit; i < fold.shown.size(); ++i) {
            grouping.restBytes = saturatingAdd(grouping.restBytes, tree.consumed(fold.shown[i]));
            ++grouping.restCount;
        }
        fold.shown.resize(childLimit);
    }
    for (NodeID child : fold.shown) {
        if (tree.consumed(child) > 0) {
            grouping.shown.push_back(child);
        }
    }
    grouping.ownFilesTile = tree.ownFilesBytes(node) > 0 && !fold.ownFilesFolded;
    return grouping;
}

using Item = Treemap::Item<RowID>;

// Recursion stops at depth 2, where items get no children of their own. At depth 1 a chain is
// replaced by its last folder: if A holds 100 bytes and its subfolder B 95, the item has B's id
// and B's children but A's weight of 100, so the whole of A keeps its area.
std::vector<Item> items(NodeID node, int depth, const DiskTree& tree, const Inputs& inputs)
{
    const Grouping grouping = group(node, tree, inputs);
    std::vector<Item> out;
    // Two more than the children, for the own-files and the folded tile.
    out.reserve(grouping.shown.size() + 2);
    for (NodeID child : grouping.shown) {
        const auto weight = static_cast<double>(tree.consumed(child));
        if (depth == 1) {
            const NodeID end = collapsedChainEnd(child, tree);
            out.push_back(Item{RowID::forNode(end), weight,
                               tree.kind(end) == NodeKind::directory ? items(end, 2, tree, inputs)
                                                                     : std::vector<Item>{}});
        } else {
            out.push_back(Item{RowID::forNode(child), weight, {}});
        }
    }
    if (grouping.ownFilesTile) {
        out.push_back(Item{RowID::ownFilesOf(node), static_cast<double>(tree.ownFilesBytes(node)), {}});
    }
    // Tests bytes, not the count: a rest made up only of empty children gets no tile.
    if (grouping.restBytes > 0) {
        out.push_back(Item{RowID::foldedOf(node), static_cast<double>(grouping.restBytes), {}});
    }
    return out;
}

} // namespace

std::vector<TreemapTileModel> layout(const Inputs& inputs, double width, double height)
{
    // The comparisons are negated so that a NaN width or height is turned away too.
    if (inputs.result == nullptr || !(width > 4) || !(height > 4)) {
        return {};
    }
    const DiskTree& tree = *inputs.result->tree;
    const auto tiles = Treemap::twoLevel(items(tree.root(), 1, tree, inputs), Treemap::Rect{0, 0, width, height},
                                         3, 16, 1, Treemap::Size{48, 40});
    const auto denominator = static_cast<double>(inputs.result->usedForPercentages());
    std::vector<TreemapTileModel> out;
    out.reserve(tiles.size());
    for (const auto& tile : tiles) {
        auto description = describe(tile.id, inputs);
        out.push_back(TreemapTileModel{tile.id, tile.rect, tile.depth, tile.header, tile.parent,
                                       std::move(description.name), description.bytes,
                                       static_cast<double>(description.bytes) / denominator, description.category,
                                       description.isAggregate});
    }
    return out;
}

// Steps down while the first child is a folder with at least 90% of its parent's bytes; this
// relies on children() listing the largest first. From a folder of 100 bytes it enters a child of
// 92, but stops there if the next holds 80, less than 82.8. A node that starts no chain is
// returned unchanged.
NodeID collapsedChainEnd(NodeID node, const DiskTree& tree)
{
    for (int step = 0; step < chainDepth; ++step) {
        if (tree.kind(node) != NodeKind::directory) {
            break;
        }
        const auto children = tree.children(node);
        if (children.empty() || tree.kind(children.front()) != NodeKind::directory) {
            break;
        }
        const NodeID largest = children.front();
        // The minimum of 1 ends the walk at an empty folder; without it 0 < 0 would be false and
        // the walk would go on through empty subfolders.
        if (static_cast<double>(tree.consumed(largest)) <
            chainShare * static_cast<double>(std::max<std::int64_t>(tree.consumed(node), 1))) {
            break;
        }
        node = largest;
    }
    return node;
}

Description describe(RowID id, const Inputs& inputs)
{
    const DiskTree& tree = *inputs.result->tree;
    const NodeID n = id.node;
    switch (id.kind) {
    case RowID::Kind::node: {
        // A top tile that ends a collapsed chain reads as the chain's path from the root's child down;
        // the chain is found from its start, so one cut at its six levels is named whole too.
        std::string name = DisplayText::cleaned(tree.name(n));
        const auto ancestors = tree.ancestors(n);
        // The ancestors start at the root, so index 1 is the root's child, and a direct child of
        // the root has too few to form a chain. If "ann" ends the chain that starts at "home", its
        // name becomes "home › ann".
        if (ancestors.size() >= 2 && collapsedChainEnd(ancestors[1], tree) == n) {
            std::string chain;
            for (std::size_t i = 1; i < ancestors.size(); ++i) {
                chain += DisplayText::cleaned(tree.name(ancestors[i])) + " \u203A ";
            }
            name = chain + name;
        }
        return {std::move(name), tree.consumed(n), tree.dominantCategory(n), false};
    }
    case RowID::Kind::folded: {
        // Grouped again with the same inputs as in items, so the count and bytes are those the
        // tile was built from.
        const Grouping grouping = group(n, tree, inputs);
        return {DiskUsageUILocalization::formatCounted(
                    "row.folded", {Count{grouping.restCount}, Format::bytes(grouping.restBytes)}),
                grouping.restBytes, FileCategory::other, true};
    }
    case RowID::Kind::ownFiles:
        return {DiskUsageUILocalization::format("row.ownFiles", {Format::count(tree.ownFilesCount(n))}),
                tree.ownFilesBytes(n), OutlineRows::ownFilesCategory(n, tree), true};
    }
    return {};
}

std::optional<RowID> highlighted(const std::unordered_set<RowID>& ids, std::optional<RowID> highlight,
                                 std::optional<RowID> selection, const Inputs& inputs)
{
    const std::optional<RowID> h = highlight ? highlight : selection;
    if (!h || !OutlineRows::belongs(*h, inputs.result)) {
        return std::nullopt;
    }
    if (ids.contains(*h)) {
        return h;
    }
    const DiskTree& tree = *inputs.result->tree;
    const NodeID origin = h->node;
    const auto originParent = tree.parent(origin);
    std::optional<NodeID> current = origin;
    if (h->kind == RowID::Kind::node) {
        // A row that starts or lies inside a collapsed chain has no tile of its own; its bytes are
        // shown under the id of the chain's end.
        if (auto end = RowID::forNode(collapsedChainEnd(origin, tree)); ids.contains(end)) {
            return end;
        }
        // The row's own tile has been ruled out, so the search starts at the parent. An own-files
        // or folded row starts at the folder it belongs to, which may have a tile itself.
        current = originParent;
    }
    for (; current; current = tree.parent(*current)) {
        if (ids.contains(RowID::forNode(*current))) {
            return RowID::forNode(*current);
        }
        // A folder's own tile is tried before its folded one, so this matters where the parent has
        // no tile, as with the root. Higher ancestors' folded tiles are passed over, because they
        // do not hold the row's own folder directly.
        if (ids.contains(RowID::foldedOf(*current)) && current == originParent) {
            return RowID::foldedOf(*current);
        }
    }
    return std::nullopt;
}

} // namespace TreemapTiles

} // namespace sorvel::diskusage
