// Collects the nodes of a running scan and turns them into a DiskTree once the scan is over. It has no
// locking of its own: the scanner calls it under its job lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "SorvelDiskUsage/Categories/FileCategory.h"
#include "SorvelDiskUsage/Tree/DiskTree.h"
#include "SorvelDiskUsage/Tree/NameStore.h"
#include "SorvelDiskUsage/Tree/NodeID.h"
#include "SorvelDiskUsage/Tree/NodeRecord.h"

namespace sorvel::diskusage {

// Appends throw std::invalid_argument for a parent the builder did not issue or a kind that does not fit
// the call, and std::length_error once the 32-bit index space is used up.
class DiskTreeBuilder {
public:
    static constexpr int stride = FileCategories::contentCount;

    DiskTreeBuilder(std::string_view rootName, std::string rootPath);

    std::int64_t count() const { return static_cast<std::int64_t>(nodes_.size()); }
    NodeID root() const { return NodeID(0); }

    NodeID addDirectory(NodeID parent, std::string_view name, NodeKind kind, FileCategory category);
    NodeID addFile(NodeID parent, std::string_view name, std::int64_t consumed, std::int64_t allocated,
                   std::int64_t logical, FileCategory category);
    NodeID addPseudo(NodeID parent, NodeKind kind, std::string_view name, std::int64_t bytes,
                     FileCategory category);
    void addOwnFiles(NodeID to, std::int64_t consumed, std::int64_t allocated, std::int64_t logical,
                     std::int64_t files, std::int64_t directories, FileCategory category);
    void addOwnFiles(NodeID to, std::int64_t consumed, std::int64_t allocated, std::int64_t logical,
                     std::int64_t files, std::int64_t directories, std::span<const std::int64_t> breakdown);
    void addItems(NodeID to, std::int64_t count);
    void markUnreadable(NodeID node);
    void setPathOverride(NodeID node, std::string path);

    // Sums every subtree, lays out and orders the child spans. Consumes the builder.
    std::shared_ptr<const DiskTree> build() &&;

private:
    NodeID append(NodeID parent, std::string_view name, NodeKind kind, FileCategory category);
    NodeID appendSized(NodeID parent, std::string_view name, NodeKind kind, FileCategory category,
                       std::int64_t consumed, std::int64_t allocated, std::int64_t logical);
    NodeRecord& record(NodeID node);
    void addToRow(NodeID node, FileCategory category, std::int64_t bytes);

    std::vector<NodeRecord> nodes_;
    NameStore names_;
    std::vector<std::int64_t> breakdown_;
    std::map<std::int32_t, std::string> pathOverrides_;
};

} // namespace sorvel::diskusage
