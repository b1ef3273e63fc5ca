// The sidebar's outline: a tree view over the controller's section nodes (the model), the delegate
// that draws section headers and SidebarCells and forwards clicks on their buttons, and the view's
// handling of clicks, context menus, dragging favourites and drops. The view decides nothing itself:
// it asks the SidebarViewController. Main thread.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QAbstractItemModel>
#include <QStyledItemDelegate>
#include <QTreeView>

namespace sorvel::app {

class SidebarItem;
class SidebarViewController;

class SidebarModel : public QAbstractItemModel {
    Q_OBJECT

public:
    explicit SidebarModel(SidebarViewController& controller);

    SidebarItem* item(const QModelIndex& index) const;
    QModelIndex index(const SidebarItem& item) const;

    // Around a replacement of all sections; and the replacement of one section's rows.
    void beginReset() { beginResetModel(); }
    void endReset() { endResetModel(); }
    void replaceChildren(SidebarItem& section, std::vector<std::shared_ptr<SidebarItem>> rows);
    // A section and its rows are to be drawn again.
    void sectionChanged(const SidebarItem& section);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    SidebarViewController& controller_;
};

class SidebarDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    SidebarDelegate(SidebarViewController& controller, QObject* parent);

    static constexpr int rowHeight = 24;
    static constexpr int headerHeight = 26;
    static constexpr int headerLeading = 2;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    SidebarViewController& controller_;
};

class SidebarOutline : public QTreeView {
    Q_OBJECT

public:
    SidebarOutline(SidebarViewController& controller, QWidget* parent);

    // Where a drop at `position` lands: onto a row (childIndex -1), or between the rows of a section
    // (the section, and the index the dropped rows take).
    struct DropTarget {
        SidebarItem* item = nullptr;
        int childIndex = -1;
    };
    DropTarget dropTarget(QPoint position, bool favoriteDrag) const;

    // A click on the row at `position` as the user makes it: its button, else the row's action.
    void clickAt(QPoint position, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // Return opens the current row as a click does (with Ctrl in a new tab).
    void keyPressEvent(QKeyEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void hover(QDropEvent* event);
    void showIndicator(const DropTarget& target, bool accepted);

    SidebarViewController& controller_;
    QPersistentModelIndex pressed_;
    // Where the drop would land while a drag hovers: a row to outline or a line between rows.
    std::optional<QRect> indicatorRow_;
    std::optional<int> indicatorLine_;
};

} // namespace sorvel::app
