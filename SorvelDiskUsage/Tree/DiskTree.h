// The immutable size tree of a finished scan: flat arrays of records, interned names, one shared child
// index and one category row per node. Readable from any thread at once.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "SorvelDiskUsage/Categories/FileCategory.h"
#include "SorvelDiskUsage/Tree/NameStore.h"
#include "SorvelDiskUsage/Tree/NodeID.h"
#include "SorvelDiskUsage/Tree/NodeRecord.h"

namespace sorvel::diskusage {

class DiskTreeBuilder;

// Every query takes a NodeID that this tree issued; any other throws std::out_of_range.
class DiskTree {
public:
    static constexpr int stride = FileCategories::contentCount;

    // Only the builder makes trees.
    class BuildKey {
        friend class DiskTreeBuilder;
        BuildKey() = default;
    };
    explicit DiskTree(BuildKey) {}

    std::int64_t nodeCount() const { return static_cast<std::int64_t>(nodes_.size()); }
    NodeID root() const { return NodeID(0); }
    std::string rootPath() const;

    std::string_view name(NodeID node) const { return names_.name(record(node).name); }
    NodeKind kind(NodeID node) const { return record(node).kind; }
    std::optional<NodeID> parent(NodeID node) const;
    // Largest consumed first; ties in the order the nodes were added.
    std::span<const NodeID> children(NodeID node) const;
    std::int64_t childCount(NodeID node) const { return record(node).childCount; }

    std::int64_t consumed(NodeID node) const { return record(node).consumed; }
    std::int64_t allocated(NodeID node) const { return record(node).allocated; }
    std::int64_t logical(NodeID node) const { return record(node).logical; }
    std::int64_t itemCount(NodeID node) const { return record(node).items; }
    std::int64_t ownFilesBytes(NodeID node) const { return record(node).ownConsumed; }
    std::int64_t ownFilesCount(NodeID node) const { return record(node).ownCount; }
    bool isUnreadable(NodeID node) const { return record(node).unreadable; }

    FileCategory leafCategory(NodeID node) const;
    std::int64_t categoryBytes(NodeID node, FileCategory category) const;
    // Only the categories whose bytes are not 0; never `free`.
    std::map<FileCategory, std::int64_t> breakdown(NodeID node) const;
    FileCategory dominantCategory(NodeID node) const;

    std::int64_t depth(NodeID node) const;
    // From the root down to the parent; empty for the root.
    std::vector<NodeID> ancestors(NodeID node) const;
    bool isAncestor(NodeID ancestor, NodeID of) const;

    std::string path(NodeID node) const;
    // Paths are bytes and compared as bytes; trailing slashes are ignored. Never a pseudo node.
    std::optional<NodeID> node(std::string_view atPath) const;

    // Pre-order walk over the root and every directory or package of at least minBytes, largest first.
    void forEachContainer(std::int64_t minBytes,
                          const std::function<void(NodeID, const std::string&)>& visit) const;

    static std::string join(std::string_view base, const std::vector<std::string_view>& components);

    const std::map<std::int32_t, std::string>& pathOverrides() const { return pathOverrides_; }
    // Heap bytes held by the tree, spare capacity included.
    std::size_t memoryFootprint() const;
    // Bytes the tree's content needs: records, name bytes, child index and category rows.
    std::size_t payloadBytes() const;

private:
    friend class DiskTreeBuilder;

    const NodeRecord& record(NodeID node) const;

    std::vector<NodeRecord> nodes_;
    NameStore names_;
    std::vector<NodeID> childIndex_;
    std::vector<std::int64_t> breakdownStore_;
    std::map<std::int32_t, std::string> pathOverrides_;
};

} // namespace sorvel::diskusage
