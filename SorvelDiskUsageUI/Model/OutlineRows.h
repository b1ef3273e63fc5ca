// The outline of a scan result as a flat list of rows: dotted numbers, expansion, the sort of
// children, the folding of small children into one row and a row for each folder's own files. Pure
// functions of the result and the view state, so the rows of a case can be checked as values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "SorvelDiskUsage/Presentation/NoiseFolding.h"
#include "SorvelDiskUsage/Scan/ScanResult.h"
#include "SorvelDiskUsage/Snapshots/SnapshotDiff.h"
#include "SorvelDiskUsageUI/Model/OutlineRow.h"

namespace sorvel::diskusage {

namespace OutlineRows {

// What the rows are made of; the pointers may be null (no result, no comparison).
struct Inputs {
    const ScanResult* result = nullptr;
    const SnapshotDiff* diff = nullptr;
    const std::unordered_set<RowID>* expanded = nullptr;
    OutlineSortKey sortKey = OutlineSortKey::size;
    bool sortAscending = false;
    std::int64_t noiseThreshold = 0;
    bool noiseFoldingEnabled = true;

    bool isExpanded(RowID id) const { return expanded != nullptr && expanded->contains(id); }
};

// The root row, then each expanded folder's shown children (each followed by its own rows), its
// own-files row and its folded row, whose members follow it when it is expanded.
std::vector<OutlineRow> build(const Inputs& inputs);

// A node's children in the current sort; stable, ties as the stored order.
std::vector<NodeID> sortedChildren(NodeID node, const Inputs& inputs);
// The folding of a node's sorted children.
NoiseFolding::Result fold(NodeID node, const Inputs& inputs);
// Growth since the previous snapshot, for folders and packages; none without a comparison.
std::optional<std::int64_t> delta(NodeID node, const Inputs& inputs);
// The content category with the largest bytes in the folder's own files; `other` when none.
FileCategory ownFilesCategory(NodeID node, const DiskTree& tree);

// Inserts into `expanded` what must be open for `id` to show (and, with `expandTarget`, the row itself
// when it can open); answers exactly the ids it inserted.
std::unordered_set<RowID> ensureVisible(RowID id, bool expandTarget, const Inputs& inputs,
                                        std::unordered_set<RowID>& expanded);

// The path bytes behind a row: the folder's for folded and own-files rows, none for pseudo nodes.
std::optional<std::string> path(RowID id, const ScanResult* result);
// A row for log parameters: its path, else its node's name ("?" without a result), with "folded:" or
// "files:" in front for those rows.
std::string describe(RowID id, const ScanResult* result);
// Whether a row id can name a node of the result's tree (ids from an earlier result may not).
bool belongs(RowID id, const ScanResult* result);

} // namespace OutlineRows

} // namespace sorvel::diskusage
