// The thumbnail grid: a list of tiles in wrapping rows that adds the pane's keys (rename, pane switch,
// preview, open), the click on the name of the one selected tile that starts a rename after the
// double-click interval, Shift-click spans from the last plain click, double-click opening, the
// context menu, the pane's activation, and drags out of it and onto it. Decisions go to the pane
// controller (the host) or to the callbacks its controller installs.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QListView>
#include <QPersistentModelIndex>
#include <QPointF>
#include <QTimer>

#include "Sorvel/FileList/DropLogic.h"
#include "Sorvel/FileList/PaneItemView.h"
#include "Sorvel/Widgets/PaneContentHost.h"

class QMimeData;

namespace sorvel::app {

class ThumbnailItemDelegate;

class ThumbnailCollectionView : public PaneItemView<QListView> {
    Q_OBJECT

public:
    explicit ThumbnailCollectionView(QWidget* parent = nullptr);

    // The host, the rename request, editing, dragging and dropping: PaneItemView.
    void setTileDelegate(ThumbnailItemDelegate* delegate);
    // Room between the tiles and the grid's edges, outside the cells' own padding.
    void setInset(const QMargins& inset) { setViewportMargins(inset); }
    // Lays the tiles out again at the next turn (a new tile size), or now, so that every tile has its place.
    void relayout() { scheduleDelayedItemsLayout(); }
    void layOutNow() { executeDelayedItemsLayout(); }
    void cancelPendingRename();
    bool renamePending() const { return pendingRename_.isActive(); }
    // The row of the last click that got the default handling; none after a click on empty space.
    std::optional<int> anchor() const { return anchor_; }
    // The rectangle of a tile's name, grown by 2 points on each side (viewport coordinates).
    QRect nameArea(const QModelIndex& tile) const;
    // The selected rows, in order.
    std::vector<int> selectedRows() const;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void paintEvent(QPaintEvent* event) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;

private:
    struct Candidate {
        QPersistentModelIndex tile;
        QPointF pressedAt;
    };
    bool isOnlySelected(const QModelIndex& tile) const;
    void selectSpan(int from, int to, bool addToSelection);

    ThumbnailItemDelegate* tiles_ = nullptr;
    std::optional<int> anchor_;
    QTimer pendingRename_;
    QPersistentModelIndex pendingTile_;
    std::optional<Candidate> renameCandidate_;
};

} // namespace sorvel::app
