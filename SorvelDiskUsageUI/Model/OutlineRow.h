// The identity of a place in the disk-usage window (a node, the folded small children of a folder, a
// folder's own files) and the outline's rows built on it. Outline rows, treemap tiles, the focus, the
// highlight, the selection and scroll requests all name places by RowID.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "SorvelDiskUsage/Categories/FileCategory.h"
#include "SorvelDiskUsage/Tree/NodeID.h"

namespace sorvel::diskusage {

struct RowID {
    enum class Kind { node, folded, ownFiles };

    Kind kind = Kind::node;
    // The node itself, or the folder whose folded children or own files the row stands for.
    NodeID node;

    static RowID forNode(NodeID n) { return {Kind::node, n}; }
    static RowID foldedOf(NodeID parent) { return {Kind::folded, parent}; }
    static RowID ownFilesOf(NodeID folder) { return {Kind::ownFiles, folder}; }

    bool operator==(const RowID&) const = default;
};

struct RowKind {
    enum class Case { folded, ownFiles, directory, package, file, otherVolumes, hidden };

    Case kind = Case::directory;
    // The members of a folded row, or the files of an own-files row; 0 for the other cases.
    std::int64_t count = 0;

    static RowKind of(NodeKind kind);

    bool operator==(const RowKind&) const = default;
};

struct OutlineRow {
    RowID id;
    int depth = 0;
    // "2.1"; empty for the root row.
    std::string number;
    // As shown: invalid UTF-8 replaced, control and bidirectional characters removed.
    std::string name;
    RowKind kind;
    std::int64_t bytes = 0;
    double fraction = 0;
    std::int64_t items = 0;
    std::optional<std::int64_t> delta;
    bool isExpandable = false;
    bool isExpanded = false;
    FileCategory category = FileCategory::other;
    bool isUnreadable = false;
    // The row stands for a node with a path (not a pseudo node, own files or a folded row). The path
    // itself is made when asked for (OutlineRows::path), so a folder of 100,000 children opens without
    // 100,000 path strings.
    bool hasPath = false;

    bool operator==(const OutlineRow&) const = default;
};

enum class OutlineSortKey { size, name, delta, items };

// "size", "name", "delta", "items".
std::string_view rawValue(OutlineSortKey key);

struct ScrollRequest {
    RowID row;
    // Makes two requests for the same row differ.
    int token = 0;

    bool operator==(const ScrollRequest&) const = default;
};

} // namespace sorvel::diskusage

template <> struct std::hash<sorvel::diskusage::RowID> {
    std::size_t operator()(const sorvel::diskusage::RowID& id) const noexcept
    {
        return (static_cast<std::size_t>(id.node.raw) << 2) ^ static_cast<std::size_t>(id.kind);
    }
};
