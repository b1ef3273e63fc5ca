// The rows of the thumbnail grid: the pane model's own items (its folder after filter and sort, no
// unfolded children), item i at row i. It keeps the listing it shows until the grid reloads, so a view
// never reads a listing it was not told of, and tells the view what changed in the pane model's row
// ranges; only a new order or a change it did not see resets it. Main thread only.
#pragma once

#include <QAbstractListModel>

#include <cstddef>
#include <vector>

#include "Sorvel/Panes/ItemChanges.h"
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
    // More scattered changes than this are told as one change of layout.
    static constexpr std::size_t maxRangesPerReload = 512;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    const FileItem* item(int row) const;
    const FileItem* item(const QModelIndex& index) const { return index.isValid() ? item(index.row()) : nullptr; }
    // The first row that shows this location; -1 when none does.
    int row(const FileLocation& location) const;

private:
    // Brings the rows to `listing` by the pane's ranges; false when they do not lead there.
    bool applyChanges(const ItemList& listing);
    void moveRows(const ItemList& listing, const ItemChanges& changes);
    void tellChanged(const std::vector<ItemRange>& changed);

    const PaneModel& pane_;
    // The list the rows point into; between the signals of one reload the rows are on their way from
    // it to the next one, which the pane holds meanwhile.
    ItemList shown_;
    std::vector<const FileItem*> rows_;
    bool showExtensions_ = false;
};

} // namespace sorvel::app
