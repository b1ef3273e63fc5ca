// The outline view of the file list. It handles what belongs to the widget itself: the keys that
// rename, switch panes, preview and open; the click on the name of the one selected row that starts a
// rename after the double-click interval; the context menu; the pane's activation on focus and clicks;
// drags out of it and over it. Every decision goes to its pane controller (the host) or to the
// callbacks the list controller installs.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QHeaderView>
#include <QPersistentModelIndex>
#include <QPointF>
#include <QStyleOptionHeaderV2>
#include <QTimer>
#include <QTreeView>

#include "Sorvel/FileList/DropLogic.h"
#include "Sorvel/FileList/PaneItemView.h"
#include "Sorvel/Widgets/PaneContentHost.h"

class QMimeData;

namespace sorvel::app {

class FileNameDelegate;

// The list's header. It cuts a title too long for its section with the header's elide mode, which the
// style leaves unused here: its label would be clipped mid-word.
class FileListHeader : public QHeaderView {
    Q_OBJECT

public:
    explicit FileListHeader(QWidget* parent = nullptr);

    // What a horizontal section is drawn with: its rectangle, and its title as shown.
    QStyleOptionHeaderV2 sectionOption(int logicalIndex) const;

protected:
    void initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const override;
};

class FileTableView : public PaneItemView<QTreeView> {
    Q_OBJECT

public:
    explicit FileTableView(QWidget* parent = nullptr);

    // The list controller's side of type-to-select (editing, dragging and dropping: PaneItemView).
    std::function<void(const QString& typed)> onTypeSelect;

    void setNameDelegate(FileNameDelegate* delegate) { nameDelegate_ = delegate; }
    // Whether a click-to-rename waits for the double-click interval to pass.
    bool renamePending() const { return pendingRename_.isActive(); }
    void cancelPendingRename();
    // Whether a point (viewport coordinates) lies on the name text of a row, not beside a short name.
    bool isOnNameText(QPoint point, const QModelIndex& row) const;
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
    void keyboardSearch(const QString& search) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Armed {
        QPersistentModelIndex row;
        QPointF pressedAt;
    };
    bool isOnlySelectedRow(const QModelIndex& row) const;

    FileNameDelegate* nameDelegate_ = nullptr;
    QTimer pendingRename_;
    QPersistentModelIndex pendingRow_;
    std::optional<Armed> armed_;
};

} // namespace sorvel::app
