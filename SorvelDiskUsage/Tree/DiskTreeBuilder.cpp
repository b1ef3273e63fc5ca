// Appending nodes while a scan runs, and the one pass at the end that turns own sizes into subtree
// totals and lays out every node's children as one contiguous span.
#include "SorvelDiskUsage/Tree/DiskTreeBuilder.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "SorvelDiskUsage/Support/SaturatingMath.h"

namespace sorvel::diskusage {

namespace {

constexpr std::size_t reservedNodes = 1024;

} // namespace

DiskTreeBuilder::DiskTreeBuilder(std::string_view rootName, std::string rootPath)
{
    nodes_.reserve(reservedNodes);
    breakdown_.reserve(reservedNodes * stride);
    NodeRecord rootRecord;
    rootRecord.name = names_.intern(rootName);
    rootRecord.parent = -1;
    rootRecord.kind = NodeKind::directory;
    rootRecord.category = static_cast<std::uint8_t>(FileCategory::other);
    nodes_.push_back(rootRecord);
    breakdown_.resize(stride, 0);
    pathOverrides_[0] = std::move(rootPath);
}

NodeRecord& DiskTreeBuilder::record(NodeID node)
{
    if (node.raw < 0 || node.raw >= static_cast<std::int64_t>(nodes_.size())) {
        throw std::invalid_argument("DiskTreeBuilder: unknown node " + node.description());
    }
    return nodes_[static_cast<std::size_t>(node.raw)];
}

void DiskTreeBuilder::addToRow(NodeID node, FileCategory category, std::int64_t bytes)
{
    if (category == FileCategory::free) {
        return;
    }
    auto& slot = breakdown_[static_cast<std::size_t>(node.raw) * stride + static_cast<std::size_t>(category)];
    slot = saturatingAdd(slot, bytes);
}

NodeID DiskTreeBuilder::append(NodeID parent, std::string_view name, NodeKind kind, FileCategory category)
{
    record(parent);
    if (nodes_.size() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw std::length_error("DiskTreeBuilder: node index space exhausted");
    }
    NodeRecord added;
    added.name = names_.intern(name);
    added.parent = parent.raw;
    added.kind = kind;
    added.category = static_cast<std::uint8_t>(category);
    NodeID id(static_cast<std::int32_t>(nodes_.size()));
    nodes_.push_back(added);
    breakdown_.resize(breakdown_.size() + stride, 0);
    return id;
}

NodeID DiskTreeBuilder::addDirectory(NodeID parent, std::string_view name, NodeKind kind,
                                     FileCategory category)
{
    if (kind != NodeKind::directory && kind != NodeKind::package) {
        throw std::invalid_argument("DiskTreeBuilder: addDirectory takes a directory or package kind");
    }
    return append(parent, name, kind, category);
}

NodeID DiskTreeBuilder::addFile(NodeID parent, std::string_view name, std::int64_t consumed,
                                std::int64_t allocated, std::int64_t logical, FileCategory category)
{
    return appendSized(parent, name, NodeKind::file, category, consumed, allocated, logical);
}

NodeID DiskTreeBuilder::appendSized(NodeID parent, std::string_view name, NodeKind kind, FileCategory category,
                                    std::int64_t consumed, std::int64_t allocated, std::int64_t logical)
{
    NodeID id = append(parent, name, kind, category);
    NodeRecord& added = nodes_.back();
    added.consumed = consumed;
    added.allocated = allocated;
    added.logical = logical;
    addToRow(id, category, consumed);
    return id;
}

NodeID DiskTreeBuilder::addPseudo(NodeID parent, NodeKind kind, std::string_view name, std::int64_t bytes,
                                  FileCategory category)
{
    if (!isPseudo(kind)) {
        throw std::invalid_argument("DiskTreeBuilder: addPseudo takes a pseudo kind");
    }
    return appendSized(parent, name, kind, category, bytes, bytes, bytes);
}

void DiskTreeBuilder::addOwnFiles(NodeID to, std::int64_t consumed, std::int64_t allocated,
                                  std::int64_t logical, std::int64_t files, std::int64_t directories,
                                  FileCategory category)
{
    addOwnFiles(to, consumed, allocated, logical, files, directories, std::span<const std::int64_t>{});
    addToRow(to, category, consumed);
}

void DiskTreeBuilder::addOwnFiles(NodeID to, std::int64_t consumed, std::int64_t allocated,
                                  std::int64_t logical, std::int64_t files, std::int64_t directories,
                                  std::span<const std::int64_t> breakdown)
{
    NodeRecord& target = record(to);
    target.ownConsumed = saturatingAdd(target.ownConsumed, consumed);
    target.ownCount = saturatingAdd(target.ownCount, files);
    target.consumed = saturatingAdd(target.consumed, consumed);
    target.allocated = saturatingAdd(target.allocated, allocated);
    target.logical = saturatingAdd(target.logical, logical);
    target.items = saturatingAdd(target.items, saturatingAdd(files, directories));
    const std::size_t slots = std::min<std::size_t>(breakdown.size(), stride);
    for (std::size_t k = 0; k < slots; ++k) {
        addToRow(to, static_cast<FileCategory>(k), breakdown[k]);
    }
}

void DiskTreeBuilder::addItems(NodeID to, std::int64_t count)
{
    NodeRecord& target = record(to);
    target.items = saturatingAdd(target.items, count);
}

void DiskTreeBuilder::markUnreadable(NodeID node)
{
    record(node).unreadable = true;
}

void DiskTreeBuilder::setPathOverride(NodeID node, std::string path)
{
    record(node);
    pathOverrides_[node.raw] = std::move(path);
}

std::shared_ptr<const DiskTree> DiskTreeBuilder::build() &&
{
    const std::size_t count = nodes_.size();

    // Parents precede their children, so one backward sweep has added every descendant into a node
    // before the node itself is added into its parent.
    for (std::size_t i = count; i-- > 1;) {
        const NodeRecord& child = nodes_[i];
        NodeRecord& parent = nodes_[static_cast<std::size_t>(child.parent)];
        parent.consumed = saturatingAdd(parent.consumed, child.consumed);
        parent.allocated = saturatingAdd(parent.allocated, child.allocated);
        parent.logical = saturatingAdd(parent.logical, child.logical);
        parent.items = saturatingAdd(parent.items, saturatingAdd(child.items, 1));
        const std::int64_t* from = &breakdown_[i * stride];
        std::int64_t* into = &breakdown_[static_cast<std::size_t>(child.parent) * stride];
        for (int k = 0; k < stride; ++k) {
            into[k] = saturatingAdd(into[k], from[k]);
        }
    }

    for (auto& node : nodes_) {
        node.childCount = 0;
    }
    for (std::size_t i = 1; i < count; ++i) {
        ++nodes_[static_cast<std::size_t>(nodes_[i].parent)].childCount;
    }
    std::int32_t offset = 0;
    for (auto& node : nodes_) {
        node.childStart = offset;
        offset += node.childCount;
    }

    std::vector<NodeID> childIndex(count > 0 ? count - 1 : 0);
    {
        std::vector<std::int32_t> fill(count, 0);
        for (std::size_t j = 1; j < count; ++j) {
            const auto p = static_cast<std::size_t>(nodes_[j].parent);
            childIndex[static_cast<std::size_t>(nodes_[p].childStart + fill[p]++)] =
                NodeID(static_cast<std::int32_t>(j));
        }
    }

    // A total order (larger first, then lower index), so an unstable sort gives the stable result.
    const auto larger = [this](NodeID a, NodeID b) {
        const auto ca = nodes_[static_cast<std::size_t>(a.raw)].consumed;
        const auto cb = nodes_[static_cast<std::size_t>(b.raw)].consumed;
        return ca != cb ? ca > cb : a.raw < b.raw;
    };
    for (const auto& node : nodes_) {
        if (node.childCount > 1) {
            auto first = childIndex.begin() + node.childStart;
            std::sort(first, first + node.childCount, larger);
        }
    }

    // The builder grew its arrays by doubling; the finished tree keeps only what it holds.
    nodes_.shrink_to_fit();
    breakdown_.shrink_to_fit();
    names_.freeze();

    auto tree = std::make_shared<DiskTree>(DiskTree::BuildKey{});
    tree->nodes_ = std::move(nodes_);
    tree->names_ = std::move(names_);
    tree->childIndex_ = std::move(childIndex);
    tree->breakdownStore_ = std::move(breakdown_);
    tree->pathOverrides_ = std::move(pathOverrides_);
    return tree;
}

} // namespace sorvel::diskusage
