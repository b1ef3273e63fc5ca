// The thumbnail grid's rows.
#include "Sorvel/Thumbnails/ThumbnailGridModel.h"

#include "Sorvel/Panes/PaneModel.h"
#include "SorvelBase/Settings/Settings.h"

namespace sorvel::app {

// Shows one listing as flat rows of pointers into its entries, with shown_ holding the listing
// that they point into. A reload replays the pane's removed and inserted ranges, moves the rows in
// one layout change when the ranges are many, or resets when the ranges do not fit. The rows are
// switched before shown_ lets go of the old listing or inside one pair of model signals, so item
// pointers should not be kept across a reload.
ThumbnailGridModel::ThumbnailGridModel(const PaneModel& pane, QObject* parent)
    : QAbstractListModel(parent), pane_(pane), shown_(pane.itemsListing())
{
    if (shown_) {
        rows_ = shown_->entries();
    }
}

void ThumbnailGridModel::reload()
{
    const bool showExtensions = SettingsStore::standard().boolValue(SettingsKey::showExtensions);
    const ItemList& listing = pane_.itemsListing();
    // A switched extension setting changes the display names of rows that no range mentions, so it
    // takes the reset.
    if (showExtensions == showExtensions_ && applyChanges(listing)) {
        return;
    }
    beginResetModel();
    shown_ = listing;
    rows_ = listing ? listing->entries() : std::vector<const FileItem*>{};
    showExtensions_ = showExtensions;
    endResetModel();
}

bool ThumbnailGridModel::applyChanges(const ItemList& listing)
{
    if (shown_ == listing) {
        return true;
    }
    const ItemChanges& changes = pane_.itemChanges();
    // The ranges count only if they lead from the listing shown here to the new one; a grid that
    // missed a step fails this and is reset.
    if (!shown_ || !listing || changes.after != listing || !changes.appliesTo(shown_)) {
        return false;
    }
    if (changes.removed.size() + changes.inserted.size() > maxRangesPerReload) {
        moveRows(listing, changes);
        return true;
    }
    const auto& fresh = listing->entries();
    // Removed ranges count in old rows, so they go from the back. Removing row 1 and rows 4 to 5
    // takes 4 and 5 first; starting with row 1 would shift them to 3 and 4.
    for (auto it = changes.removed.rbegin(); it != changes.removed.rend(); ++it) {
        const auto first = static_cast<std::ptrdiff_t>(it->first);
        const auto count = static_cast<std::ptrdiff_t>(it->count);
        beginRemoveRows({}, static_cast<int>(first), static_cast<int>(first + count) - 1);
        rows_.erase(rows_.begin() + first, rows_.begin() + first + count);
        endRemoveRows();
    }
    // Inserted ranges count in new rows, so they go from the front: everything before a range is
    // already in its final place.
    for (const auto& range : changes.inserted) {
        const auto at = static_cast<std::ptrdiff_t>(range.first);
        const auto count = static_cast<std::ptrdiff_t>(range.count);
        beginInsertRows({}, static_cast<int>(at), static_cast<int>(at + count) - 1);
        rows_.insert(rows_.begin() + at, fresh.begin() + at, fresh.begin() + at + count);
        endInsertRows();
    }
    // The kept rows now point into the new list's entries.
    rows_ = fresh;
    // Replaced after rows_ has left the old entries, which this assignment may free.
    shown_ = listing;
    tellChanged(changes.changed);
    return true;
}

void ThumbnailGridModel::moveRows(const ItemList& listing, const ItemChanges& changes)
{
    const std::vector<int> target = changes.targets(shown_->size());
    emit layoutAboutToBeChanged();
    // Read after the signal, since views and selection models may store persistent indexes in
    // answer to it.
    const QModelIndexList persistent = persistentIndexList();
    QModelIndexList moved;
    moved.reserve(persistent.size());
    for (const QModelIndex& index : persistent) {
        // With target[3] at 7, an index on row 3 moves to row 7; a negative target makes it
        // invalid, so a removed tile leaves the selection.
        const int row = target[static_cast<std::size_t>(index.row())];
        moved.append(row < 0 ? QModelIndex() : createIndex(row, index.column()));
    }
    changePersistentIndexList(persistent, moved);
    shown_ = listing;
    rows_ = listing->entries();
    emit layoutChanged();
    tellChanged(changes.changed);
}

void ThumbnailGridModel::tellChanged(const std::vector<ItemRange>& changed)
{
    if (changed.size() > maxRangesPerReload) {
        // One span from the first range to the last, unchanged rows between them included, costs
        // less than hundreds of signals.
        emit dataChanged(index(static_cast<int>(changed.front().first)),
                         index(static_cast<int>(changed.back().first + changed.back().count) - 1));
        return;
    }
    for (const auto& range : changed) {
        emit dataChanged(index(static_cast<int>(range.first)), index(static_cast<int>(range.first + range.count) - 1));
    }
}

int ThumbnailGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

const FileItem* ThumbnailGridModel::item(int row) const
{
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) {
        return nullptr;
    }
    return rows_[static_cast<std::size_t>(row)];
}

int ThumbnailGridModel::row(const FileLocation& location) const
{
    // A linear search, so callers with many locations should walk the rows instead.
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i]->location == location) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

QVariant ThumbnailGridModel::data(const QModelIndex& index, int role) const
{
    const FileItem* shown = item(index);
    if (shown == nullptr) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdString(shown->displayName(showExtensions_));
    case Qt::ToolTipRole:
        return QString::fromUtf8(shown->name.data(), static_cast<qsizetype>(shown->name.size()));
    default:
        return {};
    }
}

Qt::ItemFlags ThumbnailGridModel::flags(const QModelIndex& index) const
{
    const FileItem* shown = item(index);
    if (shown == nullptr) {
        // The empty area has no item but takes drops, which go to the pane's folder.
        return Qt::ItemIsDropEnabled;
    }
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled;
    if (shown->isNavigable()) {
        flags |= Qt::ItemIsDropEnabled;
    }
    return flags;
}

} // namespace sorvel::app
