// The file list: set-up, reloads with the unfolded folders restored, the selection both ways, sorting
// and columns, inline rename, drags and drops.
#include "Sorvel/FileList/FileListController.h"

#include <algorithm>
#include <chrono>

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QSet>

#include "Sorvel/FileList/DragOutCoordinator.h"
#include "Sorvel/FileList/FileListDelegates.h"
#include "Sorvel/FileList/FileListModel.h"
#include "Sorvel/FileList/IconProvider.h"
#include "Sorvel/FileList/InlineRenameCheck.h"
#include "Sorvel/FileList/SelectionRuns.h"
#include "Sorvel/FileList/SpringLoader.h"
#include "Sorvel/Panes/PaneModel.h"
#include "Sorvel/State/Localization.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelBase/Settings/Settings.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::app {

namespace {

// The length comes from the string, so a zero byte does not cut the text short. Bytes that are not
// valid UTF-8 become replacement characters, so the result is for showing and matching and cannot
// always be turned back into the same bytes.
QString text(const std::string& bytes)
{
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string logPath(const FileLocation& location)
{
    return location.path();
}


// One clock for every list, started by the first call. Its readings count from that moment, so
// only the difference between two of them means anything; typeSelect uses it to tell a pause from
// continued typing.
QElapsedTimer& typingClock()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock;
}

} // namespace

// The table and the row model must exist before setupTable, which uses both. The table is made
// without a parent: a widget that takes view() in becomes its owner, otherwise the destructor
// deletes it. A change in one folder's children goes to childrenLoaded, which brings that folder
// alone up to date instead of the whole list.
FileListController::FileListController(PaneModel& model, PaneContentHost* host, QObject* parent)
    : QObject(parent), host_(host), model_(model)
{
    table_ = new FileTableView;
    rows_ = new FileListModel(model_, this);
    setupTable();
    connect(&model_, &PaneModel::childrenChanged, this,
            [this](const FileLocation& folder) { childrenLoaded(folder); });
}

// The table can go before the controller, when the widget that holds it is destroyed, or stay
// after it. In the first case nothing is left to do. In the second the callbacks that capture this
// object must be emptied, or a late key press or closing editor would call into a destroyed
// controller.
FileListController::~FileListController()
{
    if (!table_) {
        return;
    }
    table_->forgetDragCallbacks();
    table_->onRenameRequest = nullptr;
    table_->onEditorClosing = nullptr;
    table_->onTypeSelect = nullptr;
    // With no parent nobody else deletes the table. It goes here, while the row model and the
    // delegates, which were given this object as parent, still exist.
    if (table_->parent() == nullptr) {
        delete table_.data();
    }
}

QWidget* FileListController::view() const
{
    return table_;
}

QWidget* FileListController::firstResponderView() const
{
    return table_;
}

// Made at the first drag that needs it and then kept, since this object is its parent. The drag
// handlers get it through this call and not from the field, which is null until then. When a hover
// has lasted long enough the callback opens the folder in the pane.
SpringLoader& FileListController::springLoader()
{
    if (springLoader_ == nullptr) {
        springLoader_ = new SpringLoader(
            [this](const FileLocation& location) { model_.navigate(location, true, std::nullopt, {}); }, this);
    }
    return *springLoader_;
}

// ---- Set-up

void FileListController::setupTable()
{
    // The order matters: setupView gives the table its model, and with it the selection model that
    // setupSignals connects to and the columns that setupHeader sizes.
    setupView();
    setupCallbacks();
    setupHeader();
    setupSignals();
}

void FileListController::setupView()
{
    FileTableView& table = *table_;
    table.host = host_;
    table.setAlternatingRowColors(true);
    table.setSelectionMode(QAbstractItemView::ExtendedSelection);
    table.setSelectionBehavior(QAbstractItemView::SelectRows);
    // Lets the tree work out row positions from one height instead of measuring each row, which
    // counts in large folders. It holds only as long as both delegates give every row the same
    // height.
    table.setUniformRowHeights(true);
    table.setIndentation(14);
    table.setRootIsDecorated(true);
    table.setItemsExpandable(true);
    // A double-click belongs to doubleClicked, which has the host open the item; unfolding on it
    // as well would do two things at once.
    table.setExpandsOnDoubleClick(false);
    // No click or key opens an editor by itself. Editing starts with the explicit edit() call in
    // beginRename, so renamingLocation_ and renameField_ are set for each editor that is opened
    // there.
    table.setEditTriggers(QAbstractItemView::NoEditTriggers);
    table.setAllColumnsShowFocus(true);
    table.setFrameShape(QFrame::NoFrame);
    // Setting a model gives the view a new selection model, so anything connected to the selection
    // before this line would listen to the wrong object.
    table.setModel(rows_);
    nameDelegate_ = new FileNameDelegate(*rows_, this);
    textDelegate_ = new FileTextDelegate(this);
    // The text delegate serves every column, and the name column's own delegate then takes
    // precedence over it there.
    table.setItemDelegate(textDelegate_);
    table.setItemDelegateForColumn(FileListColumns::index(Column::name), nameDelegate_);
    table.setNameDelegate(nameDelegate_);

    table.setDragEnabled(true);
    table.setAcceptDrops(true);
    table.viewport()->setAcceptDrops(true);
    table.setDragDropMode(QAbstractItemView::DragDrop);
    // Qt's own drop marker is off because validateDrop marks the target itself, either a folder's
    // row or the list as a whole.
    table.setDropIndicatorShown(false);
}

// The table hands its events over through these functions. Each captures this object without
// owning it, which is why the destructor empties them before it leaves a table behind.
void FileListController::setupCallbacks()
{
    FileTableView& table = *table_;
    table.onDragLeft = [this] { dragLeft(); };
    table.onRenameRequest = [this] { renameRequested(); };
    table.onEditorClosing = [this](QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
        editorClosing(editor, static_cast<int>(hint));
    };
    table.onDragStart = [this](const QModelIndexList& rows) {
        return dragData(std::vector<QModelIndex>(rows.begin(), rows.end()));
    };
    table.onDragEnd = [this](QPoint point, Qt::DropAction action) { dragEnded(point, DropLogic::operationOf(action)); };
    // Moving and dropping read the event in the same way and pass the position in viewport
    // coordinates, as indexAt expects, so the drop lands on the target that was last highlighted
    // under that point.
    table.onDragMove = [this](const QDropEvent& event) {
        return validateDrop(DropInfo::from(event), event.position().toPoint());
    };
    table.onDrop = [this](const QDropEvent& event) {
        return acceptDrop(DropInfo::from(event), event.position().toPoint());
    };
    table.onTypeSelect = [this](const QString& typed) { typeSelect(typed); };
}

void FileListController::setupHeader()
{
    QHeaderView& header = *table_->header();
    // The header marks no selected columns, and asks a selection model of its own, always empty: asked
    // the list's, it would test every row of a large folder at each paint after the selection changed
    // whether its columns are wholly selected.
    header.setHighlightSections(false);
    // A title longer than its column ends with an ellipsis rather than cut mid-word.
    header.setTextElideMode(Qt::ElideRight);
    header.setSelectionModel(new QItemSelectionModel(rows_, &header));
    header.setSectionsMovable(true);
    header.setStretchLastSection(true);
    header.setSectionResizeMode(QHeaderView::Interactive);
    header.setMinimumSectionSize(FileListColumns::minimumWidth(Column::modified));
    applyingColumns_ = true;
    const auto& widths = model_.columnWidths();
    const auto& hidden = model_.hiddenColumns();
    for (auto column : FileListColumns::all) {
        const int section = FileListColumns::index(column);
        const std::string id(FileListColumns::identifier(column));
        auto saved = widths.find(id);
        // A saved width is used only between 0 and 100000, both excluded, which also keeps the
        // conversion to int in range. For instance -1, 100000 or a NaN gives the default width,
        // while 0.5 is accepted, becomes 0 and is then raised to the column's minimum.
        int width = saved != widths.end() && saved->second > 0 && saved->second < 100000
                        ? static_cast<int>(saved->second)
                        : FileListColumns::defaultWidth(column);
        header.resizeSection(section, std::max(width, FileListColumns::minimumWidth(column)));
        // With no hidden columns saved, the created column is the one hidden here; a saved list
        // decides for all of them. The origin column also depends on the setting and the location,
        // so it is settled after the loop.
        bool hide = hidden.empty() ? column == Column::created : std::find(hidden.begin(), hidden.end(), id) != hidden.end();
        header.setSectionHidden(section, hide);
    }
    applyingColumns_ = false;
    updateOriginColumnVisibility();

    header.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&header, &QHeaderView::customContextMenuRequested, this, [this](const QPoint& at) {
        auto* menu = new QMenu(table_->header());
        // popup() returns at once, so the menu cannot live on the stack. It deletes itself when
        // closed, and the next request builds a new one with the current check marks.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        fillColumnMenu(*menu);
        menu->popup(table_->header()->mapToGlobal(at));
    });
    // Mouse and resize events of a scroll area reach its viewport, not the widget around it, so
    // the filter goes on the two viewports.
    header.viewport()->installEventFilter(this);
    table_->viewport()->installEventFilter(this);

    header.setSectionsClickable(true);
    header.setSortIndicatorShown(true);
    const auto& sort = model_.sort();
    // A sort key that matches no column leaves the indicator as it is.
    if (auto column = FileListColumns::fromIdentifier(rawValue(sort.key))) {
        header.setSortIndicator(FileListColumns::index(*column), sort.ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    }
    // Connected after the saved widths and sort order are applied, so that setting them up is not
    // reported back to the pane as a choice of the user.
    connect(&header, &QHeaderView::sortIndicatorChanged, this, &FileListController::sortChanged);
    connect(&header, &QHeaderView::sectionResized, this,
            [this](int section, int, int newSize) { columnResized(section, newSize); });
}

// Runs after setupView, because the selection model connected here is the one that came with the
// model. Unfolding, folding and selecting also happen from code; the handlers tell those cases
// apart by the restoringExpansion_ and syncingSelection_ flags.
void FileListController::setupSignals()
{
    FileTableView& table = *table_;
    connect(&table, &QTreeView::expanded, this, &FileListController::itemExpanded);
    connect(&table, &QTreeView::collapsed, this, &FileListController::itemCollapsed);
    connect(&table, &QAbstractItemView::doubleClicked, this, &FileListController::doubleClicked);
    connect(table.selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { tableSelectionChanged(); });
    // Icons are drawn in the name column alone: only it is drawn again when icons arrive.
    connect(&IconProvider::shared(), &IconProvider::iconsChanged, this, [this] {
        // The connection lives as long as the controller, not the table, so an icon can arrive
        // when the table is already gone.
        if (!table_) {
            return;
        }
        const int name = FileListColumns::index(Column::name);
        QWidget* viewport = table_->viewport();
        viewport->update(QRect(table_->columnViewportPosition(name), 0, table_->columnWidth(name), viewport->height()));
    });
}

// The filter only watches: what it returns comes from the base class, so the header and the list
// still handle the events. It runs before they do, so headerPressed_ is already set when a press
// leads to a resize.
bool FileListController::eventFilter(QObject* watched, QEvent* event)
{
    if (table_ && watched == table_->viewport() && event->type() == QEvent::Resize) {
        fitUnsizedColumns();
    }
    // Widths are kept only when the user resizes a column, not when the list's own width changes.
    if (table_ && watched == table_->header()->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        // The second press of a double-click comes as this event and not as a plain press. Without
        // it, a width set by double-clicking a column's edge would not be kept.
        case QEvent::MouseButtonDblClick:
            headerPressed_ = true;
            break;
        case QEvent::MouseButtonRelease:
            headerPressed_ = false;
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

// The origin column shows when three things hold: the user has not hidden it, the setting asks for
// it, and the pane is at a location that is not remote. Since the location counts, each reload
// asks again.
void FileListController::updateOriginColumnVisibility()
{
    const auto& hidden = model_.hiddenColumns();
    const bool listed = std::find(hidden.begin(), hidden.end(), "origin") != hidden.end();
    const bool shown = !listed && SettingsStore::standard().boolValue(SettingsKey::showOriginColumn) &&
                       !model_.location().isRemote();
    const int section = FileListColumns::index(Column::origin);
    // Already as wanted. Leaving here spares every ordinary reload a new fitting of the columns.
    if (table_->header()->isSectionHidden(section) == !shown) {
        return;
    }
    // Hiding and showing a section also changes its size. With the flag set columnResized ignores
    // that and does not force the minimum width on a column that is being hidden.
    applyingColumns_ = true;
    table_->header()->setSectionHidden(section, !shown);
    applyingColumns_ = false;
    fitUnsizedColumns();
}

// Shares the list's width among the shown columns for as long as no width is saved. Once the user
// has resized a single column, the pane has saved widths and the columns are no longer fitted when
// the list changes size. A viewport without width has not been laid out yet.
void FileListController::fitUnsizedColumns()
{
    const int available = table_->viewport()->width();
    if (!model_.columnWidths().empty() || available <= 0) {
        return;
    }
    QHeaderView& header = *table_->header();
    std::vector<Column> shown;
    for (auto column : FileListColumns::all) {
        if (!header.isSectionHidden(FileListColumns::index(column))) {
            shown.push_back(column);
        }
    }
    // The dates and sizes whole in the language shown, their room taken from the wider columns.
    const QFontMetricsF metrics(table_->font());
    // Runs parallel to shown: needed[i], and later widths[i], belong to shown[i]. A column without
    // usual texts asks for 0 and leaves its width to fittedWidths.
    std::vector<int> needed;
    for (auto column : shown) {
        int width = 0;
        for (const QString& text : FileListColumns::usualTexts(column)) {
            width = std::max(width, FileTextDelegate::cellWidth(metrics, text));
        }
        needed.push_back(width);
    }
    const auto widths = FileListColumns::fittedWidths(shown, available, needed);
    applyingColumns_ = true;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        header.resizeSection(FileListColumns::index(shown[i]), widths[i]);
    }
    applyingColumns_ = false;
}

// ---- Reloading

void FileListController::reloadItems()
{
    // An open editor belongs to a row that the sync may move or remove, so the rename is set aside
    // first with its text and opened again last, when rows, unfolding and selection are settled.
    auto editing = suspendRename();
    updateOriginColumnVisibility();
    // While this is set, what the view reports about folding and selection is a result of the
    // reload and not the user's doing. Otherwise rows that leave the list would drop out of the
    // pane's selection, and folders folded for a moment would be forgotten as unfolded.
    restoringExpansion_ = true;
    auto result = rows_->sync();
    // Folding comes first. The sync names the folders to fold in the view, and restoreExpansion
    // then opens those the pane still holds as unfolded.
    applyFolded(result.folded);
    restoreExpansion(model_.items());
    restoringExpansion_ = false;
    table_->viewport()->update();
    syncSelectionFromModel();
    if (editing) {
        resumeRename(*editing);
    }
}

// Updates one folder's rows after its children changed. A folder without a row of its own is left
// alone. Its unfolded subfolders may have been waiting for these children, so the unfolding
// continues from here.
void FileListController::childrenLoaded(const FileLocation& location)
{
    if (!row(location).isValid()) {
        return;
    }
    restoringExpansion_ = true;
    auto result = rows_->syncFolder(location);
    applyFolded(result.folded);
    const auto* children = model_.children(location);
    restoreExpansion(children != nullptr ? *children : *emptyItems());
    restoringExpansion_ = false;
    syncSelectionFromModel();
}

// Folding a row makes the tree report it to itemCollapsed, so callers must have
// restoringExpansion_ set; otherwise the pane would be told to forget a folder that the user never
// folded.
void FileListController::applyFolded(const std::vector<FileLocation>& folded)
{
    for (const auto& folder : folded) {
        QModelIndex shown = row(folder);
        if (shown.isValid() && table_->isExpanded(shown)) {
            table_->collapse(shown);
        }
    }
}

// Goes down only through folders the pane holds as unfolded, each parent before its children. Say
// a and a/b are unfolded but a's children are not loaded: a is opened and the walk stops there;
// when they arrive, childrenLoaded calls this again with them and a/b opens. Callers must have
// restoringExpansion_ set.
void FileListController::restoreExpansion(const ItemView& items)
{
    const auto& expanded = model_.expanded();
    if (expanded.empty()) {
        return;
    }
    for (const auto& item : items) {
        if (!expanded.contains(item.location)) {
            continue;
        }
        QModelIndex shown = row(item.location);
        if (shown.isValid()) {
            expandRow(shown);
        }
        const auto* children = model_.children(item.location);
        if (children != nullptr) {
            restoreExpansion(*children);
        }
    }
}

// A row passed over here is not noted anywhere. It stays in the pane's set of unfolded folders,
// where the walk in clearDragHover finds it.
void FileListController::expandRow(const QModelIndex& shown)
{
    // While a drag hovers over the list nothing unfolds: spring loading opens the folder in the pane.
    if (dragHoverNode_ || table_->isExpanded(shown)) {
        return;
    }
    table_->expand(shown);
}

void FileListController::itemExpanded(const QModelIndex& shown)
{
    if (restoringExpansion_) {
        return;
    }
    auto item = fileItem(shown);
    if (!item) {
        return;
    }
    // Without Alt the budget stays null. With Alt a new one is made for this unfolding, so one
    // deep unfolding does not draw on what another has left.
    PaneModel::Budget budget;
    if (QGuiApplication::keyboardModifiers().testFlag(Qt::AltModifier)) {
        budget = std::make_shared<PaneModel::UnfoldBudget>(PaneModel::deepUnfoldBudget);
    }
    model_.expand(item->location, budget);
}

void FileListController::itemCollapsed(const QModelIndex& shown)
{
    if (restoringExpansion_) {
        return;
    }
    auto item = fileItem(shown);
    if (!item) {
        return;
    }
    // The pane must know the folder as folded before its rows are synced. The item is a copy, so
    // its location remains valid while the sync changes the rows it came from.
    model_.collapse(item->location);
    restoringExpansion_ = true;
    auto result = rows_->syncFolder(item->location);
    applyFolded(result.folded);
    restoringExpansion_ = false;
}

// ---- Rows

QModelIndex FileListController::row(const FileLocation& location) const
{
    return rows_->indexOf(location);
}

// Takes an index of any column, since the item is looked up by the row's first. Returning a copy
// lets callers change the selection, the folding or the rows and still use the item afterwards.
std::optional<FileItem> FileListController::fileItem(const QModelIndex& shown) const
{
    if (const FileItem* item = rows_->item(shown.siblingAtColumn(0))) {
        return *item;
    }
    return std::nullopt;
}

void FileListController::doubleClicked(const QModelIndex& shown)
{
    auto item = fileItem(shown);
    if (auto* host = host_.get(); host != nullptr && item) {
        host->openFromDoubleClick(*item);
    }
}

// Gives nothing when the item is not listed, the list is hidden, or the row has no rectangle, as
// when it lies in a folded folder. Only the corner is mapped, because the icon's size is the same
// in viewport and screen coordinates.
std::optional<QRect> FileListController::iconFrameOnScreen(const FileLocation& location) const
{
    QModelIndex shown = row(location);
    if (!shown.isValid() || !table_ || !table_->isVisible()) {
        return std::nullopt;
    }
    QRect cell = table_->visualRect(shown);
    if (cell.isEmpty()) {
        return std::nullopt;
    }
    QRect icon = nameDelegate_->iconRect(cell);
    return QRect(table_->viewport()->mapToGlobal(icon.topLeft()), icon.size());
}

// ---- Selection

void FileListController::tableSelectionChanged()
{
    // Changes made by syncSelectionFromModel come from the pane, and changes during a reload come
    // from moving rows. Passing either back would overwrite the pane's selection with a
    // half-finished state.
    if (syncingSelection_ || restoringExpansion_) {
        return;
    }
    LocationSet selected;
    // Asking for the selected rows of one column gives each row once, where the full list of
    // selected indexes would have one for every column. The set replaces the pane's selection as a
    // whole.
    for (const auto& shown : table_->selectionModel()->selectedRows(0)) {
        if (const FileItem* item = rows_->item(shown)) {
            selected.insert(item->location);
        }
    }
    model_.setSelection(std::move(selected));
}

void FileListController::syncSelectionFromModel()
{
    const auto& selection = model_.selection();
    // While a name is being edited its row must be the whole selection. If the pane asks for
    // anything else, it is set back to that row and nothing is applied here. Once the row has left
    // the list, the rule no longer holds.
    if (renamingLocation_ && !(selection.size() == 1 && selection.contains(*renamingLocation_)) &&
        row(*renamingLocation_).isValid()) {
        model_.setSelection(LocationSet{*renamingLocation_});
        return;
    }
    syncingSelection_ = true;
    SelectionRuns wanted(rows_->columnCount() - 1);
    const std::size_t rowTotal = rows_->rowTotal();
    const ItemView& selected = *model_.selectedItems();
    if (selected.empty()) {
        // Nothing the list shows is selected.
    } else if (selected.size() == rowTotal && model_.visibleItems().size() == rowTotal) {
        // Every row (select all): one range for each folder's rows.
        wanted.adopt(rows_->allRows(), rowTotal, rows_->index(0, 0));
    } else if (selection.size() * 8 >= rowTotal) {
        // A large selection: one walk over the rows in their order, which leaves neighbouring rows next
        // to each other. The selected items are the rows' own entries in the same order, so the walk
        // goes in step with them and hashes no location; a list that is behind its pane is walked by
        // location instead.
        const auto& entries = selected.entries();
        // The entry the walk is waiting for. There is at least one, as the empty case is handled
        // above, and the walk ends as soon as the last is matched, so it never reads past the end.
        std::size_t next = 0;
        rows_->forEachRow([&](const QModelIndex& shown, const FileItem& item) {
            if (&item == entries[next]) {
                if (next++ == 0) {
                    wanted.setFirst(shown);
                }
                wanted.add(shown);
            }
            return next < entries.size();
        });
        // Some entries were never met, so the rows do not hold the same items in the same order.
        // What was collected may be partial and is dropped before the walk by location.
        if (next < entries.size()) {
            wanted.clear();
            rows_->forEachRow([&](const QModelIndex& shown, const FileItem& item) {
                if (selection.contains(item.location)) {
                    if (!wanted.first().isValid()) {
                        wanted.setFirst(shown);
                    }
                    wanted.add(shown);
                }
                return true;
            });
        }
    } else {
        std::vector<QModelIndex> found;
        found.reserve(selection.size());
        for (const auto& location : selection) {
            if (QModelIndex shown = row(location); shown.isValid()) {
                found.push_back(shown);
            }
        }
        // Grouped by folder, each in row order, so that neighbours join into one range.
        std::sort(found.begin(), found.end(), [](const QModelIndex& a, const QModelIndex& b) {
            // The pointers only bring the rows of one folder together; their order says nothing
            // about where the folders stand in the list.
            return a.internalPointer() != b.internalPointer() ? a.internalPointer() < b.internalPointer()
                                                              : a.row() < b.row();
        });
        for (const auto& shown : found) {
            wanted.add(shown);
        }
        if (!found.empty()) {
            // For that reason the topmost row is searched for separately, by list order, as the
            // one to make current and scroll to.
            wanted.setFirst(*std::min_element(found.begin(), found.end(), &FileListModel::precedes));
        }
    }
    // When the table already holds these rows, as after a click that the pane has just taken over,
    // nothing is touched. Selecting again would move the current row to the topmost selected one
    // and scroll away from where the user is.
    if (!wanted.heldBy(table_->selectionModel()->selection())) {
        table_->selectionModel()->select(wanted.ranges(),
                                         QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        if (wanted.first().isValid()) {
            // NoUpdate moves the current row and leaves the selection just made as it is.
            table_->selectionModel()->setCurrentIndex(wanted.first(), QItemSelectionModel::NoUpdate);
            table_->scrollTo(wanted.first());
        }
    }
    syncingSelection_ = false;
}

// No location, or one without a row, scrolls to the top.
void FileListController::scrollToItem(const std::optional<FileLocation>& location)
{
    if (const QModelIndex shown = location ? row(*location) : QModelIndex(); shown.isValid()) {
        table_->scrollTo(shown);
        return;
    }
    table_->scrollToTop();
}

void FileListController::typeSelect(const QString& typed)
{
    const qint64 now = typingClock().elapsed();
    // The pause is counted from the last key, not the first. With an interval of 400 ms, an r at
    // 1000 and an e at 1300 search for "re"; another e at 1800 comes 500 ms later and starts over
    // with "e".
    const bool continuing = !typed_.isEmpty() && now - typedAt_ < QApplication::keyboardInputInterval();
    typed_ = continuing ? typed_ + typed : typed;
    typedAt_ = now;
    // The raw names with their extensions take part, whatever the list shows of them.
    const QModelIndex current = table_->currentIndex().siblingAtColumn(0);
    QModelIndex wrapped;
    QModelIndex found;
    // The current row comes last in the search that starts after it: when it is the only row that
    // matches (a folder of one item, whose row is current without being selected), it is the match.
    QModelIndex currentMatch;
    // Turns true once the walk has met the current row. Without a current row the search starts at
    // the top and takes the first match.
    bool passed = !current.isValid();
    rows_->forEachRow([&](const QModelIndex& shown, const FileItem& item) {
        const bool matches = text(item.name).startsWith(typed_, Qt::CaseInsensitive);
        if (!passed) {
            if (shown == current) {
                passed = true;
                // A longer prefix may stay on the row it has already found, while a new one looks
                // further first, so typing the same letter after a pause steps to the next match.
                if (continuing && matches) {
                    found = shown;
                    return false;
                }
                if (matches) {
                    currentMatch = shown;
                }
            } else if (matches && !wrapped.isValid()) {
                wrapped = shown;
            }
            return true;
        }
        if (matches) {
            found = shown;
            return false;
        }
        return true;
    });
    // Nothing matched below, so the search goes round to the top. With apple, avocado and banana
    // listed and avocado current, a new "a" finds nothing after it and takes apple.
    if (!found.isValid()) {
        found = wrapped.isValid() ? wrapped : currentMatch;
    }
    if (found.isValid()) {
        // No flag is set here, unlike in syncSelectionFromModel: this is the user's choice, and
        // tableSelectionChanged has to carry it to the pane.
        table_->selectionModel()->setCurrentIndex(found, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        table_->scrollTo(found);
    }
}

// ---- Sorting and columns

void FileListController::sortChanged(int section, Qt::SortOrder order)
{
    // The header can report -1 when no section is sorted, and the cast to Column needs a real
    // section. A column that has no sort key leaves the pane's order unchanged as well.
    if (section < 0 || section >= rows_->columnCount()) {
        return;
    }
    const auto identifier = FileListColumns::identifier(static_cast<Column>(section));
    auto key = sortKeyFromRaw(identifier);
    if (!key) {
        return;
    }
    const bool ascending = order == Qt::AscendingOrder;
    Log::info(LogCategory::ui, "Sort changed",
              LogParams{{"pane", std::to_string(model_.index())},
                        {"key", std::string(identifier)},
                        {"ascending", ascending ? "true" : "false"}});
    model_.setSort(SortDescriptor{*key, ascending, SettingsStore::standard().boolValue(SettingsKey::foldersFirst)});
}

// The minimum is applied first and to every resize, also one caused by the layout; saving comes
// after it and only for a resize made with the mouse. Dragging a column with a minimum of 50 down
// to 20 therefore saves 50.
void FileListController::columnResized(int section, int newSize)
{
    if (applyingColumns_ || section < 0 || section >= rows_->columnCount() ||
        table_->header()->isSectionHidden(section)) {
        return;
    }
    const auto column = static_cast<Column>(section);
    const int minimum = FileListColumns::minimumWidth(column);
    if (newSize < minimum) {
        // resizeSection reports the new size back to this method; the flag ends that inner call at
        // once, and this one carries on with the corrected size.
        applyingColumns_ = true;
        table_->header()->resizeSection(section, minimum);
        applyingColumns_ = false;
        newSize = minimum;
    }
    if (!headerPressed_) {
        return;
    }
    // The map is copied, changed for one column and handed back, so the other columns' saved
    // widths stay. The first width stored this way also ends the automatic fitting in
    // fitUnsizedColumns.
    auto widths = model_.columnWidths();
    widths[std::string(FileListColumns::identifier(column))] = static_cast<double>(newSize);
    model_.setColumnWidths(widths);
}

void FileListController::fillColumnMenu(QMenu& menu)
{
    menu.clear();
    for (auto column : FileListColumns::all) {
        // The name column is not offered, so it cannot be hidden from this menu.
        if (column == Column::name) {
            continue;
        }
        QAction* item = menu.addAction(FileListColumns::title(column));
        item->setCheckable(true);
        item->setChecked(!table_->header()->isSectionHidden(FileListColumns::index(column)));
        item->setData(QString::fromLatin1(FileListColumns::identifier(column).data(),
                                          static_cast<qsizetype>(FileListColumns::identifier(column).size())));
        connect(item, &QAction::triggered, this, [this, column] { toggleColumn(column); });
    }
}

void FileListController::toggleColumn(Column column)
{
    QHeaderView& header = *table_->header();
    const int section = FileListColumns::index(column);
    const bool hide = !header.isSectionHidden(section);
    applyingColumns_ = true;
    header.setSectionHidden(section, hide);
    applyingColumns_ = false;
    std::vector<std::string> hidden;
    for (int visual = 0; visual < header.count(); ++visual) {
        // Sections can be dragged to other places, so the visual position is turned into the
        // logical one, which is what Column stands for. The saved list is rebuilt from the
        // header's state and comes out in the order on screen.
        int logical = header.logicalIndex(visual);
        if (header.isSectionHidden(logical)) {
            hidden.emplace_back(FileListColumns::identifier(static_cast<Column>(logical)));
        }
    }
    model_.setHiddenColumns(hidden);
    Log::info(LogCategory::ui, "Column visibility",
              LogParams{{"column", std::string(FileListColumns::identifier(column))}, {"hidden", hide ? "true" : "false"}});
}

// ---- Inline rename

void FileListController::renameRequested()
{
    renameSelected(model_, host_.get(), [this](const FileLocation& location) { beginRename(location); });
}

void FileListController::beginRename(const FileLocation& location)
{
    beginRename(location, std::nullopt, std::nullopt);
}

// A plain rename gives neither text nor span and starts from the item's name. resumeRename passes
// both, so that a reload gives the user back what was typed and marked.
void FileListController::beginRename(const FileLocation& location, const std::optional<QString>& given,
                                     const std::optional<std::pair<int, int>>& selectedSpan)
{
    QModelIndex shown = row(location);
    auto item = fileItem(shown);
    if (!item) {
        return;
    }
    if (renameField_ && renamingLocation_) {
        // Another name is being edited: it ends as when the user leaves its field.
        editorClosing(renameField_, static_cast<int>(QAbstractItemDelegate::NoHint));
        // Ending the other rename may have handed a new name to the host and changed the rows, so
        // the index from before can no longer be relied on.
        shown = row(location);
        if (!shown.isValid()) {
            return;
        }
    }
    table_->scrollTo(shown);
    // With the old field cleared, a null after edit() means that no editor was opened; otherwise a
    // field from an earlier rename could be mistaken for the new one.
    nameDelegate_->clearLastEditor();
    renamingLocation_ = location;
    table_->edit(shown);
    QLineEdit* field = nameDelegate_->lastEditor();
    if (field == nullptr) {
        // Left set, it would make syncSelectionFromModel hold the selection on this row although
        // nothing is being edited.
        renamingLocation_.reset();
        return;
    }
    renameField_ = field;
    if (InlineRenameCheck::fill(*field, *item, given ? *given : text(item->name), selectedSpan)) {
        Log::info(LogCategory::fileOps, "Inline rename started", LogParams{{"path", logPath(location)}});
    }
    field->setFocus(Qt::OtherFocusReason);
}

// The end of every edit comes through here: Return, Tab, Escape, loss of focus, or another rename
// starting. An editor other than the current rename's field is just closed, without a new name
// being passed on.
void FileListController::editorClosing(QWidget* editor, int endHint)
{
    const auto hint = static_cast<QAbstractItemDelegate::EndEditHint>(endHint);
    auto* field = qobject_cast<QLineEdit*>(editor);
    if (!renamingLocation_ || field == nullptr || field != renameField_) {
        table_->finishEditor(editor);
        return;
    }
    const FileLocation location = *renamingLocation_;
    const QModelIndex shown = row(location);
    const auto item = fileItem(shown);
    const QString typed = field->text();
    bool cancelled = hint == QAbstractItemDelegate::RevertModelCache;
    const bool moving = hint == QAbstractItemDelegate::EditNextItem || hint == QAbstractItemDelegate::EditPreviousItem;
    // An item that has left the list counts as unchanged, so its typed name is neither checked nor
    // passed on. An untouched name is not checked either and simply closes the field.
    const bool changed = item && !InlineRenameCheck::sameName(typed, item->name);
    if (!cancelled && changed && InlineRenameCheck::refuse(*field, location, typed.toStdString())) {
        // Return and Tab keep the field open with what was typed; leaving the field gives the name back.
        if (hint == QAbstractItemDelegate::SubmitModelCache || moving) {
            return;
        }
        cancelled = true;
    }
    // Cleared before the editor is closed and the name committed. Either may lead back here or
    // into a reload, which must then find no rename in progress, or the same name could be handled
    // twice.
    renamingLocation_.reset();
    renameField_ = nullptr;
    table_->finishEditor(editor);
    if (!item) {
        return;
    }
    if (!cancelled && changed) {
        if (auto* host = host_.get()) {
            host->commitRename(*item, typed.toStdString());
        }
    }
    if (cancelled || !moving) {
        return;
    }
    // Tab goes on to the row below and Shift+Tab to the one above. Past either end of the list
    // there is no item, and editing stops.
    QModelIndex target = hint == QAbstractItemDelegate::EditNextItem ? table_->indexBelow(shown) : table_->indexAbove(shown);
    auto next = fileItem(target);
    if (!next) {
        return;
    }
    // The next row becomes the only selected one before its editor opens, as
    // syncSelectionFromModel requires of a row being renamed.
    table_->selectionModel()->setCurrentIndex(target.siblingAtColumn(0),
                                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    beginRename(next->location, std::nullopt, std::nullopt);
}

// Closes the field without checking or committing the name. The text and the marked span are read
// first, since they go with the field, and the state is cleared before closing so that
// editorClosing does not take this for the user's own ending.
std::optional<FileListController::EditingName> FileListController::suspendRename()
{
    if (!renamingLocation_ || !renameField_) {
        return std::nullopt;
    }
    QLineEdit* field = renameField_;
    EditingName editing = InlineRenameCheck::editing(*renamingLocation_, *field);
    renamingLocation_.reset();
    renameField_ = nullptr;
    table_->finishEditor(field);
    return editing;
}

void FileListController::resumeRename(const EditingName& editing)
{
    // If the reload removed the item, what was typed is dropped with it.
    if (!row(editing.location).isValid()) {
        return;
    }
    const auto& selection = model_.selection();
    // Set right before the editor opens; otherwise the next selection sync would find another
    // selection and have to put it back in the middle of the edit.
    if (!(selection.size() == 1 && selection.contains(editing.location))) {
        model_.setSelection(LocationSet{editing.location});
    }
    beginRename(editing.location, editing.text, editing.selectedSpan);
}

// ---- Drag and drop

std::unique_ptr<QMimeData> FileListController::dragData(const std::vector<QModelIndex>& dragged)
{
    // The view gives the rows in no promised order; sorted, the items are written as they stand in
    // the list.
    std::vector<QModelIndex> ordered = dragged;
    std::sort(ordered.begin(), ordered.end(), &FileListModel::precedes);
    const auto& selection = model_.selection();
    std::vector<FileItem> written;
    std::vector<FileLocation> locations;
    for (const auto& shown : ordered) {
        auto item = fileItem(shown);
        if (!item) {
            continue;
        }
        locations.push_back(item->location);
        if (selection.contains(item->location)) {
            // The ancestry ends with the location itself, which is taken off so that a selected
            // row does not count as its own ancestor. With docs and docs/notes.txt both selected,
            // only docs is written, and the file is not transferred a second time.
            auto ancestors = item->location.ancestry();
            ancestors.pop_back();
            // A selected folder that holds this row is dragged too, and carries it.
            if (std::any_of(ancestors.begin(), ancestors.end(),
                            [&](const FileLocation& ancestor) { return selection.contains(ancestor); })) {
                continue;
            }
        }
        written.push_back(std::move(*item));
    }
    // Serves only the count in the log: locations inside another dragged one are not counted.
    auto outermost = FileLocation::outermost(locations, [](const FileLocation& l) -> const FileLocation& { return l; });
    Log::info(LogCategory::ui, "Drag started",
              LogParams{{"pane", std::to_string(model_.index())}, {"count", std::to_string(outermost.size())}});
    DragOutCoordinator::shared().dragStartedAt = DragOutCoordinator::Clock::now();
    return DragWriter::mimeData(written);
}

// Climbs from the row under the pointer to the nearest one that can be entered. Over
// docs/notes.txt that is docs; over a file at the top level, or over empty space, it is the pane's
// own folder, which the invalid index in the result stands for.
std::pair<QModelIndex, FileLocation> FileListController::dropTarget(const QModelIndex& proposed) const
{
    QModelIndex at = proposed.isValid() ? proposed.siblingAtColumn(0) : QModelIndex();
    for (; at.isValid(); at = at.parent()) {
        const FileItem* item = rows_->item(at);
        if (item != nullptr && item->isNavigable()) {
            break;
        }
    }
    FileLocation location = at.isValid() ? rows_->item(at)->location : model_.location();
    return {at, DropLogic::dropFolder(location)};
}

DragOperation FileListController::validateDrop(const DropInfo& info, QPoint position)
{
    QModelIndex under = table_->indexAt(position);
    auto [target, location] = dropTarget(under);
    DragOperation operation = DropLogic::operation(info, location);
    // An accepted drop marks the folder's row, or the list as a whole when the target is the
    // pane's folder. A refused one clears both marks.
    table_->setDropHighlight(operation == DragOperation::none ? QModelIndex() : target,
                             operation != DragOperation::none && !target.isValid());
    std::optional<FileLocation> spring;
    auto hovered = fileItem(under);
    // Only a folder directly under the pointer springs open, not the parent that a drop on a file
    // would go to, and only if that folder would itself take the drop.
    if (hovered && hovered->isNavigable() && DropLogic::operation(info, hovered->location) != DragOperation::none) {
        spring = hovered->location;
    }
    springLoader().hover(spring);
    // Set for files as well as folders, because expandRow holds back unfolding over any row. A row
    // that moved under the pointer would change the drop's target.
    dragHoverNode_ = hovered ? std::optional<FileLocation>(hovered->location) : std::nullopt;
    return operation;
}

DragOperation FileListController::acceptDrop(const DropInfo& info, QPoint position)
{
    // Stopped first, so that a hover that is about to run out does not navigate the pane away
    // while the drop is handled.
    springLoader().cancel();
    // The target is worked out again from the drop's own position instead of being kept from the
    // last move. The location is a copy, so it stays good when clearDragHover unfolds rows.
    auto [target, location] = dropTarget(table_->indexAt(position));
    DragOperation operation = DropLogic::operation(info, location);
    clearDragHover();
    if (operation == DragOperation::none || info.locations.empty()) {
        return DragOperation::none;
    }
    DragOutCoordinator::shared().internalDropAt = DragOutCoordinator::Clock::now();
    if (auto* host = host_.get()) {
        host->handleDrop(info.locations, location, DropLogic::copies(operation, info.moveKey));
    }
    return operation;
}

void FileListController::dragLeft()
{
    springLoader().cancel();
    clearDragHover();
}

// Comes at the end of a drag that began in this list, wherever it was released, so the hover state
// is cleared here too and not only when this list takes the drop.
void FileListController::dragEnded(QPoint screenPoint, DragOperation operation)
{
    DragOutCoordinator::shared().dragEnded(screenPoint, operation);
    springLoader().cancel();
    clearDragHover();
}

void FileListController::clearDragHover()
{
    if (!dragHoverNode_) {
        return;
    }
    // Must come before the walk, as expandRow opens nothing while a hovered row is set.
    dragHoverNode_.reset();
    // Rows that were to unfold while the drag hovered unfold now.
    restoringExpansion_ = true;
    // The pane already holds these folders as unfolded; the flag around the walk keeps
    // itemExpanded from asking it to unfold them a second time.
    restoreExpansion(model_.items());
    restoringExpansion_ = false;
}

} // namespace sorvel::app
