// The file list's rows: the pane's listings as a tree, brought up to date in row ranges.
#include "Sorvel/FileList/FileListModel.h"

#include <algorithm>
#include <iterator>
#include <unordered_set>
#include <utility>

#include "Sorvel/FileList/DateDisplay.h"
#include "Sorvel/Panes/PaneModel.h"
#include "Sorvel/State/Localization.h"
#include "SorvelBase/Format/Format.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelBase/Settings/Settings.h"

namespace sorvel::app {

namespace {

// Past maxRangesPerSync scattered changes are told as one change of layout, the kept rows' persistent
// indexes moved to their new places: moving the rows range by range would cost more than the view's
// laying out every row once.

const ItemList& orEmpty(const ItemList& listing)
{
    // A null listing reads as a folder without entries, so callers can use the result without
    // testing it.
    return listing ? listing : emptyItems();
}

// Hashes and compares locations held elsewhere as the locations themselves.
struct LocationOf {
    using is_transparent = void;
    // The row index is keyed by pointer but probed with a plain location, so both forms must hash
    // and compare alike. Without is_transparent on the hash and the equality, find() would not
    // accept a FileLocation.
    std::size_t operator()(const FileLocation* location) const { return std::hash<FileLocation>()(*location); }
    std::size_t operator()(const FileLocation& location) const { return std::hash<FileLocation>()(location); }
    bool operator()(const FileLocation* a, const FileLocation* b) const { return *a == *b; }
    bool operator()(const FileLocation* a, const FileLocation& b) const { return *a == b; }
    bool operator()(const FileLocation& a, const FileLocation* b) const { return a == *b; }
};

// The length is passed explicitly, so a zero byte inside a name does not cut the text short. Bytes
// that are not valid UTF-8 come out as replacement characters.
QString text(const std::string& bytes)
{
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

} // namespace

// One shown folder and the rows directly in it, a node of the tree. A model index carries the
// address of the node that holds its row, not of the row's own folder, so a node must stay at its
// address while indexes into it are in use. That is why children are held by unique_ptr.
struct FileListModel::FolderRows {
    FileLocation folder;
    // Null for the root alone. Ownership runs the other way, through the parent's `children`.
    FolderRows* parent = nullptr;
    // The listing `rows` point into; a sync keeps the one it replaces until it is done.
    ItemList listing = emptyItems();
    std::vector<const FileItem*> rows;
    // The unfolded folders among `rows` whose children are shown.
    std::unordered_map<FileLocation, std::unique_ptr<FolderRows>> children;
    // Where this folder's row was last found in its parent's rows.
    mutable int rowHint = 0;
    // By the rows' own locations, which the listing holds: a million rows are not copied for it.
    mutable std::unordered_map<const FileLocation*, int, LocationOf, LocationOf> rowIndex;
    mutable bool rowIndexValid = false;

    // Whether row r is a folder, from the listing while the rows are its entries (all but between the
    // signals of one sync).
    bool isNavigable(std::size_t r) const
    {
        return settled ? listing->isNavigable(r) : rows[r]->isNavigable();
    }
    // False while applyChanges edits the rows step by step. In that time row r need not be entry r
    // of `listing`, and lookups must go by `rows` itself.
    bool settled = true;

    int row(const FileLocation& location) const
    {
        // Settled, the rows are the listing's entries in its order, whose index was made off the UI thread.
        if (settled && listing && listing->size() == rows.size()) {
            const auto found = listing->position(location);
            return found ? static_cast<int>(*found) : -1;
        }
        // Built on the first lookup after a change. It also serves when the sizes differ although
        // the node is settled: replaceRows and removeUnfolded clear the rows while the old listing
        // is still held, and that listing would report rows that are gone.
        if (!rowIndexValid) {
            rowIndex.clear();
            rowIndex.reserve(rows.size());
            for (std::size_t i = 0; i < rows.size(); ++i) {
                // emplace keeps the first entry, so a location listed twice is found at its upper
                // row.
                rowIndex.emplace(&rows[i]->location, static_cast<int>(i));
            }
            rowIndexValid = true;
        }
        auto found = rowIndex.find(location);
        return found == rowIndex.end() ? -1 : found->second;
    }
    // Must follow every edit of `rows`, also one that only points them at a new listing: the index
    // maps addresses inside the listing to row numbers, and both go stale.
    void changed() { rowIndexValid = false; }
};

FileListModel::FileListModel(PaneModel& pane, QObject* parent)
    : QAbstractItemModel(parent), pane_(pane), root_(std::make_unique<FolderRows>())
{
    // Only the folder is taken over here. The rows stay empty until the first sync().
    root_->folder = pane_.location();
}

FileListModel::~FileListModel()
{
    // forget covers the folders below the root but not the root's own listing, which is let go
    // separately.
    forget(*root_);
    root_->listing.reset();
}

// ---- Keeping up with the pane

FileListModel::SyncResult FileListModel::sync()
{
    // The pane's recorded changes are tried first. If the pane has moved to another folder, or the
    // changes do not lead from the shown listing to the new one, everything is reset. The root's
    // rows come before the unfolded folders, because syncUnfolded looks for those among the rows.
    SyncResult result;
    const ItemList& items = orEmpty(pane_.itemsListing());
    if (root_->folder != pane_.location() || !applyChanges(*root_, items, &pane_.itemChanges())) {
        resetAll(result);
        return result;
    }
    syncUnfolded(*root_, result);
    return result;
}

// Brings one folder's children up to date. If they are shown, they are updated, or taken away when
// the pane has no listing for them or no longer has the folder expanded. If only the folder's row
// is shown, its children are added. A folder without a row leaves the model as it is and gives an
// empty result.
FileListModel::SyncResult FileListModel::syncFolder(const FileLocation& folder)
{
    SyncResult result;
    if (auto found = unfolded_.find(folder); found != unfolded_.end()) {
        FolderRows& rows = *found->second;
        ItemList listing = pane_.childrenListing(folder);
        if (!listing || !pane_.expanded().contains(folder)) {
            // The root is not in unfolded_, so a node found there has a parent. The call destroys
            // the node, and `rows` must not be used after it.
            removeUnfolded(*rows.parent, folder, result);
            return result;
        }
        if (!applyChanges(rows, listing, pane_.childChanges(folder))) {
            replaceRows(rows, listing);
        }
        syncUnfolded(rows, result);
        return result;
    }
    QModelIndex shown = indexOf(folder);
    if (!shown.isValid()) {
        return result;
    }
    // folderOf gives the node in which the folder's row lies. Syncing that node is what creates
    // the missing child.
    syncUnfolded(*const_cast<FolderRows*>(folderOf(shown)), result);
    return result;
}

// Moves the rows from their present listing to `listing`. False means nothing was touched and the
// caller has to replace the rows or reset; this happens when the changes are missing, end at
// another listing or start from another one.
bool FileListModel::applyChanges(FolderRows& rows, ItemList listing, const ItemChanges* changes)
{
    if (rows.listing == listing) {
        return true;
    }
    if (changes == nullptr || changes->after != listing || !changes->appliesTo(rows.listing)) {
        return false;
    }
    // Ranges are counted here, not rows: one block of 10,000 removed rows counts as 1.
    if (changes->removed.size() + changes->inserted.size() > maxRangesPerSync) {
        moveRows(rows, std::move(listing), *changes);
        return true;
    }
    const auto& fresh = *listing;
    auto& shown = rows.rows;
    // The rows point into the old listing until the end, so the view can read them between signals.
    ItemList previous = rows.listing;
    // Taken once for all the signals below. They alter rows inside this folder, not the folder's
    // own row, so the index keeps its meaning.
    const QModelIndex parent = indexOfFolder(rows);
    rows.settled = false;
    // Removed ranges are numbered by the old rows, so they are taken from the end. With row 2 and
    // rows 5 to 6 to remove, taking 5 to 6 first leaves row 2 in its place; the other way round,
    // the second range would have slid to 4 to 5.
    for (auto it = changes->removed.rbegin(); it != changes->removed.rend(); ++it) {
        const int first = static_cast<int>(it->first);
        const int lastRow = first + static_cast<int>(it->count) - 1;
        beginRemoveRows(parent, first, lastRow);
        // Unfolded folders are picked out while the rows still name them, and destroyed only after
        // endRemoveRows, since indexes into them hold their addresses.
        std::vector<std::unique_ptr<FolderRows>> gone = takeChildren(rows, it->first, it->count);
        shown.erase(shown.begin() + first, shown.begin() + lastRow + 1);
        rows.changed();
        endRemoveRows();
        dropChildren(gone);
    }
    // Inserted ranges are numbered by the new listing, so they go in from the front. With new rows
    // 1 to 2 and 6, row 6 is right only once 1 and 2 are in place.
    for (const auto& range : changes->inserted) {
        const int at = static_cast<int>(range.first);
        beginInsertRows(parent, at, at + static_cast<int>(range.count) - 1);
        std::vector<const FileItem*> added;
        added.reserve(range.count);
        for (std::size_t j = 0; j < range.count; ++j) {
            added.push_back(&fresh[range.first + j]);
        }
        shown.insert(shown.begin() + at, added.begin(), added.end());
        rows.changed();
        endInsertRows();
    }
    // Row i now matches entry i of the new listing, but the kept rows still point at the old
    // listing's items. They must be moved over before `previous` is released.
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        shown[i] = &fresh[i];
    }
    rows.listing = std::move(listing);
    rows.settled = true;
    rows.changed();
    releaseListing(std::move(previous));
    // Told last, since these ranges are counted in the new rows and the view should read the new
    // items when it repaints.
    rowsChanged(rows, changes->changed);
    return true;
}

// Gives the same rows as applyChanges, told as one layout change. Between the two layout signals
// the persistent indexes have to be moved by hand, or the view's selection and unfolded rows would
// stick to row numbers instead of items.
void FileListModel::moveRows(FolderRows& rows, ItemList listing, const ItemChanges& changes)
{
    // One entry per old row: its new row, or a negative number if it goes. Removing row 1 of four
    // and inserting one at the top gives 1, negative, 2, 3. It has to be asked for while `rows`
    // still has its old length.
    const std::vector<int> target = changes.targets(rows.rows.size());

    // For the root the list stays empty, which Qt takes as a change of the whole model.
    QList<QPersistentModelIndex> parents;
    if (rows.parent != nullptr) {
        parents.append(QPersistentModelIndex(indexOfFolder(rows)));
    }
    emit layoutAboutToBeChanged(parents);
    // The unfolded folders among the rows that go, and every folder shown inside them.
    std::vector<std::unique_ptr<FolderRows>> gone;
    for (const auto& range : changes.removed) {
        auto taken = takeChildren(rows, range.first, range.count);
        std::move(taken.begin(), taken.end(), std::back_inserter(gone));
    }
    // An index knows its folder only by address. Collecting the addresses of the removed folders
    // at any depth lets one pass over the persistent indexes tell which of them lose their row.
    std::unordered_set<const FolderRows*> inside;
    std::vector<const FolderRows*> pending;
    for (const auto& child : gone) {
        pending.push_back(child.get());
    }
    while (!pending.empty()) {
        const FolderRows* folder = pending.back();
        pending.pop_back();
        inside.insert(folder);
        for (const auto& [location, child] : folder->children) {
            pending.push_back(child.get());
        }
    }
    const QModelIndexList persistent = persistentIndexList();
    QModelIndexList from;
    QModelIndexList moved;
    // Indexes in other folders, also in kept children of this one, are left out. They hold their
    // own node's address, which does not change when the folder's row moves.
    for (const QModelIndex& index : persistent) {
        const FolderRows* owner = folderOf(index);
        if (owner == &rows) {
            const int row = target[static_cast<std::size_t>(index.row())];
            from.append(index);
            moved.append(row < 0 ? QModelIndex() : createIndex(row, index.column(), &rows));
        } else if (inside.contains(owner)) {
            from.append(index);
            moved.append(QModelIndex());
        }
    }
    changePersistentIndexList(from, moved);
    // Keeps the old items alive until the view has dealt with layoutChanged, as the removed
    // folders in `gone` are kept too.
    ItemList previous = rows.listing;
    fill(rows, std::move(listing));
    emit layoutChanged(parents);
    dropChildren(gone);
    releaseListing(std::move(previous));
    rowsChanged(rows, changes.changed);
}

// Moves the unfolded folders in this span of rows out to the caller. unfolded_ still points at
// them, so the caller has to keep them alive and finish with dropChildren. Call it before the rows
// are erased, since it finds the folders through them.
std::vector<std::unique_ptr<FileListModel::FolderRows>> FileListModel::takeChildren(FolderRows& rows, std::size_t first,
                                                                                  std::size_t count)
{
    std::vector<std::unique_ptr<FolderRows>> gone;
    if (rows.children.empty()) {
        return gone;
    }
    for (std::size_t r = first; r < first + count; ++r) {
        if (auto child = rows.children.find(rows.rows[r]->location); child != rows.children.end()) {
            gone.push_back(std::move(child->second));
            rows.children.erase(child);
        }
    }
    return gone;
}

// Ends what takeChildren began. The folders nested inside go first, then the child's own entry in
// unfolded_, and clearing the vector destroys the nodes last.
void FileListModel::dropChildren(std::vector<std::unique_ptr<FolderRows>>& gone)
{
    for (auto& child : gone) {
        forget(*child);
        unfolded_.erase(child->folder);
        releaseListing(std::move(child->listing));
    }
    gone.clear();
}

// The fallback when no usable changes exist: all rows out, then all rows in. Selection and
// persistent indexes in this folder are lost. The unfolded children go as well, and the
// syncUnfolded that callers run next adds them again.
void FileListModel::replaceRows(FolderRows& rows, ItemList listing)
{
    const QModelIndex parent = indexOfFolder(rows);
    if (!rows.rows.empty()) {
        beginRemoveRows(parent, 0, static_cast<int>(rows.rows.size()) - 1);
        rows.rows.clear();
        rows.changed();
        endRemoveRows();
        forget(rows);
    }
    // Qt's row ranges include their last row, so an empty listing would give 0 to -1 and must not
    // be announced. It is still stored, so that the next sync compares against it.
    if (listing->empty()) {
        assignListing(rows.listing, std::move(listing));
        return;
    }
    beginInsertRows(parent, 0, static_cast<int>(listing->size()) - 1);
    fill(rows, std::move(listing));
    endInsertRows();
}

// Expects the folder's own rows to be current. It takes away children no longer expanded or
// listed, adds those newly unfolded, then updates each child and goes down into it.
void FileListModel::syncUnfolded(FolderRows& rows, SyncResult& result)
{
    const auto& expanded = pane_.expanded();
    // Collected as copies, because removeUnfolded erases from the map this loop walks and reads
    // the location again after the entry is gone.
    std::vector<FileLocation> stale;
    for (const auto& [folder, child] : rows.children) {
        if (!expanded.contains(folder) || !pane_.childrenListing(folder)) {
            stale.push_back(folder);
        }
    }
    for (const auto& folder : stale) {
        removeUnfolded(rows, folder, result);
    }
    addUnfolded(rows, true);
    // Children first made above are synced too: theirs may be unfolded as well.
    std::vector<FolderRows*> children;
    for (auto& entry : rows.children) {
        children.push_back(entry.second.get());
    }
    for (FolderRows* child : children) {
        ItemList listing = pane_.childrenListing(child->folder);
        if (listing && listing != child->listing && !applyChanges(*child, listing, pane_.childChanges(child->folder))) {
            replaceRows(*child, listing);
        }
        // Done even if the child's listing is unchanged, since a folder deeper down may have been
        // folded or unfolded.
        syncUnfolded(*child, result);
    }
}

// Creates nodes for expanded folders that have none yet and returns them. Only one level is
// filled; callers go on into the new nodes. `announce` is false during a reset, where row signals
// must not be sent.
std::vector<FileListModel::FolderRows*> FileListModel::addUnfolded(FolderRows& rows, bool announce)
{
    std::vector<FolderRows*> added;
    const auto& expanded = pane_.expanded();
    if (expanded.empty()) {
        return added;
    }
    for (std::size_t i = 0; i < rows.rows.size(); ++i) {
        const FileItem& item = *rows.rows[i];
        if (!item.isNavigable() || !expanded.contains(item.location) || rows.children.contains(item.location)) {
            continue;
        }
        ItemList listing = pane_.childrenListing(item.location);
        // Expanded, but its children are not listed yet. The row stays without children until a
        // later sync finds the listing.
        if (!listing) {
            continue;
        }
        auto child = std::make_unique<FolderRows>();
        child->folder = item.location;
        child->parent = &rows;
        // The row is known here, so the indexOfFolder call below finds it without a search.
        child->rowHint = static_cast<int>(i);
        FolderRows& shown = *child;
        unfolded_[item.location] = child.get();
        // The node is linked in while still empty, so rowCount gives 0 for it until the rows
        // arrive between the two insert signals, as Qt expects.
        rows.children.emplace(item.location, std::move(child));
        added.push_back(&shown);
        if (!announce || listing->empty()) {
            fill(shown, std::move(listing));
            continue;
        }
        beginInsertRows(indexOfFolder(shown), 0, static_cast<int>(listing->size()) - 1);
        fill(shown, std::move(listing));
        endInsertRows();
    }
    return added;
}

// Takes a folder's shown children away and reports the folder, though not the ones nested in it,
// as folded. `folder` must not refer to a key of either map, because it is read after both entries
// are erased.
void FileListModel::removeUnfolded(FolderRows& rows, const FileLocation& folder, SyncResult& result)
{
    auto found = rows.children.find(folder);
    if (found == rows.children.end()) {
        return;
    }
    FolderRows& child = *found->second;
    if (!child.rows.empty()) {
        beginRemoveRows(indexOfFolder(child), 0, static_cast<int>(child.rows.size()) - 1);
        child.rows.clear();
        child.changed();
        endRemoveRows();
    }
    forget(child);
    releaseListing(std::move(child.listing));
    unfolded_.erase(folder);
    rows.children.erase(found);
    result.folded.push_back(folder);
}

// Points the rows at every item of the listing. It sends no signals, so callers run it inside a
// reset, an insertion or a layout change, or for a child that has nothing to announce.
void FileListModel::fill(FolderRows& rows, ItemList listing)
{
    rows.rows.clear();
    rows.rows.reserve(listing->size());
    for (const auto& item : *listing) {
        rows.rows.push_back(&item);
    }
    assignListing(rows.listing, std::move(listing));
    rows.changed();
}

// Destroys the nodes below this one at every depth, leaving its own rows and listing alone. It
// sends no signals: the view must already have been told, or be in a reset.
void FileListModel::forget(FolderRows& rows)
{
    for (auto& [folder, child] : rows.children) {
        forget(*child);
        releaseListing(std::move(child->listing));
        unfolded_.erase(folder);
    }
    rows.children.clear();
}

void FileListModel::resetAll(SyncResult& result)
{
    beginResetModel();
    // Noted before forget empties the map. Folders that are filled in again below are listed here
    // too.
    for (const auto& [folder, child] : unfolded_) {
        result.folded.push_back(folder);
    }
    forget(*root_);
    root_->folder = pane_.location();
    fill(*root_, orEmpty(pane_.itemsListing()));
    // The unfolded folders are filled in without signals: the reset tells the view everything.
    std::vector<FolderRows*> pending{root_.get()};
    while (!pending.empty()) {
        FolderRows* rows = pending.back();
        pending.pop_back();
        for (FolderRows* child : addUnfolded(*rows, false)) {
            pending.push_back(child);
        }
    }
    endResetModel();
    result.reset = true;
}

void FileListModel::rowsChanged(FolderRows& rows, const std::vector<ItemRange>& changed)
{
    if (changed.empty()) {
        return;
    }
    // Scattered changes are told as the one span that holds them.
    const std::size_t first = changed.front().first;
    // The ranges are in ascending order and the last row is inclusive. Row 3 with count 2 and row
    // 10 with count 1 give the span 3 to 10, unchanged rows between them included.
    const std::size_t last = changed.back().first + changed.back().count - 1;
    if (changed.size() > maxRangesPerSync) {
        emit dataChanged(createIndex(static_cast<int>(first), 0, &rows),
                         createIndex(static_cast<int>(last), columnCount() - 1, &rows));
        return;
    }
    for (const auto& range : changed) {
        emit dataChanged(createIndex(static_cast<int>(range.first), 0, &rows),
                         createIndex(static_cast<int>(range.first + range.count) - 1, columnCount() - 1, &rows));
    }
}

// ---- Looking rows up

const FileListModel::FolderRows* FileListModel::folderOf(const QModelIndex& index) const
{
    // The node that holds the index's row. An invalid index gives null, not the root.
    return index.isValid() ? static_cast<const FolderRows*>(index.internalPointer()) : nullptr;
}

// Views ask for parents very often, so the last known row is tried first and the search runs only
// when another item has moved there. Must not be called for the root, which has no parent to look
// in. Gives -1 if the row is gone.
int FileListModel::rowInParent(const FolderRows& rows) const
{
    const FolderRows* parent = rows.parent;
    const auto hint = static_cast<std::size_t>(rows.rowHint);
    if (hint < parent->rows.size() && parent->rows[hint]->location == rows.folder) {
        return rows.rowHint;
    }
    int row = parent->row(rows.folder);
    if (row >= 0) {
        rows.rowHint = row;
    }
    return row;
}

// Invalid both for the root and for a folder whose row is gone. Column 0 is used because children
// hang under the name column.
QModelIndex FileListModel::indexOfFolder(const FolderRows& rows) const
{
    if (rows.parent == nullptr) {
        return {};
    }
    int row = rowInParent(rows);
    return row < 0 ? QModelIndex() : createIndex(row, 0, rows.parent);
}

const FileItem* FileListModel::item(const QModelIndex& index) const
{
    const FolderRows* rows = folderOf(index);
    if (rows == nullptr || index.row() < 0 || static_cast<std::size_t>(index.row()) >= rows->rows.size()) {
        return nullptr;
    }
    // Points into the current listing, so it must not be kept across a sync.
    return rows->rows[static_cast<std::size_t>(index.row())];
}

QModelIndex FileListModel::indexOf(const FileLocation& location) const
{
    auto lookIn = [&](const FolderRows& rows) -> QModelIndex {
        int row = rows.row(location);
        return row < 0 ? QModelIndex() : createIndex(row, 0, const_cast<FolderRows*>(&rows));
    };
    // Most items lie in the folder their parent names; the applications view's and other odd
    // listings are found by looking everywhere.
    if (auto parent = location.parent()) {
        // If a location is listed in several folders, the one its parent names wins, then the
        // root, then whichever unfolded folder the map yields first.
        if (*parent == root_->folder) {
            if (auto found = lookIn(*root_); found.isValid()) {
                return found;
            }
        } else if (auto folder = unfolded_.find(*parent); folder != unfolded_.end()) {
            if (auto found = lookIn(*folder->second); found.isValid()) {
                return found;
            }
        }
    }
    if (auto found = lookIn(*root_); found.isValid()) {
        return found;
    }
    for (const auto& [folder, rows] : unfolded_) {
        if (auto found = lookIn(*rows); found.isValid()) {
            return found;
        }
    }
    return {};
}

void FileListModel::forEachRow(const std::function<bool(const QModelIndex&, const FileItem&)>& visit) const
{
    forEachRowIn(*root_, visit);
}

// Visits rows in display order, a folder's row before the rows inside it. A false from `visit` is
// passed up through each level and ends the whole walk. The rows must not change meanwhile.
bool FileListModel::forEachRowIn(const FolderRows& rows,
                                 const std::function<bool(const QModelIndex&, const FileItem&)>& visit) const
{
    for (std::size_t i = 0; i < rows.rows.size(); ++i) {
        const FileItem& item = *rows.rows[i];
        if (!visit(createIndex(static_cast<int>(i), 0, const_cast<FolderRows*>(&rows)), item)) {
            return false;
        }
        if (rows.children.empty()) {
            continue;
        }
        if (auto child = rows.children.find(item.location); child != rows.children.end()) {
            if (!forEachRowIn(*child->second, visit)) {
                return false;
            }
        }
    }
    return true;
}

// Compares the row numbers from the root down. Row 2 is (2), its first child (2, 0) and the next
// row (3), which sort in this order because a shorter path precedes those that continue it.
// Columns do not count.
bool FileListModel::precedes(const QModelIndex& a, const QModelIndex& b)
{
    auto path = [](QModelIndex index) {
        std::vector<int> rows;
        for (; index.isValid(); index = index.parent()) {
            rows.push_back(index.row());
        }
        std::reverse(rows.begin(), rows.end());
        return rows;
    };
    return path(a) < path(b);
}

// A selection range cannot span two parents, so every folder with rows gets its own. Empty folders
// are left out, as their range would end at row -1. The ranges are not in display order.
QItemSelection FileListModel::allRows() const
{
    QItemSelection all;
    auto add = [&](const FolderRows& rows) {
        if (!rows.rows.empty()) {
            auto* folder = const_cast<FolderRows*>(&rows);
            all.append(QItemSelectionRange(createIndex(0, 0, folder),
                                           createIndex(static_cast<int>(rows.rows.size()) - 1, columnCount() - 1, folder)));
        }
    };
    add(*root_);
    for (const auto& [folder, rows] : unfolded_) {
        add(*rows);
    }
    return all;
}

std::size_t FileListModel::rowTotal() const
{
    // unfolded_ holds the shown folders of every depth, so a flat sum is enough.
    std::size_t total = root_->rows.size();
    for (const auto& [folder, rows] : unfolded_) {
        total += rows->rows.size();
    }
    return total;
}

// ---- Cell texts

QString FileListModel::kindText(const FileItem& item)
{
    // The item's own description wins, even for a folder. The extension comes after the folder
    // test, so a folder with a dot in its name still reads as a folder.
    if (item.kindDescription) {
        return kindDescriptionText(*item.kindDescription);
    }
    if (item.isNavigable()) {
        return L("Folder");
    }
    if (auto extension = RemotePath::splitExtension(item.name).ext) {
        return text(*extension).toLower().toUpper();
    }
    return L("Document");
}

QString FileListModel::kindDescriptionText(const std::string& description)
{
    QString shown = text(description);
    // Only the first letter is raised: "plain text" becomes "Plain text". The empty test must come
    // first, as front() needs a character.
    if (!shown.isEmpty() && shown.front().isLower()) {
        shown.front() = shown.front().toUpper();
    }
    return shown;
}

QString FileListModel::sizeText(const FileItem& item)
{
    // The dash means no size is known or none applies; a file of 0 bytes still goes to
    // Format::bytes. The kind is tested as well, so a directory that cannot be opened as a folder
    // also gets the dash.
    if (item.isNavigable() || item.kind == FileKind::directory || !item.size) {
        return QStringLiteral("\u2014");
    }
    return QString::fromStdString(Format::bytes(*item.size));
}

QString FileListModel::dateText(const std::optional<Date>& date)
{
    return date ? DateDisplay::format(*date) : QStringLiteral("\u2014");
}

QString FileListModel::originText(const FileItem& item)
{
    if (!item.origin || item.origin->isEmpty()) {
        return {};
    }
    const FileOrigin& origin = *item.origin;
    QString shown = origin.isQuarantined() ? QStringLiteral("\U0001F6E1 ") : QString();
    // The source host is preferred, then the agent. "Unknown" is left for an origin that has
    // neither.
    if (auto host = origin.sourceHost()) {
        return shown + text(*host);
    }
    if (origin.quarantineAgent) {
        return shown + text(*origin.quarantineAgent);
    }
    return shown + L("Unknown");
}

QString FileListModel::originToolTip(const FileItem& item)
{
    if (!item.origin || item.origin->isEmpty()) {
        return {};
    }
    const FileOrigin& origin = *item.origin;
    QStringList lines;
    for (const auto& address : origin.whereFroms) {
        lines << text(address);
    }
    if (origin.isQuarantined()) {
        // The question mark stands in when no agent is recorded.
        QString line = L("Quarantined by %@", origin.quarantineAgent ? text(*origin.quarantineAgent) : QStringLiteral("?"));
        if (origin.quarantineDate) {
            line += QStringLiteral(" \u2014 ") + DateDisplay::format(*origin.quarantineDate);
        }
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

// ---- QAbstractItemModel

QModelIndex FileListModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || column >= columnCount()) {
        return {};
    }
    const FolderRows* rows = root_.get();
    if (parent.isValid()) {
        const FileItem* folder = item(parent);
        if (folder == nullptr || parent.column() != 0) {
            return {};
        }
        // Children are kept in the node that holds the folder's row, under the folder's location.
        // A folder that is not unfolded has no entry, so it has no valid child index.
        auto found = folderOf(parent)->children.find(folder->location);
        if (found == folderOf(parent)->children.end()) {
            return {};
        }
        rows = found->second.get();
    }
    if (static_cast<std::size_t>(row) >= rows->rows.size()) {
        return {};
    }
    // Stores the node that holds the row, which is what folderOf and parent() read back.
    return createIndex(row, column, const_cast<FolderRows*>(rows));
}

QModelIndex FileListModel::parent(const QModelIndex& child) const
{
    const FolderRows* rows = folderOf(child);
    if (rows == nullptr || rows == root_.get()) {
        return {};
    }
    return indexOfFolder(*rows);
}

int FileListModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid()) {
        return static_cast<int>(root_->rows.size());
    }
    if (parent.column() != 0) {
        return 0;
    }
    const FileItem* folder = item(parent);
    if (folder == nullptr) {
        return 0;
    }
    // 0 for a folder whose children are not shown, although hasChildren says yes to it. The view
    // can then offer to unfold a folder before its children are listed.
    const auto& children = folderOf(parent)->children;
    auto found = children.find(folder->location);
    return found == children.end() ? 0 : static_cast<int>(found->second->rows.size());
}

int FileListModel::columnCount(const QModelIndex&) const
{
    return static_cast<int>(FileListColumns::all.size());
}

bool FileListModel::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid()) {
        return !root_->rows.empty();
    }
    const FolderRows* rows = folderOf(parent);
    // Goes by whether the row is a folder, not by its count of children, so an empty folder can be
    // unfolded as well.
    return parent.column() == 0 && item(parent) != nullptr && rows->isNavigable(static_cast<std::size_t>(parent.row()));
}

QVariant FileListModel::data(const QModelIndex& index, int role) const
{
    const FileItem* shown = item(index);
    if (shown == nullptr) {
        return {};
    }
    const auto column = static_cast<FileListColumn>(index.column());
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case FileListColumn::name:
            // The setting is read on each call and nothing is cached here, so a change shows as
            // soon as the view asks again.
            return text(shown->displayName(SettingsStore::standard().boolValue(SettingsKey::showExtensions)));
        case FileListColumn::modified:
            return dateText(shown->modified);
        case FileListColumn::created:
            return dateText(shown->created);
        case FileListColumn::size:
            return sizeText(*shown);
        case FileListColumn::kind:
            return kindText(*shown);
        case FileListColumn::origin:
            return originText(*shown);
        }
        return {};
    case Qt::ToolTipRole:
        if (column == FileListColumn::name && !shown->tags.empty()) {
            QStringList names;
            for (const auto& tag : shown->tags) {
                names << text(tag.name);
            }
            return names.join(QStringLiteral(", "));
        }
        if (column == FileListColumn::origin) {
            QString tip = originToolTip(*shown);
            // An empty value instead of an empty text tells the view there is no tip.
            return tip.isEmpty() ? QVariant() : QVariant(tip);
        }
        return {};
    case Qt::TextAlignmentRole:
        // Sent as a plain int, which is how FileTextDelegate reads it.
        return static_cast<int>(Qt::AlignVCenter | (column == FileListColumn::size ? Qt::AlignRight : Qt::AlignLeft));
    default:
        return {};
    }
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) {
        return {};
    }
    const auto column = static_cast<FileListColumn>(section);
    switch (role) {
    case Qt::DisplayRole:
        return FileListColumns::title(column);
    case Qt::TextAlignmentRole:
        return static_cast<int>(Qt::AlignVCenter | (column == FileListColumn::size ? Qt::AlignRight : Qt::AlignLeft));
    case Qt::InitialSortOrderRole:
        // The header asks for this when a column is first clicked, so a column can start in
        // descending order.
        return static_cast<int>(FileListColumns::firstClickAscending(column) ? Qt::AscendingOrder : Qt::DescendingOrder);
    default:
        return {};
    }
}

Qt::ItemFlags FileListModel::flags(const QModelIndex& index) const
{
    if (item(index) == nullptr) {
        return Qt::NoItemFlags;
    }
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    if (index.column() == 0) {
        flags |= Qt::ItemIsEditable;
    }
    if (!folderOf(index)->isNavigable(static_cast<std::size_t>(index.row()))) {
        // Lets the tree view skip asking about children for plain files.
        flags |= Qt::ItemNeverHasChildren;
    }
    return flags;
}

} // namespace sorvel::app
