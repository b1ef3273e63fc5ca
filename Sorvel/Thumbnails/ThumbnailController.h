// The thumbnail form of a pane's content: the pane's own items (its folder after filter and sort) as
// a grid of tiles sized by "views.thumbnailSize", the selection kept in step with the pane model both
// ways, inline rename that survives reloads, and the grid's drags out, drops and spring-loaded folders.
//
//     ThumbnailController grid(pane, host);      // host: the pane controller, held weakly
//     layout->addWidget(grid.view());
//
// Children of folders unfolded in the list are no tiles. It changes the pane model only by writing the
// selection and by spring-loaded navigation during a drag. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <utility>

#include <QLineEdit>
#include <QObject>
#include <QPointer>

#include "Sorvel/FileList/DropLogic.h"
#include "Sorvel/FileList/InlineRenameCheck.h"
#include "Sorvel/Widgets/PaneContentHost.h"
#include "Sorvel/Widgets/PaneContentView.h"
#include "Sorvel/Thumbnails/ThumbnailCollectionView.h"

class QMimeData;
class QModelIndex;

namespace sorvel::app {

class PaneModel;
class SpringLoader;
class ThumbnailGridModel;
class ThumbnailItemDelegate;

class ThumbnailController : public QObject, public PaneContentView {
    Q_OBJECT

public:
    // Between the tiles' outer edges and the grid's.
    static constexpr int sectionInset = 12;

    using EditingName = InlineRenameCheck::EditingName;

    ThumbnailController(PaneModel& model, PaneContentHost* host, QObject* parent = nullptr);
    ~ThumbnailController() override;

    // PaneContentView.
    QWidget* view() const override;
    QWidget* firstResponderView() const override;
    void reloadItems() override;
    void syncSelectionFromModel() override;
    void beginRename(const FileLocation& location) override;
    void scrollToItem(const std::optional<FileLocation>& location) override;
    std::optional<QRect> iconFrameOnScreen(const FileLocation& location) const override;

    // Starts editing a name with the given text and selection (the defaults: the raw name, selected up
    // to its extension); nothing for an item the grid does not show.
    void beginRename(const FileLocation& location, const std::optional<QString>& text,
                     const std::optional<std::pair<int, int>>& selectedSpan);
    // Reads the thumbnail size again and sizes the tiles by it.
    void updateLayout();
    // The size of every tile, and of the thumbnails the tiles ask for.
    QSize itemSize() const;
    double thumbnailSize() const;
    // Where a tile lies in the grid's viewport.
    QRect tileRect(const FileLocation& location) const;

    // Dragging: the data of the dragged tiles; the drop rules at a point of the viewport; a drop
    // there; the end of a drag from the grid.
    std::unique_ptr<QMimeData> dragData(const QModelIndexList& tiles);
    DragOperation validateDrop(const DropInfo& info, QPoint position);
    DragOperation acceptDrop(const DropInfo& info, QPoint position);
    void dragEnded(QPoint screenPoint, DragOperation operation);
    void dragLeft();
    // Where a drop onto that tile goes: a folder tile itself, else the pane's folder.
    FileLocation dropDestination(const QModelIndex& tile) const;

    ThumbnailCollectionView* collection() const { return collection_; }
    ThumbnailGridModel& tiles() const { return *tiles_; }
    PaneModel& model() const { return model_; }
    const std::optional<FileLocation>& renamingLocation() const { return renamingLocation_; }
    QLineEdit* renameField() const { return renameField_; }
    SpringLoader& springLoader();

private:
    void setupGrid();
    void pushSelection();
    void renameRequested();
    void editorClosing(QWidget* editor, int hint);
    std::optional<EditingName> suspendRename();

    WeakPaneHost host_;
    PaneModel& model_;
    QPointer<ThumbnailCollectionView> collection_;
    ThumbnailGridModel* tiles_ = nullptr;
    ThumbnailItemDelegate* delegate_ = nullptr;
    bool syncing_ = false;
    std::optional<FileLocation> renamingLocation_;
    SpringLoader* springLoader_ = nullptr;
    QPointer<QLineEdit> renameField_;
};

} // namespace sorvel::app
