// The file list's outline view: keys, clicks, the context menu, drags.
#include "Sorvel/FileList/FileTableView.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QStyleHints>

#include "Sorvel/FileList/FileListDelegates.h"
#include "Sorvel/FileList/FileListModel.h"
#include "Sorvel/Commands/FilePasteboard.h"
#include "Sorvel/FileList/IconProvider.h"
#include "Sorvel/Panes/PaneModel.h"
#include "Sorvel/State/Localization.h"

namespace sorvel::app {

namespace {

constexpr Qt::KeyboardModifiers commandModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
// How far a click may move between press and release and still count as a click in place.
constexpr qreal clickSlop = 4.0;

QPixmap dragPicture(const QModelIndexList& rows, const FileListModel& model, const QFont& font)
{
    const FileItem* first = rows.isEmpty() ? nullptr : model.item(rows.first());
    QString label = rows.size() == 1 && first != nullptr ? model.data(rows.first(), Qt::DisplayRole).toString()
                                                         : L("%d items", Count{static_cast<std::int64_t>(rows.size())});
    QFontMetrics metrics(font);
    const int width = std::min(320, 32 + 6 + metrics.horizontalAdvance(label) + 8);
    QPixmap picture(width, 32);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    if (first != nullptr) {
        IconProvider::shared().icon(*first).paint(&painter, QRect(0, 0, 32, 32));
    }
    painter.setFont(font);
    painter.setPen(QGuiApplication::palette().color(QPalette::Text));
    painter.drawText(QRect(38, 0, width - 38, 32), Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(label, Qt::ElideMiddle, width - 38));
    return picture;
}

} // namespace

FileListHeader::FileListHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    // As a tree view's own header starts.
    setSectionsMovable(true);
    setStretchLastSection(true);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

QStyleOptionHeaderV2 FileListHeader::sectionOption(int logicalIndex) const
{
    QStyleOptionHeaderV2 option;
    initStyleOption(&option);
    initStyleOptionForIndex(&option, logicalIndex);
    option.rect = QRect(sectionViewportPosition(logicalIndex), 0, sectionSize(logicalIndex), height());
    return option;
}

void FileListHeader::initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const
{
    QHeaderView::initStyleOptionForIndex(option, logicalIndex);
    if (textElideMode() == Qt::ElideNone || orientation() != Qt::Horizontal) {
        return;
    }
    // The label's room within the section, the sort arrow's taken out, as the style lays it out.
    QStyleOptionHeader section = *option;
    section.rect = QRect(sectionViewportPosition(logicalIndex), 0, sectionSize(logicalIndex), height());
    const int room = style()->subElementRect(QStyle::SE_HeaderLabel, &section, this).width();
    option->text = option->fontMetrics.elidedText(option->text, textElideMode(), room);
}

FileTableView::FileTableView(QWidget* parent) : PaneItemView<QTreeView>(parent)
{
    setHeader(new FileListHeader(this));
    // Qt draws the selection of an item view without the keyboard in the inactive colour group; made
    // muted here, so that it is plain which pane a paste or a key acts on (in the other pane, or while
    // the sidebar or the filter field has the keyboard, the selection is grey, not the accent colour).
    auto muted = palette();
    muted.setColor(QPalette::Inactive, QPalette::Highlight, muted.color(QPalette::Active, QPalette::Midlight));
    muted.setColor(QPalette::Inactive, QPalette::HighlightedText, muted.color(QPalette::Active, QPalette::Text));
    setPalette(muted);
    pendingRename_.setSingleShot(true);
    connect(&pendingRename_, &QTimer::timeout, this, [this] {
        QModelIndex row = pendingRow_;
        pendingRow_ = QPersistentModelIndex();
        if (row.isValid() && isOnlySelectedRow(row) && onRenameRequest) {
            onRenameRequest();
        }
    });
}

void FileTableView::cancelPendingRename()
{
    pendingRename_.stop();
    pendingRow_ = QPersistentModelIndex();
    armed_.reset();
}

bool FileTableView::isOnlySelectedRow(const QModelIndex& row) const
{
    // Told from the selection's ranges: listing the selected rows would walk every one of a large
    // selection.
    if (selectionModel() == nullptr || !row.isValid()) {
        return false;
    }
    const QItemSelection selection = selectionModel()->selection();
    return !selection.isEmpty() &&
           std::all_of(selection.begin(), selection.end(),
                       [&](const QItemSelectionRange& range) {
                           return range.top() == row.row() && range.bottom() == row.row() &&
                                  range.parent() == row.parent();
                       }) &&
           selectionModel()->isRowSelected(row.row(), row.parent());
}

QStyleOptionViewItem FileTableView::itemOption(const QModelIndex& index) const
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    return option;
}

bool FileTableView::isOnNameText(QPoint point, const QModelIndex& row) const
{
    if (nameDelegate_ == nullptr || !row.isValid()) {
        return false;
    }
    QModelIndex name = row.siblingAtColumn(0);
    QRect text = nameDelegate_->nameTextRect(itemOption(name), name);
    return point.x() >= text.left() && point.x() <= text.left() + text.width() && point.y() >= text.top() - 2 &&
           point.y() <= text.bottom() + 1 + 2;
}

// ---- Keys

bool FileTableView::event(QEvent* event)
{
    // Tab never moves the focus inside the pane: it asks for the other pane, with Shift too.
    if (event->type() == QEvent::KeyPress && isPaneSwitchKey(*static_cast<QKeyEvent*>(event))) {
        cancelPendingRename();
        if (auto* pane = host.get()) {
            pane->requestPaneSwitch();
        }
        return true;
    }
    return QTreeView::event(event);
}

void FileTableView::keyPressEvent(QKeyEvent* event)
{
    cancelPendingRename();
    // Keys the name field let through (Return among them) are not the list's.
    if (state() == QAbstractItemView::EditingState) {
        event->ignore();
        return;
    }
    if (answerItemKey(*event, host.get(), onRenameRequest)) {
        return;
    }
    QTreeView::keyPressEvent(event);
}

void FileTableView::keyboardSearch(const QString& search)
{
    if (onTypeSelect) {
        onTypeSelect(search);
        return;
    }
    QTreeView::keyboardSearch(search);
}

// ---- Mouse

void FileTableView::mousePressEvent(QMouseEvent* event)
{
    cancelPendingRename();
    const QPoint at = event->position().toPoint();
    const QModelIndex row = indexAt(at);
    // Only a click into the list that had the keyboard focus renames: the click that brings the focus
    // from elsewhere (the other pane) selects.
    const bool focused = hadFocusBeforePress();
    const bool armed = event->button() == Qt::LeftButton && focused && row.isValid() &&
                       isOnlySelectedRow(row) && (event->modifiers() & commandModifiers) == Qt::NoModifier &&
                       isOnNameText(at, row);
    if (auto* pane = host.get()) {
        pane->activatePane();
    }
    QTreeView::mousePressEvent(event);
    if (armed) {
        armed_ = Armed{QPersistentModelIndex(row.siblingAtColumn(0)), event->position()};
    }
}

void FileTableView::mouseReleaseEvent(QMouseEvent* event)
{
    QTreeView::mouseReleaseEvent(event);
    if (!armed_) {
        return;
    }
    Armed armed = *armed_;
    armed_.reset();
    QPointF moved = event->position() - armed.pressedAt;
    if (event->button() == Qt::LeftButton && std::hypot(moved.x(), moved.y()) < clickSlop && armed.row.isValid() &&
        isOnlySelectedRow(armed.row)) {
        pendingRow_ = armed.row;
        pendingRename_.start(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    }
}

void FileTableView::mouseDoubleClickEvent(QMouseEvent* event)
{
    cancelPendingRename();
    QTreeView::mouseDoubleClickEvent(event);
}

void FileTableView::contextMenuEvent(QContextMenuEvent* event)
{
    cancelPendingRename();
    auto* pane = host.get();
    if (pane == nullptr) {
        return;
    }
    const QModelIndex row = indexAt(event->pos());
    if (!row.isValid()) {
        clearSelection();
    } else if (!selectionModel()->isRowSelected(row.row(), row.parent())) {
        selectionModel()->setCurrentIndex(row.siblingAtColumn(0),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    std::unique_ptr<QMenu> menu = pane->contextMenu(*pane->model().selectedItems());
    if (!menu) {
        return;
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu.release()->popup(event->globalPos());
}

void FileTableView::focusInEvent(QFocusEvent* event)
{
    noteFocusIn(*event);
    QTreeView::focusInEvent(event);
    if (auto* pane = host.get()) {
        pane->activatePane();
    }
}

// ---- Drags

void FileTableView::startDrag(Qt::DropActions)
{
    cancelPendingRename();
    const QModelIndexList rows = selectionModel()->selectedRows(0);
    if (rows.isEmpty() || !onDragStart) {
        return;
    }
    std::unique_ptr<QMimeData> data = onDragStart(rows);
    if (!data) {
        return;
    }
    auto* drag = new QDrag(this);
    drag->setMimeData(data.release());
    if (const auto* rowsModel = qobject_cast<const FileListModel*>(model())) {
        drag->setPixmap(dragPicture(rows, *rowsModel, font()));
    }
    // An X11 drag offers one set of actions to every target: copy and move, as the program's own
    // targets need both.
    Qt::DropAction done = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    if (onDragEnd) {
        onDragEnd(QCursor::pos(), done);
    }
}

void FileTableView::paintEvent(QPaintEvent* event)
{
    QTreeView::paintEvent(event);
    if (!dropItem().isValid() && !dropOnView()) {
        return;
    }
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    QColor accent = palette().color(QPalette::Highlight);
    painter.setPen(QPen(accent, 2));
    QRect area = viewport()->rect().adjusted(1, 1, -2, -2);
    if (dropItem().isValid()) {
        QRect row = visualRect(dropItem());
        area = QRect(1, row.top() + 1, viewport()->width() - 3, row.height() - 2);
    }
    painter.drawRoundedRect(area, 4, 4);
}

} // namespace sorvel::app
