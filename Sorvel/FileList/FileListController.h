// The list form of a pane's content: an outline of the pane's folder with six columns in which folders
// unfold in place, with sorting, column widths and the column menu, the selection kept in step with the
// pane model, inline rename that survives reloads, and drags out of and onto the list.
//
//     FileListController list(pane, host);      // host: the pane controller, held weakly
//     layout->addWidget(list.view());
//     connect(&pane, &PaneModel::itemsChanged, ...  list.reloadItems(); ...);
//     connect(&pane, &PaneModel::selectionChanged, ... list.syncSelectionFromModel(); ...);
//
// It reads everything from the PaneModel and changes it only by writing the selection, the sort, the
// column widths and hidden columns, by unfolding and folding, and by spring-loaded navigation during a
// drag. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QLineEdit>
#include <QObject>
#include <QPointer>

#include "Sorvel/FileList/DropLogic.h"
#include "Sorvel/FileList/FileListColumn.h"
#include "Sorvel/FileList/FileTableView.h"
#include "Sorvel/FileList/InlineRenameCheck.h"
#include "Sorvel/Widgets/PaneContentHost.h"
#include "Sorvel/Widgets/PaneContentView.h"

class QMenu;
class QMimeData;
class QModelIndex;

namespace sorvel::app {

class ItemView;

class FileListModel;
class FileNameDelegate;
class FileTextDelegate;
class PaneModel;
class SpringLoader;

class FileListController : public QObject, public PaneContentView {
    Q_OBJECT

public:
    using Column = FileListColumn;

    using EditingName = InlineRenameCheck::EditingName;

    FileListController(PaneModel& model, PaneContentHost* host, QObject* parent = nullptr);
    ~FileListController() override;

    // PaneContentView.
    QWidget* view() const override;
    QWidget* firstResponderView() const override;
    void reloadItems() override;
    void syncSelectionFromModel() override;
    void beginRename(const FileLocation& location) override;
    void scrollToItem(const std::optional<FileLocation>& location) override;
    std::optional<QRect> iconFrameOnScreen(const FileLocation& location) const override;

    // The children of an unfolded folder changed (the model's childrenChanged).
    void childrenLoaded(const FileLocation& location);
    // Shows "Origin" only while it is not hidden, the setting is on and the folder is not on a server.
    void updateOriginColumnVisibility();
    // Starts editing a name with the given text and selection (the defaults: the raw name, selected up
    // to its extension); nothing for an item the list does not show.
    void beginRename(const FileLocation& location, const std::optional<QString>& text,
                     const std::optional<std::pair<int, int>>& selectedSpan);
    std::optional<EditingName> suspendRename();
    void resumeRename(const EditingName& editing);

    // The row of a location (name column), invalid when the list does not show it; and its item.
    QModelIndex row(const FileLocation& location) const;
    std::optional<FileItem> fileItem(const QModelIndex& row) const;

    // The column menu of the header, built anew each time it opens; and its items' action.
    void fillColumnMenu(QMenu& menu);
    void toggleColumn(Column column);

    // Dragging: the data of the dragged rows (rows inside a dragged folder are carried by the folder);
    // the drop rules at a point of the viewport; a drop there; the end of a drag from the list.
    std::unique_ptr<QMimeData> dragData(const std::vector<QModelIndex>& rows);
    DragOperation validateDrop(const DropInfo& info, QPoint position);
    DragOperation acceptDrop(const DropInfo& info, QPoint position);
    void dragEnded(QPoint screenPoint, DragOperation operation);
    void dragLeft();
    // Where a drop onto that row goes: the folder row itself, the folder that holds a file row, or
    // the pane's folder; with the row to outline (invalid for the list as a whole).
    std::pair<QModelIndex, FileLocation> dropTarget(const QModelIndex& proposed) const;

    bool eventFilter(QObject* watched, QEvent* event) override;

    FileTableView* table() const { return table_; }
    FileListModel& rows() const { return *rows_; }
    PaneModel& model() const { return model_; }
    const std::optional<FileLocation>& renamingLocation() const { return renamingLocation_; }
    QLineEdit* renameField() const { return renameField_; }
    const std::optional<FileLocation>& dragHoverNode() const { return dragHoverNode_; }
    SpringLoader& springLoader();

private:
    // The list's set-up: the view and its delegates, the callbacks it calls, the header with the
    // saved columns and the sort, and the view's signals.
    void setupTable();
    void setupView();
    void setupCallbacks();
    void setupHeader();
    // Until the user sizes a column, the columns at their defaults fit the list's width.
    void fitUnsizedColumns();
    void setupSignals();
    void restoreExpansion(const ItemView& items);
    void expandRow(const QModelIndex& row);
    void applyFolded(const std::vector<FileLocation>& folded);
    void renameRequested();
    void editorClosing(QWidget* editor, int hint);
    void tableSelectionChanged();
    void itemExpanded(const QModelIndex& row);
    void itemCollapsed(const QModelIndex& row);
    void sortChanged(int section, Qt::SortOrder order);
    void columnResized(int section, int newSize);
    void doubleClicked(const QModelIndex& row);
    void typeSelect(const QString& typed);
    void clearDragHover();

    WeakPaneHost host_;
    PaneModel& model_;
    QPointer<FileTableView> table_;
    bool syncingSelection_ = false;
    std::optional<FileLocation> renamingLocation_;
    SpringLoader* springLoader_ = nullptr;
    std::optional<FileLocation> dragHoverNode_;
    QPointer<QLineEdit> renameField_;
    bool restoringExpansion_ = false;

    FileListModel* rows_ = nullptr;
    FileNameDelegate* nameDelegate_ = nullptr;
    FileTextDelegate* textDelegate_ = nullptr;
    bool applyingColumns_ = false;
    bool headerPressed_ = false;
    QString typed_;
    qint64 typedAt_ = 0;
};

} // namespace sorvel::app
