// The thumbnail grid's keys, clicks, context menu and drags.
#include "Sorvel/Thumbnails/ThumbnailCollectionView.h"

#include <algorithm>
#include <cmath>

#include <QCursor>
#include <QDrag>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QStyleHints>

#include "Sorvel/Commands/FilePasteboard.h"
#include "Sorvel/FileList/IconProvider.h"
#include "Sorvel/Panes/PaneModel.h"
#include "Sorvel/State/Localization.h"
#include "Sorvel/Thumbnails/ThumbnailGridModel.h"
#include "Sorvel/Thumbnails/ThumbnailItem.h"

namespace sorvel::app {

namespace {

// Qt also reports keypad and group-switch modifiers; leaving them out of the mask lets such a
// click still count as plain.
constexpr Qt::KeyboardModifiers commandModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
// How far a click may move between press and release and still count as a click in place.
constexpr qreal clickSlop = 4.0;
constexpr int dragPictureEdge = 64;

// What a drag of tiles shows under the pointer: the first tile's picture, and how many there are.
QPixmap dragPicture(const QModelIndexList& tiles, const ThumbnailGridModel& rows, double size, const QFont& font)
{
    const FileItem* first = tiles.isEmpty() ? nullptr : rows.item(tiles.first());
    // The 8 extra pixels above and to the right of the tile's picture let the count badge stick
    // out over its corner.
    QPixmap picture(dragPictureEdge + 8, dragPictureEdge + 8);
    picture.fill(Qt::transparent);
    if (first == nullptr) {
        return picture;
    }
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect place(0, 8, dragPictureEdge, dragPictureEdge);
    // The callback does nothing because this picture is drawn once: without a thumbnail at hand,
    // the icon is used.
    auto thumbnail = first->isNavigable() ? std::nullopt
                                          : IconProvider::shared().thumbnail(*first, size, [](const QPixmap&) {});
    if (thumbnail) {
        // The fit uses the size in device-independent pixels, the source rectangle below the real
        // pixels, so a high-density thumbnail is drawn whole. A 200 x 100 thumbnail becomes 64 x
        // 32 and is centred with 16 pixels above and below it.
        QSizeF fitted = thumbnail->deviceIndependentSize().scaled(QSizeF(place.size()), Qt::KeepAspectRatio);
        painter.drawPixmap(QRectF(place.left() + (place.width() - fitted.width()) / 2,
                                  place.top() + (place.height() - fitted.height()) / 2, fitted.width(), fitted.height()),
                           *thumbnail, QRectF(thumbnail->rect()));
    } else {
        IconProvider::shared().icon(*first).paint(&painter, place);
    }
    if (tiles.size() > 1) {
        const QString count = QString::number(tiles.size());
        QFont bold = font;
        bold.setBold(true);
        painter.setFont(bold);
        QFontMetrics metrics(bold);
        // The minimum equals the badge's height, so with the corner radius of 9 a single digit
        // sits in a circle; longer counts widen it to a pill.
        const int width = std::max(18, metrics.horizontalAdvance(count) + 10);
        QRect badge(picture.width() - width, 0, width, 18);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(220, 50, 47));
        painter.drawRoundedRect(badge, 9, 9);
        painter.setPen(Qt::white);
        painter.drawText(badge, Qt::AlignCenter, count);
    }
    return picture;
}

} // namespace

ThumbnailCollectionView::ThumbnailCollectionView(QWidget* parent) : PaneItemView<QListView>(parent)
{
    pendingRename_.setSingleShot(true);
    connect(&pendingRename_, &QTimer::timeout, this, [this] {
        // The member is cleared before the callback runs, so the request starts with no tile
        // pending. The tile is tested again because its row may have gone, or the selection
        // changed, while the timer ran.
        QModelIndex tile = pendingTile_;
        pendingTile_ = QPersistentModelIndex();
        if (tile.isValid() && isOnlySelected(tile) && onRenameRequest) {
            onRenameRequest();
        }
    });
}

void ThumbnailCollectionView::setTileDelegate(ThumbnailItemDelegate* delegate)
{
    tiles_ = delegate;
    setItemDelegate(delegate);
}

// A rename passes through two stages, a candidate between press and release and then a tile
// waiting for the timer. Both are dropped here, so a handler may call this at any moment.
void ThumbnailCollectionView::cancelPendingRename()
{
    pendingRename_.stop();
    pendingTile_ = QPersistentModelIndex();
    renameCandidate_.reset();
}

bool ThumbnailCollectionView::isOnlySelected(const QModelIndex& tile) const
{
    // A view has no selection model until it is given a model.
    const auto selected = selectionModel() != nullptr ? selectionModel()->selectedIndexes() : QModelIndexList();
    return selected.size() == 1 && selected.first() == tile;
}

std::vector<int> ThumbnailCollectionView::selectedRows() const
{
    std::vector<int> rows;
    if (selectionModel() == nullptr) {
        return rows;
    }
    for (const auto& index : selectionModel()->selectedIndexes()) {
        rows.push_back(index.row());
    }
    // The selection model promises no order for its indexes.
    std::sort(rows.begin(), rows.end());
    return rows;
}

QRect ThumbnailCollectionView::nameArea(const QModelIndex& tile) const
{
    // An empty rectangle contains no point, so without a delegate no click counts as one on the
    // name.
    if (tiles_ == nullptr || !tile.isValid()) {
        return {};
    }
    return tiles_->layout(tiles_->tileIn(visualRect(tile)), tile, font()).label.adjusted(-2, -2, 2, 2);
}

// ---- Keys

bool ThumbnailCollectionView::event(QEvent* event)
{
    // Tab never moves the focus inside the pane: it asks for the other pane, with Shift too.
    if (event->type() == QEvent::KeyPress && isPaneSwitchKey(*static_cast<QKeyEvent*>(event))) {
        // Tab has to be caught in event(), since QWidget::event() would use it to move the focus
        // before keyPressEvent() saw it. The key is consumed even without a host.
        cancelPendingRename();
        if (auto* pane = host.get()) {
            pane->requestPaneSwitch();
        }
        return true;
    }
    return QListView::event(event);
}

void ThumbnailCollectionView::keyPressEvent(QKeyEvent* event)
{
    cancelPendingRename();
    // Keys the name field let through are not the grid's.
    if (state() == QAbstractItemView::EditingState) {
        // An ignored key event goes on to the parent widget.
        event->ignore();
        return;
    }
    if (answerItemKey(*event, host.get(), onRenameRequest)) {
        return;
    }
    QListView::keyPressEvent(event);
}

// ---- Mouse

void ThumbnailCollectionView::selectSpan(int from, int to, bool addToSelection)
{
    // A selection range needs its upper row first: from 7 to 3 selects rows 3 to 7, and row 3
    // becomes current.
    QItemSelection span(model()->index(std::min(from, to), 0), model()->index(std::max(from, to), 0));
    if (addToSelection) {
        // The old selection is merged into the span before the single select() call, so
        // ClearAndSelect loses nothing and the selection changes in one step.
        span.merge(selectionModel()->selection(), QItemSelectionModel::Select);
    }
    selectionModel()->select(span, QItemSelectionModel::ClearAndSelect);
    // NoUpdate moves the current tile without touching the selection just made.
    selectionModel()->setCurrentIndex(model()->index(to, 0), QItemSelectionModel::NoUpdate);
}

void ThumbnailCollectionView::mousePressEvent(QMouseEvent* event)
{
    cancelPendingRename();
    // Qt gives a clicked widget the focus before it delivers the press, so hasFocus() would
    // already be true here. The click that brings the focus must not start a rename.
    const bool wasFocused = hadFocusBeforePress();
    if (auto* pane = host.get()) {
        pane->activatePane();
    }
    const auto modifiers = event->modifiers();
    const QPoint at = event->position().toPoint();
    const QModelIndex tile = indexAt(at);
    if (event->button() == Qt::LeftButton && modifiers.testFlag(Qt::ShiftModifier) && tile.isValid()) {
        // The anchor is a plain row number, and the model may have shrunk since it was set.
        if (anchor_ && *anchor_ < model()->rowCount()) {
            // A span from the last plain click; the anchor stays, so further Shift-clicks span from it.
            selectSpan(*anchor_, tile.row(), modifiers.testFlag(Qt::ControlModifier));
            return;
        }
        // Without an anchor it is a plain click: an icon view would otherwise select the rectangle
        // between the current tile and this one.
        QMouseEvent plain(event->type(), event->position(), event->scenePosition(), event->globalPosition(),
                          event->button(), event->buttons(), modifiers & ~Qt::ShiftModifier, event->pointingDevice());
        QListView::mousePressEvent(&plain);
        // The clicked tile becomes the anchor, so the next Shift-click spans from it.
        anchor_ = tile.row();
        return;
    }
    // This must be worked out before the base class handles the press. That call selects the
    // clicked tile, and the first click on an unselected tile's name would then pass for a click
    // on the only selected one.
    const bool onName = event->button() == Qt::LeftButton && wasFocused && tile.isValid() &&
                        (modifiers & commandModifiers) == Qt::NoModifier && isOnlySelected(tile) &&
                        nameArea(tile).contains(at);
    QListView::mousePressEvent(event);
    // Presses with Ctrl or with another button set the anchor too; one on empty space removes it.
    anchor_ = tile.isValid() ? std::optional<int>(tile.row()) : std::nullopt;
    if (onName) {
        renameCandidate_ = Candidate{QPersistentModelIndex(tile), event->position()};
    }
}

void ThumbnailCollectionView::mouseReleaseEvent(QMouseEvent* event)
{
    // The base class goes first because a release can still change the selection that is tested
    // below.
    QListView::mouseReleaseEvent(event);
    if (!renameCandidate_) {
        return;
    }
    Candidate candidate = *renameCandidate_;
    // A candidate serves one release, whether or not that release leads to a rename.
    renameCandidate_.reset();
    const QPointF moved = event->position() - candidate.pressedAt;
    // A move of (2, 3) is about 3.6 long and still counts as a click; (3, 3) is about 4.2 and does
    // not.
    if (event->button() == Qt::LeftButton && std::hypot(moved.x(), moved.y()) < clickSlop &&
        candidate.tile.isValid() && isOnlySelected(candidate.tile)) {
        pendingTile_ = candidate.tile;
        // The wait lasts as long as a second click could make this a double-click, which then
        // stops the timer through cancelPendingRename().
        pendingRename_.start(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    }
}

void ThumbnailCollectionView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The release that follows a double-click finds no candidate either, so it cannot start the
    // timer again.
    cancelPendingRename();
    QListView::mouseDoubleClickEvent(event);
    auto* pane = host.get();
    const auto* rows = qobject_cast<const ThumbnailGridModel*>(model());
    if (pane == nullptr || rows == nullptr || event->button() != Qt::LeftButton) {
        return;
    }
    const QModelIndex tile = indexAt(event->position().toPoint());
    if (const FileItem* item = rows->item(tile)) {
        pane->openFromDoubleClick(*item);
    }
}

void ThumbnailCollectionView::contextMenuEvent(QContextMenuEvent* event)
{
    cancelPendingRename();
    auto* pane = host.get();
    if (pane == nullptr) {
        return;
    }
    const QModelIndex tile = indexAt(event->pos());
    if (!tile.isValid()) {
        clearSelection();
        // The pane's own selection is emptied as well, since the menu below is built from it and
        // not from the grid's.
        pane->model().setSelection({});
    } else if (!selectionModel()->isSelected(tile)) {
        // Only a tile outside the selection replaces it; a right-click on a selected tile keeps
        // them all for the menu.
        selectionModel()->setCurrentIndex(tile, QItemSelectionModel::ClearAndSelect);
    }
    std::unique_ptr<QMenu> menu = pane->contextMenu(*pane->model().selectedItems());
    if (!menu) {
        return;
    }
    // popup() returns while the menu is still open, so the unique_ptr must let go of it. The menu
    // then deletes itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu.release()->popup(event->globalPos());
}

void ThumbnailCollectionView::focusInEvent(QFocusEvent* event)
{
    noteFocusIn(*event);
    QListView::focusInEvent(event);
    // This covers focus that arrives without a click. mousePressEvent() activates the pane itself,
    // because a press in a grid that already has the focus brings no focus event.
    if (auto* pane = host.get()) {
        pane->activatePane();
    }
}

// ---- Drags

void ThumbnailCollectionView::startDrag(Qt::DropActions)
{
    // The drag takes over the mouse, so the release that would use up a rename candidate may not
    // reach the grid.
    cancelPendingRename();
    QModelIndexList tiles = selectionModel()->selectedIndexes();
    // In row order the first tile, whose picture the drag shows, is the topmost selected one and
    // not the one selected first.
    std::sort(tiles.begin(), tiles.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    if (tiles.isEmpty() || !onDragStart) {
        return;
    }
    std::unique_ptr<QMimeData> data = onDragStart(tiles);
    if (!data) {
        return;
    }
    // Qt deletes the drag object itself once the drag is over, so it must live on the heap.
    // setMimeData() takes ownership of the data, hence release().
    auto* drag = new QDrag(this);
    drag->setMimeData(data.release());
    if (const auto* rows = qobject_cast<const ThumbnailGridModel*>(model()); rows != nullptr && tiles_ != nullptr) {
        drag->setPixmap(dragPicture(tiles, *rows, tiles_->thumbnailSize(), font()));
        // The pointer holds the centre of the first tile's picture, (32, 40), because that picture
        // starts 8 pixels down.
        drag->setHotSpot(QPoint(dragPictureEdge / 2, dragPictureEdge / 2 + 8));
    }
    // An X11 drag offers one set of actions to every target: copy and move, as the program's own
    // targets need both.
    Qt::DropAction done = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    // exec() returns only when the drag has ended, so this is the place of the drop. The action is
    // Qt::IgnoreAction when nothing took the tiles.
    if (onDragEnd) {
        onDragEnd(QCursor::pos(), done);
    }
}

QRegion ThumbnailCollectionView::visualRegionForSelection(const QItemSelection& selection) const
{
    // The grid's own answer asks every tile of the selection where it lies, a hundred thousand of them
    // after a Select All: more tiles than the grid can show cover what is in sight, which is drawn
    // again whole.
    constexpr qsizetype tilesAsked = 512;
    qsizetype tiles = 0;
    for (const auto& range : selection) {
        tiles += range.height();
        // Ranges are counted by their height, without visiting their tiles: a Select All of 100000
        // rows in one range ends the loop at once. Exactly 512 tiles still get the exact answer.
        if (tiles > tilesAsked) {
            return QRegion(viewport()->rect());
        }
    }
    return QListView::visualRegionForSelection(selection);
}

void ThumbnailCollectionView::paintEvent(QPaintEvent* event)
{
    // The tiles are painted first so that the drop frame lies on top of them.
    QListView::paintEvent(event);
    if (!dropItem().isValid() && !dropOnView()) {
        return;
    }
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    // The 2-pixel pen is centred on the outline, so the rectangle is drawn in by 1 to keep the
    // line from being cut off. This area, the whole view, stands unless a single tile is the
    // target.
    QRect area = viewport()->rect().adjusted(1, 1, -2, -2);
    if (dropItem().isValid() && tiles_ != nullptr) {
        area = tiles_->tileIn(visualRect(dropItem())).adjusted(1, 1, -2, -2);
    }
    painter.drawRoundedRect(area, 6, 6);
}

} // namespace sorvel::app
