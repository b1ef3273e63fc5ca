/*
 * Shows the sidebar as a two-level tree of section headers and their rows, and turns mouse,
 * keyboard and drag events into calls on the controller. The model stores no rows of its own: it
 * reads the controller's sections, and each index carries the raw address of its item. Rows
 * therefore have to be replaced through the model, which tells the view before an address goes
 * stale. The delegate paints headers itself and leaves rows to the controller's cells. For drops,
 * the view works out a target from the position, the controller judges it, and the accepted target
 * is drawn as a frame or a line.
 */
#include "Sorvel/Sidebar/SidebarOutline.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include "Sorvel/Sidebar/SidebarViewController.h"

namespace sorvel::app {

// ---- Model

SidebarModel::SidebarModel(SidebarViewController& controller)
    : QAbstractItemModel(&controller), controller_(controller)
{
}

// An invalid index, such as the one for the empty area below the rows, gives null. The pointer is
// not owned and holds only while the controller keeps the item.
SidebarItem* SidebarModel::item(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<SidebarItem*>(index.internalPointer()) : nullptr;
}

// Searches by address, not by value, so an equal copy of an item is not found. An item that is in
// no section gives an invalid index.
QModelIndex SidebarModel::index(const SidebarItem& item) const
{
    const auto& sections = controller_.sections();
    for (std::size_t row = 0; row < sections.size(); ++row) {
        if (sections[row].get() == &item) {
            return createIndex(static_cast<int>(row), 0, sections[row].get());
        }
        const auto& children = sections[row]->children;
        for (std::size_t child = 0; child < children.size(); ++child) {
            if (children[child].get() == &item) {
                return createIndex(static_cast<int>(child), 0, children[child].get());
            }
        }
    }
    return {};
}

// Swaps the rows of a section in two announced steps, a removal and an insertion. With three old
// and two new rows the view hears of rows 0 to 2 going and rows 0 to 1 coming. Either step is
// skipped when it has no rows, because a range ending at -1 is not valid in Qt. Indexes of the old
// rows are dead afterwards, even if an item returns in the new list.
void SidebarModel::replaceChildren(SidebarItem& section, std::vector<std::shared_ptr<SidebarItem>> rows)
{
    const QModelIndex parent = index(section);
    if (!section.children.empty()) {
        beginRemoveRows(parent, 0, static_cast<int>(section.children.size()) - 1);
        // This may destroy the old items, so it must stand between the begin and end calls, which
        // let the view drop its indexes to them.
        section.children.clear();
        endRemoveRows();
    }
    if (!rows.empty()) {
        beginInsertRows(parent, 0, static_cast<int>(rows.size()) - 1);
        section.children = std::move(rows);
        endInsertRows();
    }
}

// Asks for a repaint of the header and its present rows. It fits changed contents only; a changed
// number of rows has to go through replaceChildren.
void SidebarModel::sectionChanged(const SidebarItem& section)
{
    const QModelIndex at = index(section);
    emit dataChanged(at, at);
    if (!section.children.empty()) {
        emit dataChanged(index(0, 0, at), index(static_cast<int>(section.children.size()) - 1, 0, at));
    }
}

// Without a parent the row counts sections, otherwise the children of the parent item. A row out
// of range or any column but the first gives an invalid index.
QModelIndex SidebarModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0) {
        return {};
    }
    if (!parent.isValid()) {
        const auto& sections = controller_.sections();
        return row < static_cast<int>(sections.size()) ? createIndex(row, 0, sections[row].get())
                                                       : QModelIndex();
    }
    SidebarItem* node = item(parent);
    if (node == nullptr || row >= static_cast<int>(node->children.size())) {
        return {};
    }
    return createIndex(row, 0, node->children[row].get());
}

// Sections are the top level and have no parent. A row does not know its section, so the sections
// are searched for it, and the result carries the section's position among its siblings.
QModelIndex SidebarModel::parent(const QModelIndex& child) const
{
    SidebarItem* node = item(child);
    if (node == nullptr || node->isSection()) {
        return {};
    }
    const auto& sections = controller_.sections();
    for (std::size_t row = 0; row < sections.size(); ++row) {
        for (const auto& candidate : sections[row]->children) {
            if (candidate.get() == node) {
                return createIndex(static_cast<int>(row), 0, sections[row].get());
            }
        }
    }
    return {};
}

int SidebarModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid()) {
        return static_cast<int>(controller_.sections().size());
    }
    SidebarItem* node = item(parent);
    return node != nullptr ? static_cast<int>(node->children.size()) : 0;
}

int SidebarModel::columnCount(const QModelIndex&) const
{
    return 1;
}

// A section reports children even while it is empty and rowCount gives 0. Rows below it report
// none.
bool SidebarModel::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid()) {
        return !controller_.sections().empty();
    }
    SidebarItem* node = item(parent);
    return node != nullptr && node->isSection();
}

QVariant SidebarModel::data(const QModelIndex& index, int role) const
{
    SidebarItem* node = item(index);
    if (node == nullptr) {
        return {};
    }
    // A header answers only for its text. The rows below take text, picture and tooltip from the
    // controller's cell.
    if (const auto* section = node->as<SidebarSection>()) {
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
            return title(*section);
        }
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return controller_.cell(*node).title();
    case Qt::DecorationRole:
        return controller_.cell(*node).image();
    case Qt::ToolTipRole:
        if (auto tip = controller_.cell(*node).toolTip) {
            return *tip;
        }
        return {};
    default:
        return {};
    }
}

Qt::ItemFlags SidebarModel::flags(const QModelIndex& index) const
{
    SidebarItem* node = item(index);
    if (node == nullptr) {
        return Qt::NoItemFlags;
    }
    if (const auto* section = node->as<SidebarSection>()) {
        // Headers cannot be selected; the favourites take drops between their rows.
        return *section == SidebarSection::favorites ? Qt::ItemIsEnabled | Qt::ItemIsDropEnabled
                                                     : Qt::ItemIsEnabled;
    }
    // Only favourites can be dragged. Favourites and volumes take drops; the other rows can just
    // be selected.
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (node->as<FavoriteItem>() != nullptr) {
        flags |= Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    } else if (node->as<VolumeInfo>() != nullptr) {
        flags |= Qt::ItemIsDropEnabled;
    }
    return flags;
}

// ---- Delegate

SidebarDelegate::SidebarDelegate(SidebarViewController& controller, QObject* parent)
    : QStyledItemDelegate(parent), controller_(controller)
{
}

namespace {

QFont headerFont(const QFont& base)
{
    QFont font = base;
    font.setWeight(QFont::DemiBold);
    // Headers use 85 percent of the base size but at least 7 points: 10 becomes 8.5, while 8 would
    // give 6.8 and is raised to 7. A font sized in pixels reports -1 points and so ends at 7 too.
    font.setPointSizeF(std::max(7.0, base.pointSizeF() * 0.85));
    return font;
}

// The viewport's rectangle uses the same coordinates as the row's, so a cell can compare the two.
// Without a view, the row itself counts as visible.
QRect visibleArea(const QStyleOptionViewItem& option)
{
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget)) {
        return view->viewport()->rect();
    }
    return option.rect;
}

} // namespace

void SidebarDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const
{
    SidebarItem* node = static_cast<SidebarItem*>(index.internalPointer());
    if (node == nullptr) {
        return;
    }
    // The painter is shared with the other rows, so its state is saved here. Both ways out below,
    // the one for headers and the one for rows, must restore it.
    painter->save();
    if (const auto* section = node->as<SidebarSection>()) {
        painter->setFont(headerFont(option.font));
        painter->setPen(option.palette.color(QPalette::PlaceholderText));
        QRect text = option.rect.adjusted(headerLeading, 0, -headerLeading, 0);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title(*section));
        // Collapsing is a click on the header; the arrow tells which way it goes.
        const auto* view = qobject_cast<const QTreeView*>(option.widget);
        const bool expanded = view != nullptr && view->isExpanded(index);
        QStyleOption arrow;
        arrow.rect = QRect(option.rect.right() - headerLeading - 12, option.rect.center().y() - 6, 12, 12);
        arrow.palette = option.palette;
        arrow.palette.setColor(QPalette::ButtonText, option.palette.color(QPalette::PlaceholderText));
        if (const QStyle* style = option.widget != nullptr ? option.widget->style() : nullptr) {
            style->drawPrimitive(expanded ? QStyle::PE_IndicatorArrowDown : QStyle::PE_IndicatorArrowRight,
                                 &arrow, painter, option.widget);
        }
        painter->restore();
        return;
    }
    // Just the style's panel is drawn here, which shows selection and hover. Text and icon are
    // cleared from the copied option because the cell paints the contents on top.
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    background.icon = QIcon();
    if (const QStyle* style = option.widget != nullptr ? option.widget->style() : nullptr) {
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, option.widget);
    }
    painter->setFont(option.font);
    controller_.cell(*node).paint(*painter, option.rect, visibleArea(option), option.palette,
                                  option.state.testFlag(QStyle::State_Selected));
    painter->restore();
}

QSize SidebarDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    SidebarItem* node = static_cast<SidebarItem*>(index.internalPointer());
    const bool header = node != nullptr && node->isSection();
    // The width falls back to 200 when the option has none yet. The height depends only on whether
    // the item is a header.
    return {option.rect.width() > 0 ? option.rect.width() : 200, header ? headerHeight : rowHeight};
}

// Cells can have different tips at different points, so the tip is asked for by position. Headers
// and other kinds of help event go to the base class.
bool SidebarDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                const QStyleOptionViewItem& option, const QModelIndex& index)
{
    SidebarItem* node = static_cast<SidebarItem*>(index.internalPointer());
    if (event->type() != QEvent::ToolTip || node == nullptr || node->isSection()) {
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
    auto tip = controller_.cell(*node).toolTipAt(event->pos(), option.rect, view->viewport()->rect());
    // Where the cell has no tip, one left from another spot is hidden. Returning true marks the
    // event as handled, so the fixed tip of the tooltip role does not appear instead.
    if (!tip) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    QToolTip::showText(event->globalPos(), *tip, view);
    return true;
}

// ---- Outline

SidebarOutline::SidebarOutline(SidebarViewController& controller, QWidget* parent)
    : QTreeView(parent), controller_(controller)
{
    setObjectName(QStringLiteral("sidebar"));
    setAccessibleName(QStringLiteral("sidebar"));
    setHeaderHidden(true);
    // Rows start at the left edge and the tree draws no branch arrows. The delegate paints the
    // arrow and clickAt does the folding.
    setIndentation(0);
    setRootIsDecorated(false);
    setItemsExpandable(true);
    // Headers fold on a single click, and an expansion on double click would work against that.
    setExpandsOnDoubleClick(false);
    // Headers and rows differ in height, so the view must not take the first height for all.
    setUniformRowHeights(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(true);
    setAcceptDrops(true);
    // Qt's own drop indicator is off because paintEvent draws one from the target that hover has
    // found.
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setTextElideMode(Qt::ElideRight);
    // A source list sits on the window's colour, not on the white of a list.
    QPalette colours = palette();
    colours.setColor(QPalette::Base, colours.color(QPalette::Window));
    setPalette(colours);
}

// Turns a position into an item and a child index, where -1 means onto the item and any other
// number means before that child of the section. No row under the position gives an empty target.
// The comparisons multiply instead of dividing, so halves and quarters are not rounded.
SidebarOutline::DropTarget SidebarOutline::dropTarget(QPoint position, bool favoriteDrag) const
{
    const QModelIndex at = indexAt(position);
    auto* model = static_cast<SidebarModel*>(this->model());
    SidebarItem* node = model != nullptr ? model->item(at) : nullptr;
    if (node == nullptr) {
        return {};
    }
    const QRect rect = visualRect(at);
    const int offset = position.y() - rect.top();
    const int height = std::max(1, rect.height());
    if (const auto* section = node->as<SidebarSection>()) {
        // The lower half of the favourites header means the place before the first favourite. With
        // a height of 24, an offset of 11 is on the header and 12 is the first place.
        if (*section == SidebarSection::favorites && offset * 2 >= height) {
            return {node, 0};
        }
        return {node, -1};
    }
    if (node->as<FavoriteItem>() != nullptr) {
        SidebarItem* favorites = model->item(at.parent());
        const int row = at.row();
        // A dragged favourite can only go between rows, so the row is split in half. In row 2 with
        // a height of 28, offset 13 gives place 2 and offset 14 gives place 3.
        if (favoriteDrag) {
            return {favorites, offset * 2 < height ? row : row + 1};
        }
        // Other drags may also land on the favourite, so only the outer quarters mean a place
        // between rows. With a height of 28, offsets 0 to 6 are before the row, 7 to 20 on it and
        // 21 to 27 after it.
        if (offset * 4 < height) {
            return {favorites, row};
        }
        if (offset * 4 >= height * 3) {
            return {favorites, row + 1};
        }
    }
    return {node, -1};
}

// Handles a finished click, with press and release on the same row. A header folds on the left
// button only. On a row, the cell gets a left click first and may use it up for a control of its
// own; what remains goes to the controller.
void SidebarOutline::clickAt(QPoint position, Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex at = indexAt(position);
    auto* model = static_cast<SidebarModel*>(this->model());
    SidebarItem* node = model != nullptr ? model->item(at) : nullptr;
    if (node == nullptr) {
        return;
    }
    if (node->isSection()) {
        if (button == Qt::LeftButton) {
            setExpanded(at, !isExpanded(at));
        }
        return;
    }
    if (button == Qt::LeftButton &&
        controller_.cell(*node).click(position, visualRect(at), viewport()->rect(), this)) {
        return;
    }
    // The right button stops here, since its menu comes through contextMenuEvent.
    if (button != Qt::LeftButton && button != Qt::MiddleButton) {
        return;
    }
    // The click may rebuild the outline: nothing of the row is used after it.
    controller_.clicked(*node, button == Qt::MiddleButton || modifiers.testFlag(Qt::ControlModifier));
}

void SidebarOutline::mousePressEvent(QMouseEvent* event)
{
    // The index is persistent, so it follows its row when others are added or removed and turns
    // invalid if the row itself goes before the release.
    pressed_ = indexAt(event->position().toPoint());
    // The base class does not see a middle press, so it neither selects the row nor makes it
    // current.
    if (event->button() == Qt::MiddleButton) {
        event->accept();
        return;
    }
    QTreeView::mousePressEvent(event);
}

void SidebarOutline::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint position = event->position().toPoint();
    // Compared before the base class handles the release. Letting go over another row, or over the
    // empty area, is no click.
    const bool same = pressed_.isValid() && indexAt(position) == pressed_;
    pressed_ = QPersistentModelIndex();
    QTreeView::mouseReleaseEvent(event);
    // The click comes last because it may rebuild the rows, and the base class should be done with
    // the event by then.
    if (same) {
        clickAt(position, event->button(), event->modifiers());
    }
}

// With the remembered press cleared, the release that follows finds no match and clickAt is not
// called a second time.
void SidebarOutline::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The first click of the pair already acted; the second is not another one.
    pressed_ = QPersistentModelIndex();
    event->accept();
}

void SidebarOutline::contextMenuEvent(QContextMenuEvent* event)
{
    auto* model = static_cast<SidebarModel*>(this->model());
    SidebarItem* node = model != nullptr ? model->item(indexAt(event->pos())) : nullptr;
    if (node == nullptr) {
        return;
    }
    QMenu menu(this);
    // The item is not used after this call. The menu runs its own event loop while open, and the
    // rows may be replaced in that time.
    controller_.fillMenu(menu, *node);
    if (!menu.isEmpty()) {
        menu.exec(event->globalPos());
    }
    // Rows are never kept selected, neither by the secondary click that opened the menu.
    clearSelection();
}

void SidebarOutline::keyPressEvent(QKeyEvent* event)
{
    auto* model = static_cast<SidebarModel*>(this->model());
    SidebarItem* node = model != nullptr ? model->item(currentIndex()) : nullptr;
    // Return and Enter act on a row like a click, with Ctrl passed on the same way. Headers and
    // other keys keep the tree's usual behaviour.
    if (node != nullptr && !node->isSection() &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        controller_.clicked(*node, event->modifiers().testFlag(Qt::ControlModifier));
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

// Replaces the base version, which would remove the selected rows from the model after a move.
// Here the controller alone changes the order. An item for which it offers no data is not dragged.
void SidebarOutline::startDrag(Qt::DropActions)
{
    auto* model = static_cast<SidebarModel*>(this->model());
    const QModelIndex at = currentIndex();
    SidebarItem* node = model != nullptr ? model->item(at) : nullptr;
    if (node == nullptr) {
        return;
    }
    auto data = controller_.dragData(*node);
    if (!data) {
        return;
    }
    auto* drag = new QDrag(this);
    // The drag takes over the mime data, so the unique pointer must give it up here or it would be
    // deleted twice.
    drag->setMimeData(data.release());
    drag->setPixmap(
        controller_.cell(*node).image().pixmap(QSize(SidebarCell::iconSize, SidebarCell::iconSize)));
    // Inside the program a favourite only moves; dropped anywhere else it does nothing.
    drag->exec(Qt::MoveAction);
    clearSelection();
}

namespace {

// Fits the wanted action to those the source permits. A wanted link becomes a copy when only copy
// and move are offered. A wanted move that is not offered becomes no action at all, and so does a
// wanted IgnoreAction.
Qt::DropAction offered(Qt::DropAction wanted, Qt::DropActions possible)
{
    if (possible.testFlag(wanted)) {
        return wanted;
    }
    // Adding a favourite changes no file: take the mildest action the source offers.
    if (wanted == Qt::LinkAction && possible.testFlag(Qt::CopyAction)) {
        return Qt::CopyAction;
    }
    return Qt::IgnoreAction;
}

DropInfo dropInfo(const QDropEvent& event)
{
    // Qt gives a source object only for drags that began in this application, so the last argument
    // tells them from drags coming from outside.
    return DropInfo::from(*event.mimeData(), event.possibleActions(), event.modifiers(),
                          event.source() != nullptr);
}

} // namespace

// Shared by enter and move. The controller's answer for the target decides both the indicator and
// the action reported to the source, so what is drawn agrees with what a drop there would be
// offered.
void SidebarOutline::hover(QDropEvent* event)
{
    const QMimeData* data = event->mimeData();
    const bool favoriteDrag = data->hasFormat(QString::fromLatin1(SidebarViewController::favoriteType));
    const DropTarget target = dropTarget(event->position().toPoint(), favoriteDrag);
    Qt::DropAction action =
        offered(controller_.validateDrop(*data, dropInfo(*event), target.item, target.childIndex),
                event->possibleActions());
    showIndicator(target, action != Qt::IgnoreAction);
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
}

void SidebarOutline::dragEnterEvent(QDragEnterEvent* event)
{
    hover(event);
    // The enter is accepted so that moves over other rows are asked about too.
    event->accept();
}

void SidebarOutline::dragMoveEvent(QDragMoveEvent* event)
{
    hover(event);
}

void SidebarOutline::dragLeaveEvent(QDragLeaveEvent* event)
{
    showIndicator({}, false);
    event->accept();
}

void SidebarOutline::dropEvent(QDropEvent* event)
{
    // The indicator is cleared before anything can return early, or it would stay on the screen
    // after a refused drop.
    showIndicator({}, false);
    const QMimeData* data = event->mimeData();
    const bool favoriteDrag = data->hasFormat(QString::fromLatin1(SidebarViewController::favoriteType));
    // The target is worked out again from the drop's own position and not taken from the last
    // hover, as the rows may have changed since.
    const DropTarget target = dropTarget(event->position().toPoint(), favoriteDrag);
    const DropInfo info = dropInfo(*event);
    const Qt::DropAction action = offered(
        controller_.validateDrop(*data, info, target.item, target.childIndex), event->possibleActions());
    // The order counts: acceptDrop carries out the drop, so it runs only once validation has left
    // an action that the source permits. The target is not used afterwards, because its item may
    // have been replaced.
    if (action == Qt::IgnoreAction || !controller_.acceptDrop(*data, info, target.item, target.childIndex)) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
}

// Sets either a frame around a row or a line between rows, not both. Starting with both empty also
// makes this the way to remove the indicator, with accepted false.
void SidebarOutline::showIndicator(const DropTarget& target, bool accepted)
{
    indicatorRow_.reset();
    indicatorLine_.reset();
    auto* model = static_cast<SidebarModel*>(this->model());
    if (accepted && target.item != nullptr && model != nullptr) {
        const QModelIndex at = model->index(*target.item);
        if (target.childIndex < 0) {
            // An index of -1 stands for the item itself, so its whole row is framed.
            indicatorRow_ = visualRect(at);
        } else if (target.childIndex < static_cast<int>(target.item->children.size())) {
            indicatorLine_ = visualRect(model->index(target.childIndex, 0, at)).top();
        } else if (!target.item->children.empty() && isExpanded(at)) {
            // The place after the last row has no row whose top could be used. With three children
            // and index 3, the line goes to the bottom of the third; a section without rows gets
            // it under its header.
            indicatorLine_ =
                visualRect(model->index(static_cast<int>(target.item->children.size()) - 1, 0, at)).bottom();
        } else {
            indicatorLine_ = visualRect(at).bottom();
        }
    }
    viewport()->update();
}

void SidebarOutline::paintEvent(QPaintEvent* event)
{
    // The rows are painted first so that the indicator lies on top of them. The painter is opened
    // on the viewport, which is the surface a scrolling view draws on.
    QTreeView::paintEvent(event);
    if (!indicatorRow_ && !indicatorLine_) {
        return;
    }
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette().color(QPalette::Highlight), 2);
    painter.setPen(pen);
    if (indicatorRow_) {
        // The pen is 2 wide and centred on the outline, so moving each side in by 1 keeps the
        // frame within the row's rectangle.
        painter.drawRoundedRect(QRectF(*indicatorRow_).adjusted(1, 1, -1, -1), 4, 4);
    } else {
        painter.drawLine(QPointF(SidebarCell::iconLeading, *indicatorLine_),
                         QPointF(viewport()->width() - SidebarCell::iconLeading, *indicatorLine_));
    }
}

} // namespace sorvel::app
