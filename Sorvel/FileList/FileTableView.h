// The outline view of the file list. It handles what belongs to the widget itself: the keys that
// rename, switch panes, preview and open; the click on the name of the one selected row that starts a
// rename after the double-click interval; the context menu; the pane's activation on focus and clicks;
// drags out of it and over it. Every decision goes to its pane controller (the host) or to the
// callbacks the list controller installs.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QPersistentModelIndex>
#include <QPointF>
#include <QTimer>
#include <QTreeView>

#include "Sorvel/FileList/DropLogic.h"
#include "Sorvel/Pane/PaneContentHost.h"

class QMimeData;

namespace sorvel::app {

class FileNameDelegate;

class FileTableView : public QTreeView {
    Q_OBJECT

public:
    explicit FileTableView(QWidget* parent = nullptr);

    WeakPaneHost host;
    std::function<void()> onRenameRequest;
    std::function<void()> onDragLeft;
    // The list controller's side of editing, dragging, dropping and type-to-select.
    std::function<void(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)> onEditorClosing;
    std::function<std::unique_ptr<QMimeData>(const QModelIndexList& rows)> onDragStart;
    std::function<void(QPoint screenPoint, Qt::DropAction action)> onDragEnd;
    std::function<DragOperation(const QDropEvent& event)> onDragMove;
    // What a drop did; none when it was refused.
    std::function<DragOperation(const QDropEvent& event)> onDrop;
    std::function<void(const QString& typed)> onTypeSelect;

    void setNameDelegate(FileNameDelegate* delegate) { nameDelegate_ = delegate; }
    // Whether a click-to-rename waits for the double-click interval to pass.
    bool renamePending() const { return pendingRename_.isActive(); }
    void cancelPendingRename();
    // Closes an editor without another round through onEditorClosing; the table takes the focus.
    void finishEditor(QWidget* editor);
    // Whether a point (viewport coordinates) lies on the name text of a row, not beside a short name.
    bool isOnNameText(QPoint point, const QModelIndex& row) const;
    // The row whose drop target is outlined; `wholeList` outlines the list itself.
    void setDropHighlight(const QModelIndex& row, bool wholeList);
    QStyleOptionViewItem itemOption(const QModelIndex& index) const;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyboardSearch(const QString& search) override;
    void commitData(QWidget* editor) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Armed {
        QPersistentModelIndex row;
        QPointF pressedAt;
    };
    bool isOnlySelectedRow(const QModelIndex& row) const;
    void clearDropHighlight();

    FileNameDelegate* nameDelegate_ = nullptr;
    QTimer pendingRename_;
    QPersistentModelIndex pendingRow_;
    std::optional<Armed> armed_;
    bool closingEditor_ = false;
    QPersistentModelIndex dropRow_;
    bool dropOnList_ = false;
};

} // namespace sorvel::app
