// The outline of a scan result as a flat list of rows: dotted numbers, expansion, the sort of
// children, the folding of small children into one row and a row for each folder's own files. Pure
// functions of the result and the view state, so the rows of a case can be checked as values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "SorvelDiskUsage/Presentation/NoiseFolding.h"
#include "SorvelDiskUsage/Scan/ScanResult.h"
#include "SorvelDiskUsage/Snapshots/SnapshotDiff.h"
#include "SorvelDiskUsageUI/Model/OutlineRow.h"

namespace sorvel::diskusage {

// The rows of an outline, made when asked for: the list holds for each row only its place (id, depth,
// number and whether it is open), so opening a folder of 100,000 children makes no names, numbers or
// figures until the rows are shown. Folded and own-files rows, few and dearer to work out, are made
// whole while the list is built. The list reads the result and comparison it was built on; whoever keeps
// it keeps those too (keepAlive).
class OutlineRowList {
public:
    OutlineRowList() = default;

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    RowID id(std::size_t index) const { return entries_[index].id; }
    int depth(std::size_t index) const { return entries_[index].depth; }
    // The whole row at `index`, made now.
    OutlineRow operator[](std::size_t index) const;
    std::vector<OutlineRow> all() const;
    // The index of the row with that id; none when no row has it.
    std::optional<std::size_t> indexOf(RowID id) const;
    // Whether the row at `index` shows the same as the row at `otherIndex` of `other`.
    bool sameRow(std::size_t index, const OutlineRowList& other, std::size_t otherIndex) const;
    // Built on the same result and comparison: only then can rows be compared by their places.
    bool sameSource(const OutlineRowList& other) const
    {
        return result_ == other.result_ && diff_ == other.diff_;
    }
    void keepAlive(std::shared_ptr<const void> result, std::shared_ptr<const void> diff)
    {
        keptResult_ = std::move(result);
        keptDiff_ = std::move(diff);
    }

    bool operator==(const OutlineRowList& other) const { return all() == other.all(); }

    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = OutlineRow;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = OutlineRow;

        Iterator(const OutlineRowList* list, std::size_t index) : list_(list), index_(index) {}
        OutlineRow operator*() const { return (*list_)[index_]; }
        Iterator& operator++()
        {
            ++index_;
            return *this;
        }
        bool operator==(const Iterator& other) const { return index_ == other.index_; }

    private:
        const OutlineRowList* list_;
        std::size_t index_;
    };
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, entries_.size()}; }

private:
    friend class OutlineRowListBuilder;

    struct Entry {
        RowID id;
        std::int32_t depth = 0;
        // The row whose number this row's extends; -1 for the root.
        std::int32_t parent = -1;
        std::int32_t ordinal = 0;
        // Into `made` for folded and own-files rows; -1 for node rows.
        std::int32_t made = -1;
        bool expanded = false;
        // Tells two rows' numbers apart without making them.
        std::uint64_t numberKey = 0;

        bool operator==(const Entry&) const = default;
    };

    std::string number(std::size_t index) const;

    std::vector<Entry> entries_;
    std::vector<OutlineRow> made_;
    const ScanResult* result_ = nullptr;
    const SnapshotDiff* diff_ = nullptr;
    double denominator_ = 1;
    std::shared_ptr<const void> keptResult_;
    std::shared_ptr<const void> keptDiff_;
};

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
OutlineRowList build(const Inputs& inputs);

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
