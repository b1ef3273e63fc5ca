/*
 * Turns a scan tree and the view state into a flat, preorder list of row places, and makes the
 * full rows later from those places. build() hands the inputs to a one-shot builder, which sorts
 * and folds the children of each open folder and appends entries that point back to their parent
 * by index. The list's operator[] follows those parent links to spell the dotted number and reads
 * the figures from the tree, so the scan result has to stay alive as long as the list is read. The
 * remaining functions answer questions about single row ids against the same tree and the same
 * folding.
 */
#include "SorvelDiskUsageUI/Model/OutlineRows.h"

#include <algorithm>

#include <QLocale>

#include "SorvelBase/Format/Format.h"
#include "SorvelBase/Text/CollationKeys.h"
#include "SorvelBase/Text/DisplayText.h"
#include "SorvelDiskUsage/Support/PathText.h"
#include "SorvelDiskUsageUI/Text/DiskUsageUILocalization.h"

namespace sorvel::diskusage {

// The count stays 0 here because a node kind never yields the folded or own-files case; the
// builder sets those two with their counts.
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
    // Reached only by a value outside the listed kinds, which is then treated as a plain file.
    return {Case::file, 0};
}

// The views point at string literals, so callers may keep them without copying.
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

// The caller passes the path in. Files and pseudo nodes get no value, which is different from a
// delta of 0.
std::optional<std::int64_t> deltaAt(NodeID node, const std::string& nodePath, const Inputs& inputs)
{
    if (inputs.diff == nullptr || inputs.result == nullptr || !isFolderish(inputs.result->tree->kind(node))) {
        return std::nullopt;
    }
    return inputs.diff->delta(nodePath, inputs.result->tree->consumed(node));
}

// A node's row as shown; `nodePath` is asked for only when a comparison needs it.
OutlineRow nodeRow(const DiskTree& tree, const SnapshotDiff* diff, double denominator, NodeID node, int depth,
                   std::string number, bool expanded)
{
    const NodeKind kind = tree.kind(node);
    OutlineRow row;
    row.id = RowID::forNode(node);
    row.depth = depth;
    row.number = std::move(number);
    row.name = DisplayText::cleaned(tree.name(node));
    row.kind = RowKind::of(kind);
    row.bytes = tree.consumed(node);
    // The denominator is the same for every row of a list, so fractions are shares of one total
    // and not of the parent folder. With a denominator of 200, a row of 50 bytes gives 0.25 at any
    // depth.
    row.fraction = static_cast<double>(row.bytes) / denominator;
    row.items = tree.itemCount(node);
    if (diff != nullptr && isFolderish(kind)) {
        row.delta = diff->delta(tree.path(node), row.bytes);
    }
    // Packages are never expandable, even with children, which matches visit() stopping at
    // anything that is not a directory.
    row.isExpandable = kind == NodeKind::directory && (tree.childCount(node) > 0 || tree.ownFilesBytes(node) > 0);
    row.isExpanded = expanded;
    row.category = tree.dominantCategory(node);
    row.isUnreadable = tree.isUnreadable(node);
    row.hasPath = !isPseudo(kind);
    return row;
}

// The key of a number from its parent's and its place among its siblings.
std::uint64_t numberKey(std::uint64_t parent, std::int32_t ordinal)
{
    std::uint64_t z = parent + 0x9E3779B97F4A7C15ull + static_cast<std::uint64_t>(ordinal);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

} // namespace

} // namespace OutlineRows

// Fills one OutlineRowList and is then spent. Entries refer to each other by index, not by
// pointer, so the links survive the vector reallocating during the recursion.
class OutlineRowListBuilder {
public:
    using Inputs = OutlineRows::Inputs;
    using Entry = OutlineRowList::Entry;

    // The result must not be null, since the initializers already dereference it. The inputs are
    // held by reference and have to outlive the builder. The denominator is copied into the list
    // so that rows made later use the same one.
    explicit OutlineRowListBuilder(const Inputs& inputs)
        : inputs_(inputs), tree_(*inputs.result->tree),
          denominator_(static_cast<double>(inputs.result->usedForPercentages()))
    {
        list_.result_ = inputs.result;
        list_.diff_ = inputs.diff;
        list_.denominator_ = denominator_;
    }

    OutlineRowList run()
    {
        const NodeID root = tree_.root();
        push(RowID::forNode(root), 0, -1, 0);
        visit(root, 0, 0);
        // A member is not moved implicitly on return; without the move the whole list would be
        // copied.
        return std::move(list_);
    }

private:
    // The parent must already be in the list, because its number key is read to derive this one. A
    // parent of -1 marks the root, whose key is 0. Returns the index of the new entry, for use as
    // the parent of its own rows.
    std::int32_t push(RowID id, int depth, std::int32_t parent, std::int32_t ordinal, std::int32_t made = -1)
    {
        Entry entry;
        entry.id = id;
        entry.depth = depth;
        entry.parent = parent;
        entry.ordinal = ordinal;
        entry.made = made;
        entry.expanded = inputs_.isExpanded(id);
        entry.numberKey = parent < 0 ? 0 : OutlineRows::numberKey(list_.entries_[static_cast<std::size_t>(parent)].numberKey, ordinal);
        list_.entries_.push_back(entry);
        return static_cast<std::int32_t>(list_.entries_.size() - 1);
    }

    // The row is stored first so that its entry can point at it. Whether it is open is only known
    // once push() has looked up its id, so that flag is copied back afterwards. The number stays
    // empty here and is filled in by operator[].
    std::int32_t pushMade(OutlineRow row, std::int32_t parent, std::int32_t ordinal)
    {
        list_.made_.push_back(std::move(row));
        const auto made = static_cast<std::int32_t>(list_.made_.size() - 1);
        const auto index = push(list_.made_.back().id, list_.made_.back().depth, parent, ordinal, made);
        list_.made_.back().isExpanded = list_.entries_[static_cast<std::size_t>(index)].expanded;
        return index;
    }

    OutlineRow ownFilesRow(NodeID folder, int depth) const
    {
        OutlineRow row;
        row.id = RowID::ownFilesOf(folder);
        row.depth = depth;
        row.name = DiskUsageUILocalization::format("row.ownFiles", {Format::count(tree_.ownFilesCount(folder))});
        row.kind = {RowKind::Case::ownFiles, tree_.ownFilesCount(folder)};
        row.bytes = tree_.ownFilesBytes(folder);
        row.fraction = static_cast<double>(row.bytes) / denominator_;
        row.items = tree_.ownFilesCount(folder);
        row.category = OutlineRows::ownFilesCategory(folder, tree_);
        return row;
    }

    OutlineRow foldedRow(NodeID folder, int depth, const NoiseFolding::Result& fold) const
    {
        // The folder's own files count as one member when they are folded too: 4 folded children
        // plus own files make 5.
        const auto members = static_cast<std::int64_t>(fold.folded.size()) + (fold.ownFilesFolded ? 1 : 0);
        OutlineRow row;
        row.id = RowID::foldedOf(folder);
        row.depth = depth;
        row.name = DiskUsageUILocalization::formatCounted("row.folded",
                                                          {Count{members}, Format::bytes(fold.foldedBytes)});
        row.kind = {RowKind::Case::folded, members};
        row.bytes = fold.foldedBytes;
        row.fraction = static_cast<double>(row.bytes) / denominator_;
        for (NodeID child : fold.folded) {
            // Each folded child counts itself on top of its items, so children with 0 and 10 items
            // give 1 + 11 = 12.
            row.items += tree_.itemCount(child) + 1;
        }
        row.isExpandable = true;
        row.category = FileCategory::other;
        return row;
    }

    // Only the places of the rows: what a row shows is made when it is asked for.
    void visit(NodeID node, int depth, std::int32_t self)
    {
        if (!inputs_.isExpanded(RowID::forNode(node)) || tree_.kind(node) != NodeKind::directory) {
            return;
        }
        const auto fold = OutlineRows::fold(node, inputs_);
        const bool wantOwnFiles =
            !fold.ownFilesFolded && (tree_.ownFilesBytes(node) > 0 || tree_.ownFilesCount(node) > 0);
        // One counter runs through shown children, own files and the folded row. With 3 shown
        // children under the root, own files are number 4 and the folded row is 5.
        std::int32_t counter = 0;

        // The two extra places are for the own-files row and the folded row.
        reserveFor(fold.shown.size() + 2);
        for (NodeID child : fold.shown) {
            const auto index = push(RowID::forNode(child), depth + 1, self, ++counter);
            // Read straight after push(), while the last entry is still this child; visit() then
            // appends more rows behind it.
            if (list_.entries_.back().expanded) {
                visit(child, depth + 1, index);
            }
        }
        if (wantOwnFiles) {
            pushMade(ownFilesRow(node, depth + 1), self, ++counter);
        }
        if (fold.folded.empty()) {
            return;
        }
        const auto folded = pushMade(foldedRow(node, depth + 1, fold), self, ++counter);
        if (!list_.entries_[static_cast<std::size_t>(folded)].expanded) {
            return;
        }
        // Members hang under the folded row, one level deeper, and their numbering starts again:
        // under a folded row 5 they are 5.1, 5.2 and so on. The extra place is for the own-files
        // row, which comes last when it is folded.
        reserveFor(fold.folded.size() + 1);
        std::int32_t k = 0;
        for (NodeID child : fold.folded) {
            const auto index = push(RowID::forNode(child), depth + 2, folded, ++k);
            if (list_.entries_.back().expanded) {
                visit(child, depth + 2, index);
            }
        }
        if (fold.ownFilesFolded) {
            pushMade(ownFilesRow(node, depth + 2), folded, ++k);
        }
    }

    // Room for `more` rows, still growing geometrically when many folders are open.
    void reserveFor(std::size_t more)
    {
        auto& entries = list_.entries_;
        const std::size_t needed = entries.size() + more;
        if (needed > entries.capacity()) {
            // With room for 100, 90 entries and 12 more to come, this reserves 200 and not 102.
            // Reserving the exact size for each open folder would move all entries again and
            // again.
            entries.reserve(std::max(needed, entries.capacity() * 2));
        }
    }

    const Inputs& inputs_;
    const DiskTree& tree_;
    const double denominator_;
    OutlineRowList list_;
};

// ---- The list

std::string OutlineRowList::number(std::size_t index) const
{
    std::vector<std::int32_t> ordinals;
    for (auto i = static_cast<std::int32_t>(index); i >= 0 && entries_[static_cast<std::size_t>(i)].parent >= 0;
         i = entries_[static_cast<std::size_t>(i)].parent) {
        ordinals.push_back(entries_[static_cast<std::size_t>(i)].ordinal);
    }
    std::string text;
    for (auto it = ordinals.rbegin(); it != ordinals.rend(); ++it) {
        if (!text.empty()) {
            text += '.';
        }
        text += std::to_string(*it);
    }
    return text;
}

// The index is not checked. Folded and own-files rows are copied from storage and given their
// number; node rows are read from the tree on each call, so callers that need several fields
// should keep the returned row.
OutlineRow OutlineRowList::operator[](std::size_t index) const
{
    const Entry& entry = entries_[index];
    if (entry.made >= 0) {
        OutlineRow row = made_[static_cast<std::size_t>(entry.made)];
        row.number = number(index);
        return row;
    }
    return OutlineRows::nodeRow(*result_->tree, diff_, denominator_, entry.id.node, entry.depth, number(index),
                                entry.expanded);
}

std::vector<OutlineRow> OutlineRowList::all() const
{
    std::vector<OutlineRow> rows;
    rows.reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        rows.push_back((*this)[i]);
    }
    return rows;
}

// A linear search that compares ids only, so no row is made for it.
std::optional<std::size_t> OutlineRowList::indexOf(RowID id) const
{
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].id == id) {
            return i;
        }
    }
    return std::nullopt;
}

// Compares fields one by one because an entry's parent and made indices shift when rows above it
// open or close, though the row still looks the same. The number key stands in for the full
// number: 2.1 and 3.1 share the ordinal 1 but differ in their parents' keys.
bool OutlineRowList::sameRow(std::size_t index, const OutlineRowList& other, std::size_t otherIndex) const
{
    const Entry& mine = entries_[index];
    const Entry& theirs = other.entries_[otherIndex];
    if (mine.id != theirs.id || mine.depth != theirs.depth || mine.ordinal != theirs.ordinal ||
        mine.expanded != theirs.expanded || mine.numberKey != theirs.numberKey || (mine.made >= 0) != (theirs.made >= 0)) {
        return false;
    }
    if (!sameSource(other)) {
        return false;
    }
    // Node rows are derived entirely from the place and the shared source, so equal places are
    // enough. Made rows are compared by content; their stored numbers are empty, and the key has
    // already covered those.
    return mine.made < 0 || made_[static_cast<std::size_t>(mine.made)] == other.made_[static_cast<std::size_t>(theirs.made)];
}

namespace OutlineRows {

OutlineRowList build(const Inputs& inputs)
{
    // Has to come before the builder, whose constructor dereferences the result.
    if (inputs.result == nullptr) {
        return {};
    }
    return OutlineRowListBuilder(inputs).run();
}

// Needs a result that is not null. Works on a copy, so the tree's stored order is untouched.
std::vector<NodeID> sortedChildren(NodeID node, const Inputs& inputs)
{
    const DiskTree& tree = *inputs.result->tree;
    const auto stored = tree.children(node);
    std::vector<NodeID> children(stored.begin(), stored.end());
    const bool ascending = inputs.sortAscending;
    switch (inputs.sortKey) {
    // The stored order serves as the descending order by size, so only ascending needs any work.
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
            // Keys are made from the cleaned names, so the order agrees with the names the rows
            // show. Each key is made once per child and not once per comparison.
            order.push_back(keys.add(DisplayText::cleaned(tree.name(child))));
        }
        std::vector<std::size_t> index(children.size());
        for (std::size_t i = 0; i < index.size(); ++i) {
            index[i] = i;
        }
        std::stable_sort(index.begin(), index.end(), [&](std::size_t a, std::size_t b) {
            const int c = keys.compare(order[a], order[b]);
            // Equal names answer false in both directions, so the stable sort keeps their stored
            // order. Reversing an ascending result instead would flip them.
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
            // Children without a delta sort as 0: in descending order, +5 comes first, then a file
            // with none, then -3. The value is worked out once per child, because each delta needs
            // a path string.
            keyed.emplace_back(byDelta ? delta(child, inputs).value_or(0) : tree.itemCount(child), child);
        }
        std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
            if (a.first != b.first) {
                return ascending ? a.first < b.first : a.first > b.first;
            }
            // On a tie the child with more bytes comes first, whichever way the sort runs.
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

// Sorts and folds afresh on each call. The outcome depends on the sort and the noise settings but
// not on which rows are expanded, so build() and ensureVisible() agree when given the same inputs.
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

// Own files have no category totals of their own, so they are found by subtraction: a folder with
// 100 bytes in a category and children with 60 and 30 leaves 10.
FileCategory ownFilesCategory(NodeID node, const DiskTree& tree)
{
    FileCategory best = FileCategory::other;
    std::int64_t bestBytes = 0;
    for (FileCategory category : FileCategories::contentCases) {
        std::int64_t remainder = tree.categoryBytes(node, category);
        for (NodeID child : tree.children(node)) {
            remainder -= tree.categoryBytes(child, category);
        }
        // Strictly greater, so a tie keeps the earlier category and a remainder of zero or less
        // never replaces `other`.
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
        // Only ids that were not yet open are reported, so a caller can tell them from folders
        // that were open before.
        if (expanded.insert(row).second) {
            added.insert(row);
        }
    };
    const DiskTree& tree = *inputs.result->tree;
    const NodeID n = id.node;
    for (NodeID ancestor : tree.ancestors(n)) {
        insert(RowID::forNode(ancestor));
    }
    // The node may sit among its parent's folded children under the current settings; then opening
    // the parent alone would not show it.
    if (auto parent = tree.parent(n)) {
        const auto folding = fold(*parent, inputs);
        if (std::find(folding.folded.begin(), folding.folded.end(), n) != folding.folded.end()) {
            insert(RowID::foldedOf(*parent));
        }
    }
    switch (id.kind) {
    // A folded row appears among the rows of its folder, so the folder has to be open; the folded
    // row itself opens only on request.
    case RowID::Kind::folded:
        insert(RowID::forNode(n));
        if (expandTarget) {
            insert(RowID::foldedOf(n));
        }
        break;
    case RowID::Kind::ownFiles:
        insert(RowID::forNode(n));
        // Own files can be a member of the folded row, which then has to be open too.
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
    // Checked first, since the tree must not be asked about an id outside its range.
    if (!belongs(id, result)) {
        return std::nullopt;
    }
    const DiskTree& tree = *result->tree;
    // Only node rows are tested for pseudo kinds; folded and own-files rows go on to their
    // folder's path.
    if (id.kind == RowID::Kind::node && isPseudo(tree.kind(id.node))) {
        return std::nullopt;
    }
    return tree.path(id.node);
}

std::string describe(RowID id, const ScanResult* result)
{
    auto p = path(id, result);
    // Pseudo nodes have no path and fall back to their name. An id that does not belong to the
    // result gives "?", so its folded row reads "folded:?".
    const std::string text = p ? std::move(*p)
                               : (belongs(id, result) ? std::string(result->tree->name(id.node)) : std::string(1, '?'));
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

// Tests only that the index is in range, so an id kept from another result also passes when its
// number is small enough.
bool belongs(RowID id, const ScanResult* result)
{
    return result != nullptr && id.node.raw >= 0 && id.node.raw < result->tree->nodeCount();
}

} // namespace OutlineRows

} // namespace sorvel::diskusage
