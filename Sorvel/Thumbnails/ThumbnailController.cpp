// The thumbnail grid: set-up, reloads, the selection both ways, inline rename, drags and drops.
#include "Sorvel/Thumbnails/ThumbnailController.h"

#include <algorithm>

#include <QDropEvent>
#include <QMimeData>

#include "Sorvel/FileList/DragOutCoordinator.h"
#include "Sorvel/FileList/InlineRenameCheck.h"
#include "Sorvel/FileList/SelectionRuns.h"
#include "Sorvel/FileList/SpringLoader.h"
#include "Sorvel/Panes/PaneModel.h"
#include "Sorvel/Thumbnails/ThumbnailCollectionView.h"
#include "Sorvel/Thumbnails/ThumbnailGridModel.h"
#include "Sorvel/Thumbnails/ThumbnailItem.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::app {

namespace {

// Joins one grid view, its row model and its delegate to the pane model. A reload runs from the
// pane to the grid: an open rename field is closed and remembered, the rows are renewed, the
// selection is copied over and the field is opened again. Selection changes made in the grid run
// the other way through pushSelection, and syncing_ keeps the two directions from feeding each
// other. Renames and drops go to the host, which is held weakly and looked up at the moment of
// use. renamingLocation_ and renameField_ together mark a running rename, and both are cleared
// before its editor is finished.
QString text(const std::string& bytes)
{
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}


} // namespace

// The row model and the delegate are children of this object, while the view starts without a
// parent so that a layout can adopt it. setupGrid uses all three, so it runs once they exist.
ThumbnailController::ThumbnailController(PaneModel& model, PaneContentHost* host, QObject* parent)
    : QObject(parent), host_(host), model_(model)
{
    collection_ = new ThumbnailCollectionView;
    tiles_ = new ThumbnailGridModel(model_, this);
    delegate_ = new ThumbnailItemDelegate(*tiles_, this);
    setupGrid();
    updateLayout();
}

ThumbnailController::~ThumbnailController()
{
    // The view is held by a QPointer, which reads null once a parent widget has deleted it; then
    // there is nothing to detach.
    if (!collection_) {
        return;
    }
    // The callbacks capture this object, and a view adopted by a parent widget can outlive it, so
    // they are dropped before anything else.
    collection_->forgetDragCallbacks();
    collection_->onRenameRequest = nullptr;
    collection_->onEditorClosing = nullptr;
    delegate_->onThumbnailArrived = nullptr;
    // A view with a parent is deleted by that parent; without one it still belongs to this
    // controller.
    if (collection_->parent() == nullptr) {
        delete collection_.data();
    }
}

QWidget* ThumbnailController::view() const
{
    return collection_;
}

QWidget* ThumbnailController::firstResponderView() const
{
    return collection_;
}

SpringLoader& ThumbnailController::springLoader()
{
    // Built at the first use and kept as a child of this object, so later hovers and cancels reach
    // the same loader.
    if (springLoader_ == nullptr) {
        springLoader_ = new SpringLoader(
            [this](const FileLocation& location) { model_.navigate(location, true, std::nullopt, {}); }, this);
    }
    return *springLoader_;
}

// ---- Set-up

void ThumbnailController::setupGrid()
{
    ThumbnailCollectionView& grid = *collection_;
    grid.host = host_;
    // Tiles that wrap in rows, laid out as a list's: its layout keeps one position per tile, where the
    // icon mode's also files each tile into a tree of areas, which takes tens of milliseconds over a
    // hundred thousand tiles at the grid's first showing. The tiles never move, so the tree brings
    // nothing.
    grid.setViewMode(QListView::ListMode);
    grid.setMovement(QListView::Static);
    grid.setFlow(QListView::LeftToRight);
    grid.setWrapping(true);
    grid.setResizeMode(QListView::Adjust);
    grid.setLayoutMode(QListView::SinglePass);
    // Every cell has the one size that the delegate's sizeHint gives, so the view need not ask
    // tile by tile.
    grid.setUniformItemSizes(true);
    grid.setSpacing(0);
    grid.setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid.setSelectionRectVisible(true);
    // No click or key opens an editor by itself; beginRename does it by calling edit().
    grid.setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid.setFrameShape(QFrame::NoFrame);
    grid.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid.setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    grid.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The inset round the tiles is the cells' own padding and a margin of the grid, drawn in the
    // grid's own colour.
    grid.setInset(QMargins(sectionInset, sectionInset, sectionInset, sectionInset) - ThumbnailItem::cellPadding);
    // The automatic background is filled with the Window role, so that role takes the Base colour
    // to match the tiles' ground.
    QPalette palette = grid.palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Base));
    grid.setPalette(palette);
    grid.setAutoFillBackground(true);
    grid.setModel(tiles_);
    grid.setTileDelegate(delegate_);

    grid.onDragLeft = [this] { dragLeft(); };
    grid.onRenameRequest = [this] { renameRequested(); };
    grid.onEditorClosing = [this](QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
        editorClosing(editor, static_cast<int>(hint));
    };
    grid.onDragStart = [this](const QModelIndexList& dragged) { return dragData(dragged); };
    grid.onDragEnd = [this](QPoint point, Qt::DropAction action) { dragEnded(point, DropLogic::operationOf(action)); };
    grid.onDragMove = [this](const QDropEvent& event) {
        return validateDrop(DropInfo::from(event), event.position().toPoint());
    };
    grid.onDrop = [this](const QDropEvent& event) {
        return acceptDrop(DropInfo::from(event), event.position().toPoint());
    };
    // The arrived pixmap is not passed along: the repaint makes the delegate ask the icon provider
    // again. The check covers a view deleted before the delegate.
    delegate_->onThumbnailArrived = [this] {
        if (collection_) {
            collection_->viewport()->update();
        }
    };

    grid.setDragEnabled(true);
    grid.setAcceptDrops(true);
    grid.viewport()->setAcceptDrops(true);
    grid.setDragDropMode(QAbstractItemView::DragDrop);
    grid.setDropIndicatorShown(false);

    // setModel gives the view its selection model, so this connection has to come after it.
    connect(grid.selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { pushSelection(); });
}

double ThumbnailController::thumbnailSize() const
{
    return delegate_->thumbnailSize();
}

QSize ThumbnailController::itemSize() const
{
    return delegate_->tileSize();
}

void ThumbnailController::updateLayout()
{
    const double size = ThumbnailItem::thumbnailSize();
    // Every reload comes through here, so an unchanged size returns before the grid is laid out
    // anew.
    if (size == delegate_->thumbnailSize() && collection_->model() != nullptr) {
        return;
    }
    // The size is set first because the layout takes its cells from the delegate's sizeHint.
    delegate_->setThumbnailSize(size);
    collection_->relayout();
}

QRect ThumbnailController::tileRect(const FileLocation& location) const
{
    const int row = tiles_->row(location);
    if (row < 0) {
        return {};
    }
    // visualRect gives the whole cell; the delegate takes the padding off and leaves the tile.
    return delegate_->tileIn(collection_->visualRect(tiles_->index(row)));
}

// ---- Reloading

void ThumbnailController::reloadItems()
{
    // The rename is suspended before the rows change, since a model reset closes open editors and
    // the typed text would go with them.
    auto editing = suspendRename();
    updateLayout();
    tiles_->reload();
    syncSelectionFromModel();
    // A renamed item that has left the listing gets no field again, and what was typed for it is
    // dropped without a rename.
    if (editing && tiles_->row(editing->location) >= 0) {
        // Opening the field scrolls to the tile and places the editor over it, so the new rows
        // need their positions first.
        collection_->layOutNow();
        beginRename(editing->location, editing->text, editing->selectedSpan);
    }
}

// ---- Selection

void ThumbnailController::syncSelectionFromModel()
{
    // select() emits selectionChanged before it returns. Without this flag pushSelection would
    // write the grid's selection back, dropping selected items that have no tile.
    syncing_ = true;
    const auto& selection = model_.selection();
    SelectionRuns wanted(0);
    if (!selection.empty()) {
        // The selected items are the tiles' own entries in the tiles' order: one walk in step with
        // them hashes no location. A grid that is behind its pane is walked by location instead.
        const auto& entries = model_.selectedItems()->entries();
        const int count = tiles_->rowCount();
        std::size_t next = 0;
        for (int row = 0; row < count && next < entries.size(); ++row) {
            // Compares pointers, not locations. With rows A, B, C, D and B and D selected, row 1
            // moves next to 1 and row 3 moves it to 2, which ends the walk.
            if (tiles_->item(row) == entries[next]) {
                ++next;
                wanted.add(tiles_->index(row));
            }
        }
        // An entry left over was not met in step, so the partial result is thrown away and each
        // row is looked up by location.
        if (next < entries.size()) {
            wanted.clear();
            for (int row = 0; row < count; ++row) {
                if (selection.contains(tiles_->item(row)->location)) {
                    wanted.add(tiles_->index(row));
                }
            }
        }
    }
    // Neighbouring tiles are one range: a selection of a whole large folder stays small.
    if (!wanted.heldBy(collection_->selectionModel()->selection())) {
        // Reached when the grid does not yet hold the wanted ranges, so a reload with an unchanged
        // selection leaves the scroll position alone. With nothing wanted, the empty selection
        // clears the grid's.
        collection_->selectionModel()->select(wanted.ranges(), QItemSelectionModel::ClearAndSelect);
        if (!wanted.ranges().empty()) {
            const QModelIndex first = wanted.ranges().front().topLeft();
            // NoUpdate moves the current tile, where keyboard steps start, without touching the
            // ranges just selected.
            collection_->selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
            collection_->scrollTo(first, QAbstractItemView::EnsureVisible);
        }
    }
    syncing_ = false;
}

void ThumbnailController::pushSelection()
{
    if (syncing_) {
        return;
    }
    // The set is rebuilt from the grid's full ranges, not from the signal's difference. Both ends
    // of a range count: top 2 and bottom 4 give rows 2, 3 and 4.
    LocationSet selected;
    for (const auto& range : collection_->selectionModel()->selection()) {
        for (int row = range.top(); row <= range.bottom(); ++row) {
            if (const FileItem* item = tiles_->item(row)) {
                selected.insert(item->location);
            }
        }
    }
    model_.setSelection(std::move(selected));
}

void ThumbnailController::scrollToItem(const std::optional<FileLocation>& location)
{
    // No location, or one without a tile, sends the grid to its top.
    if (const int row = location ? tiles_->row(*location) : -1; row >= 0) {
        collection_->scrollTo(tiles_->index(row), QAbstractItemView::EnsureVisible);
        return;
    }
    collection_->scrollToTop();
}

// ---- Inline rename

void ThumbnailController::renameRequested()
{
    renameSelected(model_, host_.get(), [this](const FileLocation& location) { beginRename(location); });
}

void ThumbnailController::beginRename(const FileLocation& location)
{
    beginRename(location, std::nullopt, std::nullopt);
}

void ThumbnailController::beginRename(const FileLocation& location, const std::optional<QString>& given,
                                      const std::optional<std::pair<int, int>>& selectedSpan)
{
    // Tested before the other rename is ended, so a request for an item without a tile leaves a
    // running rename as it is.
    if (tiles_->row(location) < 0) {
        return;
    }
    if (renameField_ && renamingLocation_) {
        // Another name is being edited: it ends as when the user leaves its field.
        editorClosing(renameField_, static_cast<int>(QAbstractItemDelegate::NoHint));
    }
    // Looked up again, because ending the other rename may have handed a name to the host and the
    // rows may have changed since.
    const int row = tiles_->row(location);
    const FileItem* item = tiles_->item(row);
    if (item == nullptr) {
        return;
    }
    // A copy, since the pointer leads into a listing that a reload can replace.
    const FileItem shown = *item;
    const QModelIndex index = tiles_->index(row);
    collection_->scrollTo(index, QAbstractItemView::EnsureVisible);
    // edit() returns nothing, so the delegate's last editor is cleared before the call and read
    // after it; null then means that no field was opened.
    delegate_->clearLastEditor();
    renamingLocation_ = location;
    collection_->edit(index);
    QLineEdit* field = delegate_->lastEditor();
    if (field == nullptr) {
        renamingLocation_.reset();
        return;
    }
    renameField_ = field;
    // Without given text the field starts with the raw name, not the display name, so the
    // extension is there even when the grid hides it.
    if (InlineRenameCheck::fill(*field, shown, given ? *given : text(shown.name), selectedSpan)) {
        Log::info(LogCategory::fileOps, "Inline rename started",
                  LogParams{{"path", location.path()}, {"view", "thumbnails"}});
    }
    field->setFocus(Qt::OtherFocusReason);
}

// Ends a rename by its hint: RevertModelCache cancels, SubmitModelCache keeps the field open if
// the name is refused, and any other hint closes it either way. Also called by beginRename to end
// an earlier rename.
void ThumbnailController::editorClosing(QWidget* editor, int endHint)
{
    const auto hint = static_cast<QAbstractItemDelegate::EndEditHint>(endHint);
    auto* field = qobject_cast<QLineEdit*>(editor);
    // A field that is not the running rename is just finished. That includes a second closing of
    // the same field, as the first one has cleared the state.
    if (!renamingLocation_ || field == nullptr || field != renameField_) {
        collection_->finishEditor(editor);
        return;
    }
    const FileLocation location = *renamingLocation_;
    const FileItem* listed = tiles_->item(tiles_->row(location));
    // Copied while the row is still there, for use after the editor is finished. An item no longer
    // listed gives nullopt, and then nothing is committed.
    const std::optional<FileItem> item = listed != nullptr ? std::optional<FileItem>(*listed) : std::nullopt;
    const QString typed = field->text();
    bool cancelled = hint == QAbstractItemDelegate::RevertModelCache;
    const bool changed = item && !InlineRenameCheck::sameName(typed, item->name);
    if (!cancelled && changed && InlineRenameCheck::refuse(*field, location, typed.toStdString())) {
        // Return keeps the field open with what was typed; leaving the field gives the name back.
        if (hint == QAbstractItemDelegate::SubmitModelCache) {
            return;
        }
        cancelled = true;
    }
    // Cleared before finishEditor, because closing a field can take its focus and bring another
    // closing call, which must find no running rename.
    renamingLocation_.reset();
    renameField_ = nullptr;
    collection_->finishEditor(editor);
    if (!item) {
        return;
    }
    if (cancelled) {
        Log::info(LogCategory::fileOps, "Inline rename cancelled", LogParams{{"path", location.path()}});
        return;
    }
    // A name left as it was ends here with no call to the host.
    if (changed) {
        if (auto* host = host_.get()) {
            host->commitRename(*item, typed.toStdString());
        }
    }
}

// Closes the field without checking or committing the name, and returns what beginRename needs to
// open it again.
std::optional<ThumbnailController::EditingName> ThumbnailController::suspendRename()
{
    if (!renamingLocation_ || !renameField_) {
        return std::nullopt;
    }
    QLineEdit* field = renameField_;
    EditingName editing = InlineRenameCheck::editing(*renamingLocation_, *field);
    renamingLocation_.reset();
    renameField_ = nullptr;
    collection_->finishEditor(field);
    return editing;
}

std::optional<QRect> ThumbnailController::iconFrameOnScreen(const FileLocation& location) const
{
    if (!collection_ || !collection_->isVisible() || tiles_->row(location) < 0) {
        return std::nullopt;
    }
    const QRect tile = tileRect(location);
    if (tile.isEmpty()) {
        return std::nullopt;
    }
    // The tile lies in viewport coordinates, so its corner is mapped to the screen and its size
    // kept.
    return QRect(collection_->viewport()->mapToGlobal(tile.topLeft()), tile.size());
}

// ---- Drag and drop

std::unique_ptr<QMimeData> ThumbnailController::dragData(const QModelIndexList& dragged)
{
    std::vector<FileItem> items;
    for (const auto& tile : dragged) {
        if (const FileItem* item = tiles_->item(tile)) {
            items.push_back(*item);
        }
    }
    Log::info(LogCategory::ui, "Drag started",
              LogParams{{"pane", std::to_string(model_.index())}, {"count", std::to_string(dragged.size())}});
    // The shared coordinator is told of the drag's stages: its start here, a drop back into a grid
    // in acceptDrop, and its end in dragEnded.
    DragOutCoordinator::shared().dragStartedAt = DragOutCoordinator::Clock::now();
    return DragWriter::mimeData(items);
}

FileLocation ThumbnailController::dropDestination(const QModelIndex& tile) const
{
    // A file tile and the empty area both stand for the pane's own folder; item() gives null for
    // an invalid index.
    const FileItem* item = tiles_->item(tile);
    return DropLogic::dropFolder(item != nullptr && item->isNavigable() ? item->location : model_.location());
}

DragOperation ThumbnailController::validateDrop(const DropInfo& info, QPoint position)
{
    const QModelIndex under = collection_->indexAt(position);
    const FileItem* hovered = tiles_->item(under);
    const bool onFolder = hovered != nullptr && hovered->isNavigable();
    const FileLocation destination = dropDestination(under);
    const DragOperation operation = DropLogic::operation(info, destination);
    // An allowed drop marks either the folder tile or, through the flag, the grid. A refused one
    // passes an invalid index and false, which clears an earlier mark.
    collection_->setDropHighlight(operation != DragOperation::none && onFolder ? under : QModelIndex(),
                                  operation != DragOperation::none && !onFolder);
    std::optional<FileLocation> spring;
    if (onFolder && DropLogic::operation(info, hovered->location) != DragOperation::none) {
        spring = hovered->location;
    }
    // Called on every move, with nullopt away from a usable folder tile, so the loader also learns
    // that the pointer has left one.
    springLoader().hover(spring);
    return operation;
}

DragOperation ThumbnailController::acceptDrop(const DropInfo& info, QPoint position)
{
    // Cancelled before the destination is read and on refused drops too, so that no pending spring
    // changes the pane's folder afterwards.
    springLoader().cancel();
    const FileLocation destination = dropDestination(collection_->indexAt(position));
    // Worked out afresh from the drop's own data and point, not remembered from the last
    // validateDrop.
    const DragOperation operation = DropLogic::operation(info, destination);
    // Without locations there is nothing to take: Linux drags carry no file promises.
    if (operation == DragOperation::none || info.locations.empty()) {
        return DragOperation::none;
    }
    DragOutCoordinator::shared().internalDropAt = DragOutCoordinator::Clock::now();
    if (auto* host = host_.get()) {
        host->handleDrop(info.locations, destination, DropLogic::copies(operation, info.moveKey));
    }
    return operation;
}

void ThumbnailController::dragLeft()
{
    springLoader().cancel();
}

void ThumbnailController::dragEnded(QPoint screenPoint, DragOperation operation)
{
    DragOutCoordinator::shared().dragEnded(screenPoint, operation);
    // A drag from this grid can end without a drop in it, so acceptDrop's cancel is not enough.
    springLoader().cancel();
}

} // namespace sorvel::app
