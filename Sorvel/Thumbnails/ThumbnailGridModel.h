// The rows of the thumbnail grid: the pane model's own items (its folder after filter and sort, no
// unfolded children), item i at row i. It keeps the listing it shows until the grid reloads, so a view
// never reads a listing it was not told of. Main thread only.
#pragma once

#include <QAbstractListModel>

#include "Sorvel/Panes/PaneFilter.h"
#include "SorvelBase/Model/FileItem.h"

namespace sorvel::app {

class PaneModel;

class ThumbnailGridModel : public QAbstractListModel {
    Q_OBJECT

public:
    explicit ThumbnailGridModel(const PaneModel& pane, QObject* parent = nullptr);

    // Takes the pane's current listing and the "views.showExtensions" setting.
    void reload();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    const FileItem* item(int row) const;
    const FileItem* item(const QModelIndex& index) const { return index.isValid() ? item(index.row()) : nullptr; }
    // The first row that shows this location; -1 when none does.
    int row(const FileLocation& location) const;

private:
    const PaneModel& pane_;
    ItemList shown_;
    bool showExtensions_ = false;
};

} // namespace sorvel::app
