// The thumbnail grid's rows.
#include "Sorvel/Thumbnails/ThumbnailGridModel.h"

#include "Sorvel/Panes/PaneModel.h"
#include "SorvelBase/Settings/Settings.h"

namespace sorvel::app {

ThumbnailGridModel::ThumbnailGridModel(const PaneModel& pane, QObject* parent)
    : QAbstractListModel(parent), pane_(pane), shown_(pane.itemsListing())
{
}

void ThumbnailGridModel::reload()
{
    beginResetModel();
    shown_ = pane_.itemsListing();
    showExtensions_ = SettingsStore::standard().boolValue(SettingsKey::showExtensions);
    endResetModel();
}

int ThumbnailGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() || !shown_ ? 0 : static_cast<int>(shown_->size());
}

const FileItem* ThumbnailGridModel::item(int row) const
{
    if (!shown_ || row < 0 || static_cast<std::size_t>(row) >= shown_->size()) {
        return nullptr;
    }
    return &(*shown_)[static_cast<std::size_t>(row)];
}

int ThumbnailGridModel::row(const FileLocation& location) const
{
    if (!shown_) {
        return -1;
    }
    for (std::size_t i = 0; i < shown_->size(); ++i) {
        if ((*shown_)[i].location == location) {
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
        return Qt::ItemIsDropEnabled;
    }
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled;
    if (shown->isNavigable()) {
        flags |= Qt::ItemIsDropEnabled;
    }
    return flags;
}

} // namespace sorvel::app
