#include "SorvelDiskUsageUI/Model/OutlineRows.h"

#include <algorithm>

#include <QLocale>

#include "SorvelBase/Format/Format.h"
#include "SorvelBase/Text/CollationKeys.h"
#include "SorvelBase/Text/DisplayText.h"
#include "SorvelDiskUsage/Support/PathText.h"
#include "SorvelDiskUsageUI/Text/DiskUsageUILocalization.h"

namespace sorvel::diskusage {

RowKind RowKind::of(NodeKind kind)
{
    switch (kind) {
    case NodeKind::directory:
        return {Case::directory, 0};
    case NodeKind::package:
        return {Case::package, 0};
    case NodeKind::file:
        return {Case::file, 0};
    case NodeKind::otherVolumes:
        return {Case::otherVolumes, 0};
    case NodeKind::hidden:
        return {Case::hidden, 0};
    }
    return {Case::file, 0};
}

std::string_view rawValue(OutlineSortKey key)
{
    switch (key) {
    case OutlineSortKey::size:
        return "size";
    case OutlineSortKey::name:
        return "name";
    case OutlineSortKey::delta:
        return "delta";
    case OutlineSortKey::items:
        return "items";
    }
    return "size";
}

namespace OutlineRows {

namespace {

bool isFolderish(NodeKind kind)
{
    return kind == NodeKind::directory || kind == NodeKind::package;
}

std::optional<std::int64_t> deltaAt(NodeID node, const std::string& nodePath, const Inputs& inputs)
{
    if (inputs.diff == nullptr || inputs.result == nullptr || !isFolderish(inputs.result->tree->kind(node))) {
        return std::nullopt;
    }
    return inputs.diff->delta(nodePath, inputs.result->tree->consumed(node));
}

// Paths are made from the parent's as the rows go down, so a deep or wide outline never walks back up.
std::string childPath(const DiskTree& tree, NodeID child, const std::string& parentPath)
{
    const auto& overrides = tree.pathOverrides();
    if (auto it = overrides.find(child.raw); it != overrides.end()) {
        return it->second;
    }
    return PathText::child(parentPath, tree.name(child));
}

class Builder {
public:
    explicit Builder(const Inputs& inputs)
        : inputs_(inputs), tree_(*inputs.result->tree),
          denominator_(static_cast<double>(inputs.result->usedForPercentages()))
    {
    }

    std::vector<OutlineRow> run()
    {
        const NodeID root = tree_.root();
        const std::string rootPath = tree_.path(root);
        rows_.push_back(nodeRow(root, 0, {}, rootPath));
        visit(root, 0, {}, rootPath);
        return std::move(rows_);
    }

private:
    OutlineRow nodeRow(NodeID node, int depth, std::string number, const std::string& nodePath) const
    {
        const NodeKind kind = tree_.kind(node);
        OutlineRow row;
        row.id = RowID::forNode(node);
        row.depth = depth;
        row.number = std::move(number);
        row.name = DisplayText::cleaned(tree_.name(node));
        row.kind = RowKind::of(kind);
        row.bytes = tree_.consumed(node);
        row.fraction = static_cast<double>(row.bytes) / denominator_;
        row.items = tree_.itemCount(node);
        row.delta = deltaAt(node, nodePath, inputs_);
        row.isExpandable = kind == NodeKind::directory && (tree_.childCount(node) > 0 || tree_.ownFilesBytes(node) > 0);
        row.isExpanded = inputs_.isExpanded(row.id);
        row.category = tree_.dominantCategory(node);
        row.isUnreadable = tree_.isUnreadable(node);
        row.hasPath = !isPseudo(kind);
        return row;
    }

    OutlineRow ownFilesRow(NodeID folder, int depth, std::string number) const
    {
        OutlineRow row;
        row.id = RowID::ownFilesOf(folder);
        row.depth = depth;
        row.number = std::move(number);
        row.name = DiskUsageUILocalization::format("row.ownFiles", {Format::count(tree_.ownFilesCount(folder))});
        row.kind = {RowKind::Case::ownFiles, tree_.ownFilesCount(folder)};
        row.bytes = tree_.ownFilesBytes(folder);
        row.fraction = static_cast<double>(row.bytes) / denominator_;
        row.items = tree_.ownFilesCount(folder);
        row.category = ownFilesCategory(folder, tree_);
        return row;
    }

    OutlineRow foldedRow(NodeID folder, int depth, std::string number, const NoiseFolding::Result& fold) const
    {
        const auto members = static_cast<std::int64_t>(fold.folded.size()) + (fold.ownFilesFolded ? 1 : 0);
        OutlineRow row;
        row.id = RowID::foldedOf(folder);
        row.depth = depth;
        row.number = std::move(number);
        row.name =
            DiskUsageUILocalization::format("row.folded", {Format::count(members), Format::bytes(fold.foldedBytes)});
        row.kind = {RowKind::Case::folded, members};
        row.bytes = fold.foldedBytes;
        row.fraction = static_cast<double>(row.bytes) / denominator_;
        for (NodeID child : fold.folded) {
            row.items += tree_.itemCount(child) + 1;
        }
        row.isExpandable = true;
        row.isExpanded = inputs_.isExpanded(row.id);
        row.category = FileCategory::other;
        return row;
    }

    void visit(NodeID node, int depth, const std::string& prefix, const std::string& nodePath)
    {
        if (!inputs_.isExpanded(RowID::forNode(node)) || tree_.kind(node) != NodeKind::directory) {
            return;
        }
        const auto fold = OutlineRows::fold(node, inputs_);
        const bool wantOwnFiles =
            !fold.ownFilesFolded && (tree_.ownFilesBytes(node) > 0 || tree_.ownFilesCount(node) > 0);
        int counter = 0;
        auto next = [&] { return prefix.empty() ? std::to_string(++counter) : prefix + "." + std::to_string(++counter); };

        reserveFor(fold.shown.size() + 2);
        for (NodeID child : fold.shown) {
            std::string number = next();
            const std::string path = pathIfNeeded(child, nodePath);
            rows_.push_back(nodeRow(child, depth + 1, number, path));
            visit(child, depth + 1, number, path);
        }
        if (wantOwnFiles) {
            rows_.push_back(ownFilesRow(node, depth + 1, next()));
        }
        if (fold.folded.empty()) {
            return;
        }
        const std::string foldedNumber = next();
        rows_.push_back(foldedRow(node, depth + 1, foldedNumber, fold));
        if (!inputs_.isExpanded(RowID::foldedOf(node))) {
            return;
        }
        reserveFor(fold.folded.size() + 1);
        std::size_t k = 0;
        for (NodeID child : fold.folded) {
            std::string number = foldedNumber + "." + std::to_string(++k);
            const std::string path = pathIfNeeded(child, nodePath);
            rows_.push_back(nodeRow(child, depth + 2, number, path));
            visit(child, depth + 2, number, path);
        }
        if (fold.ownFilesFolded) {
            rows_.push_back(ownFilesRow(node, depth + 2, foldedNumber + "." + std::to_string(fold.folded.size() + 1)));
        }
    }

    // A child's path is needed only for its growth (a folder, with a snapshot to compare with) and for
    // its own children when it is open; the rows themselves make paths when asked.
    std::string pathIfNeeded(NodeID child, const std::string& parentPath) const
    {
        const bool forDelta = inputs_.diff != nullptr && isFolderish(tree_.kind(child));
        if (!forDelta && !inputs_.isExpanded(RowID::forNode(child))) {
            return {};
        }
        return childPath(tree_, child, parentPath);
    }

    // Room for `more` rows, still growing geometrically when many folders are open.
    void reserveFor(std::size_t more)
    {
        const std::size_t needed = rows_.size() + more;
        if (needed > rows_.capacity()) {
            rows_.reserve(std::max(needed, rows_.capacity() * 2));
        }
    }

    const Inputs& inputs_;
    const DiskTree& tree_;
    const double denominator_;
    std::vector<OutlineRow> rows_;
};

} // namespace

std::vector<OutlineRow> build(const Inputs& inputs)
{
    if (inputs.result == nullptr) {
        return {};
    }
    return Builder(inputs).run();
}

std::vector<NodeID> sortedChildren(NodeID node, const Inputs& inputs)
{
    const DiskTree& tree = *inputs.result->tree;
    const auto stored = tree.children(node);
    std::vector<NodeID> children(stored.begin(), stored.end());
    const bool ascending = inputs.sortAscending;
    switch (inputs.sortKey) {
    case OutlineSortKey::size:
        if (ascending) {
            std::reverse(children.begin(), children.end());
        }
        break;
    case OutlineSortKey::name: {
        CollationKeys keys{QLocale()};
        keys.reserve(children.size());
        std::vector<std::size_t> order;
        order.reserve(children.size());
        for (NodeID child : children) {
            order.push_back(keys.add(DisplayText::cleaned(tree.name(child))));
        }
        std::vector<std::size_t> index(children.size());
        for (std::size_t i = 0; i < index.size(); ++i) {
            index[i] = i;
        }
        std::stable_sort(index.begin(), index.end(), [&](std::size_t a, std::size_t b) {
            const int c = keys.compare(order[a], order[b]);
            return ascending ? c < 0 : c > 0;
        });
        std::vector<NodeID> sorted;
        sorted.reserve(children.size());
        for (std::size_t i : index) {
            sorted.push_back(children[i]);
        }
        children = std::move(sorted);
        break;
    }
    case OutlineSortKey::delta:
    case OutlineSortKey::items: {
        const bool byDelta = inputs.sortKey == OutlineSortKey::delta;
        std::vector<std::pair<std::int64_t, NodeID>> keyed;
        keyed.reserve(children.size());
        for (NodeID child : children) {
            keyed.emplace_back(byDelta ? delta(child, inputs).value_or(0) : tree.itemCount(child), child);
        }
        std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
            if (a.first != b.first) {
                return ascending ? a.first < b.first : a.first > b.first;
            }
            return tree.consumed(a.second) > tree.consumed(b.second);
        });
        for (std::size_t i = 0; i < keyed.size(); ++i) {
            children[i] = keyed[i].second;
        }
        break;
    }
    }
    return children;
}

NoiseFolding::Result fold(NodeID node, const Inputs& inputs)
{
    const auto children = sortedChildren(node, inputs);
    return NoiseFolding::fold(node, children, *inputs.result->tree, inputs.noiseThreshold,
                              inputs.noiseFoldingEnabled);
}

std::optional<std::int64_t> delta(NodeID node, const Inputs& inputs)
{
    if (inputs.diff == nullptr || inputs.result == nullptr) {
        return std::nullopt;
    }
    return deltaAt(node, inputs.result->tree->path(node), inputs);
}

FileCategory ownFilesCategory(NodeID node, const DiskTree& tree)
{
    FileCategory best = FileCategory::other;
    std::int64_t bestBytes = 0;
    for (FileCategory category : FileCategories::contentCases) {
        std::int64_t remainder = tree.categoryBytes(node, category);
        for (NodeID child : tree.children(node)) {
            remainder -= tree.categoryBytes(child, category);
        }
        if (remainder > bestBytes) {
            best = category;
            bestBytes = remainder;
        }
    }
    return best;
}

std::unordered_set<RowID> ensureVisible(RowID id, bool expandTarget, const Inputs& inputs,
                                        std::unordered_set<RowID>& expanded)
{
    std::unordered_set<RowID> added;
    if (!belongs(id, inputs.result)) {
        return added;
    }
    auto insert = [&](RowID row) {
        if (expanded.insert(row).second) {
            added.insert(row);
        }
    };
    const DiskTree& tree = *inputs.result->tree;
    const NodeID n = id.node;
    for (NodeID ancestor : tree.ancestors(n)) {
        insert(RowID::forNode(ancestor));
    }
    if (auto parent = tree.parent(n)) {
        const auto folding = fold(*parent, inputs);
        if (std::find(folding.folded.begin(), folding.folded.end(), n) != folding.folded.end()) {
            insert(RowID::foldedOf(*parent));
        }
    }
    switch (id.kind) {
    case RowID::Kind::folded:
        insert(RowID::forNode(n));
        if (expandTarget) {
            insert(RowID::foldedOf(n));
        }
        break;
    case RowID::Kind::ownFiles:
        insert(RowID::forNode(n));
        if (fold(n, inputs).ownFilesFolded) {
            insert(RowID::foldedOf(n));
        }
        break;
    case RowID::Kind::node:
        if (expandTarget && tree.kind(n) == NodeKind::directory) {
            insert(RowID::forNode(n));
        }
        break;
    }
    return added;
}

std::optional<std::string> path(RowID id, const ScanResult* result)
{
    if (!belongs(id, result)) {
        return std::nullopt;
    }
    const DiskTree& tree = *result->tree;
    if (id.kind == RowID::Kind::node && isPseudo(tree.kind(id.node))) {
        return std::nullopt;
    }
    return tree.path(id.node);
}

std::string describe(RowID id, const ScanResult* result)
{
    std::string text;
    if (auto p = path(id, result)) {
        text = *p;
    } else if (belongs(id, result)) {
        text = std::string(result->tree->name(id.node));
    } else {
        text = "?";
    }
    switch (id.kind) {
    case RowID::Kind::folded:
        return "folded:" + text;
    case RowID::Kind::ownFiles:
        return "files:" + text;
    case RowID::Kind::node:
        break;
    }
    return text;
}

bool belongs(RowID id, const ScanResult* result)
{
    return result != nullptr && id.node.raw >= 0 && id.node.raw < result->tree->nodeCount();
}

} // namespace OutlineRows

} // namespace sorvel::diskusage
