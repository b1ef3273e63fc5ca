// The pane's state: construction from its snapshot, the properties and their reactions, persistence,
// navigation with history, the title and selection requests. Listing, unfolding and watching are in
// PaneListing.cpp, PaneUnfolding.cpp and PaneWatching.cpp.
#include "Sorvel/Panes/PaneModel.h"

#include <algorithm>

#include "Sorvel/State/AppStateStore.h"
#include "Sorvel/State/Localization.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelBase/Settings/Settings.h"
#include "SorvelBase/Text/DisplayText.h"
#include "SorvelBase/Concurrency/Offload.h"
#include "SorvelCore/Local/DirectoryListingCache.h"
#include "SorvelCore/Local/DirectoryWatcher.h"
#include "SorvelLog/Logger/ActionToken.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::app {

// Showing hidden entries is the snapshot's choice or the application-wide setting, whichever is
// on: with the setting on, a pane saved without hidden entries opens with them, and the next
// persist writes that into its snapshot.
PaneModel::PaneModel(int index, const PaneSnapshot& snapshot, QObject* parent)
    : QObject(parent),
      index_(index),
      location_(snapshot.location),
      sort_(snapshot.sort),
      showHidden_(snapshot.showHidden || SettingsStore::standard().boolValue(SettingsKey::showHiddenFiles)),
      viewMode_(snapshot.viewMode),
      columnWidths_(snapshot.columnWidths),
      hiddenColumns_(snapshot.hiddenColumns),
      listings_(this, maxConcurrentListings)
{
    // childrenChanged carries a FileLocation, and a queued connection can copy an argument only
    // when its type is registered.
    qRegisterMetaType<sorvel::FileLocation>();
    changeReload_.setSingleShot(true);
    connect(&changeReload_, &QTimer::timeout, this, &PaneModel::reloadAfterChange);
    connect(&ServerLosses::shared(), &ServerLosses::lost, this,
            [this](const QUuid& serverID, const std::exception_ptr& error) {
                // Every pane hears of every lost server; one that shows a local folder or another
                // server stays as it is.
                if (location_.serverID() == serverID) {
                    showConnectionLoss(error);
                }
            });
    // Connected again, by whichever command: a folder shown as lost is listed again where it was.
    connect(&ServerLosses::shared(), &ServerLosses::connected, this, [this](const QUuid& serverID) {
        if (location_.serverID() == serverID && loadProblem_ && loadProblem_->issue.isConnectionLoss()) {
            reload(true);
        }
    });
}

void PaneModel::setShown(bool shown)
{
    if (shown == shown_) {
        return;
    }
    // Set before the reload below, since a pane that is not shown does not list.
    shown_ = shown;
    if (!shown) {
        stopWatching();
        // A reload still waiting for its gap would list a folder nobody sees.
        changeReload_.stop();
        // Unwatched meanwhile, the folder may change unseen.
        listWhenShown_ = true;
        return;
    }
    // The flag is cleared as it is read, so hiding and showing the pane again leads to one
    // listing, and a first setShown(true) on a new pane to none.
    if (std::exchange(listWhenShown_, false)) {
        reload(true);
    }
}

PaneModel::~PaneModel()
{
    // Work under way is told to stop before the state goes. An action that has already ended may
    // be gone, hence the lock on its weak pointer.
    if (loadStop_) {
        loadStop_->request_stop();
    }
    for (const auto& open : openLoads_) {
        if (auto action = open.lock()) {
            action->cancel();
        }
    }
    stopWatching();
    // The lists that refer to entries go first, then the listings that hold those entries: items_
    // before allItems_, children_ before rawChildren_.
    invalidateVisible();
    items_.reset();
    itemChanges_ = {};
    children_.clear();
    childChanges_.clear();
    releaseListing(std::move(allItems_));
    releaseAll(rawChildren_);
}

const ItemView* PaneModel::children(const FileLocation& folder) const
{
    auto found = children_.find(folder);
    return found == children_.end() ? nullptr : found->second.get();
}

ItemList PaneModel::childrenListing(const FileLocation& folder) const
{
    auto found = children_.find(folder);
    return found == children_.end() ? nullptr : found->second;
}

// The pointer leads into childChanges_ and dies with its entry, for instance when navigate clears
// the map.
const ItemChanges* PaneModel::childChanges(const FileLocation& folder) const
{
    auto found = childChanges_.find(folder);
    return found == childChanges_.end() ? nullptr : &found->second;
}

void PaneModel::setSelection(LocationSet selection)
{
    setSelection(std::move(selection), nullptr);
}

// Emits even for an equal set; the check for that is in setSelection. `selection` must not be
// null, as selection() dereferences it unchecked. A null `selected` is fine: selectedItems() looks
// the items up when asked.
void PaneModel::replaceSelection(std::shared_ptr<const LocationSet> selection, ItemList selected)
{
    auto previous = std::exchange(selection_, std::move(selection));
    selected_ = std::move(selected);
    // A selection of a whole large folder is freed off the UI thread, as its listing is.
    if (previous.use_count() == 1 && previous->size() > 2000) {
        // A use count of 1 means that this was the last holder, so letting go would free the set
        // here. A set that something else still holds, such as a pending selection, is merely let
        // go.
        releaseOffMainThread(std::move(previous));
    }
    emit selectionChanged();
}

void PaneModel::setSelection(LocationSet selection, ItemList selected)
{
    // An equal selection emits nothing and keeps the items already found for it, which also ends a
    // loop of a view writing back what it was just told.
    if (selection == *selection_) {
        return;
    }
    replaceSelection(std::make_shared<const LocationSet>(std::move(selection)), std::move(selected));
}

void PaneModel::selectAll()
{
    struct All {
        LocationSet locations;
        // The visible entries among them: with unfolded folders, a walk of the visible rows.
        ItemList items;
    };
    // Captures nothing and reads only the lists it is given, so the same function serves the
    // direct path and the background one.
    auto gather = [](const ItemList& items, const ItemList& visible) {
        All all;
        all.locations.reserve(items->size());
        for (const auto& item : *items) {
            all.locations.insert(item.location);
        }
        // Without unfolded folders the visible items are the folder's own: all of them are selected,
        // and the selected items need no walk to be found.
        all.items = visible == items ? items : itemsAmong(visible, all.locations);
        // And the status bar's total, summed here too.
        all.items->totalSize();
        return all;
    };
    // Lands only on the items and the selection it was asked for: a new listing, filter or click since
    // then stands.
    auto land = [this, items = items_, visible = visibleListing(), before = selection_](All all) {
        if (items_ != items || selection_ != before) {
            return;
        }
        // When only the visible rows changed meanwhile, say by an unfolded folder, the locations
        // still hold but the gathered items may not: null has them looked up afresh.
        setSelection(std::move(all.locations), visibleListing() == visible ? std::move(all.items) : nullptr);
    };
    if (items_->size() <= backgroundSortThreshold) {
        land(gather(items_, visibleListing()));
        return;
    }
    // Hashing the locations of a large folder would hold the UI thread for a noticeable time.
    runOffMainThread(
        this, {}, [items = items_, visible = visibleListing(), gather] { return gather(items, visible); },
        [land](Outcome<All> outcome) {
            // A gathering that failed or was cancelled leaves the selection as it was.
            if (outcome.succeeded()) {
                land(std::move(outcome.value()));
            }
        });
}

const ItemList& PaneModel::selectedItems() const
{
    // Null means not looked up yet. A lookup that finds nothing gives an empty list, not null, so
    // it is not repeated.
    if (!selected_) {
        selected_ = visibleOf(*selection_);
    }
    return selected_;
}

ItemList PaneModel::visibleOf(const LocationSet& locations) const
{
    return itemsAmong(visibleListing(), locations);
}

// Picks the entries of `listing` whose location is in `locations`, in the listing's order
// whichever way they are found. It touches no member, which is what lets selectAll run it off the
// UI thread.
ItemList PaneModel::itemsAmong(const ItemList& listing, const LocationSet& locations)
{
    const auto& visible = *listing;
    std::vector<const FileItem*> entries;
    std::vector<std::uint8_t> marks;
    // Entries and marks are parallel: the mark at a position belongs to the entry at the same
    // position, so both grow together.
    auto take = [&](std::size_t position) {
        entries.push_back(visible.entries()[position]);
        marks.push_back(visible.marks(position));
    };
    // Of 1000 visible items, 124 locations (992 < 1000) go through the index, while 125 (1000)
    // lead to the full walk below, as does a listing without an index.
    if (!locations.empty() && locations.size() * 8 < visible.size() && visible.hasIndex()) {
        // A few among many: looked up in the listing's index rather than hashing every entry.
        std::vector<std::size_t> positions;
        positions.reserve(locations.size());
        for (const auto& location : locations) {
            if (auto position = visible.position(location)) {
                positions.push_back(*position);
            }
        }
        // The set yields its locations in no particular order; sorted positions bring back the
        // visible order.
        std::sort(positions.begin(), positions.end());
        for (auto position : positions) {
            take(position);
        }
    } else if (!locations.empty()) {
        entries.reserve(std::min(locations.size(), visible.size()));
        marks.reserve(entries.capacity());
        for (std::size_t position = 0; position < visible.size(); ++position) {
            if (locations.contains(visible[position].location)) {
                take(position);
            }
        }
    }
    // The new view holds bare pointers to entries, so it is given the owners of the listing they
    // came from.
    return std::make_shared<const ItemView>(listing->owners(), std::move(entries), std::move(marks));
}

void PaneModel::setSort(const SortDescriptor& sort)
{
    if (sort == sort_) {
        return;
    }
    sort_ = sort;
    emit sortChanged();
    applyFilterAndSort();
    persist();
}

void PaneModel::setShowHidden(bool showHidden)
{
    if (showHidden == showHidden_) {
        return;
    }
    showHidden_ = showHidden;
    emit showHiddenChanged();
    // Filtering again would not do: allItems_ holds hidden entries only when it was listed with
    // them.
    reload(true);
    persist();
}

void PaneModel::setViewMode(ViewMode mode)
{
    if (mode == viewMode_) {
        return;
    }
    viewMode_ = mode;
    // Without unfolded folders both views show the folder's own items: what is visible and selected
    // stays as it was, and a large selection need not be looked up again.
    if (!expanded_.empty()) {
        invalidateVisible();
    }
    emit viewModeChanged();
    persist();
}

// Neither the text nor the tag filter is part of the snapshot, so nothing is persisted here.
void PaneModel::setFilterText(const QString& text)
{
    if (text == filterText_) {
        return;
    }
    filterText_ = text;
    emit filterTextChanged();
    applyFilterAndSort();
}

void PaneModel::setTagFilter(const std::optional<std::string>& tag)
{
    if (tag == tagFilter_) {
        return;
    }
    tagFilter_ = tag;
    emit tagFilterChanged();
    applyFilterAndSort();
}

void PaneModel::setColumnWidths(const std::map<std::string, double>& widths)
{
    bool changed = widths != columnWidths_;
    columnWidths_ = widths;
    if (changed) {
        emit columnsChanged();
    }
    persist();
}

void PaneModel::setHiddenColumns(const std::vector<std::string>& columns)
{
    bool changed = columns != hiddenColumns_;
    hiddenColumns_ = columns;
    if (changed) {
        emit columnsChanged();
    }
    persist();
}

void PaneModel::setIsLoading(bool loading)
{
    if (loading == isLoading_) {
        return;
    }
    isLoading_ = loading;
    emit isLoadingChanged();
}

void PaneModel::setLoadProblem(std::optional<ExplainedIssue> problem)
{
    if (problem == loadProblem_) {
        return;
    }
    loadProblem_ = std::move(problem);
    emit loadProblemChanged();
}

void PaneModel::setSpaceInfo(std::optional<SpaceInfo> info)
{
    if (info == spaceInfo_) {
        return;
    }
    spaceInfo_ = info;
    emit spaceInfoChanged();
}

PaneSnapshot PaneModel::snapshot() const
{
    // The values are positional and must follow the member order of PaneSnapshot. Selection,
    // filters, history and unfolded folders are not kept.
    return PaneSnapshot{location_, sort_, viewMode_, showHidden_, columnWidths_, hiddenColumns_};
}

void PaneModel::persist()
{
    if (!persists_) {
        return;
    }
    auto& store = AppStateStore::shared();
    // The negative test comes first because the cast would turn -1 into a huge index. A pane
    // without an entry in the state writes nothing.
    if (index_ < 0 || static_cast<std::size_t>(index_) >= store.state().panes.size()) {
        return;
    }
    store.update([&](AppState& state) { state.panes[static_cast<std::size_t>(index_)] = snapshot(); });
}

bool PaneModel::canGoUp() const
{
    // Mirrors goUp: the applications view has a way up, to the local root, whatever its parent is.
    return location_.isApplications() || location_.parent().has_value();
}

QString PaneModel::title() const
{
    switch (location_.kind()) {
    case FileLocation::Kind::applications:
        return L("Applications");
    case FileLocation::Kind::remote:
        if (location_.path() == "/") {
            // A server's root has no name of its own, so the server's is shown, or "/" when the
            // store no longer knows the server.
            auto server = AppStateStore::shared().server(*location_.serverID());
            return QString::fromStdString(DisplayText::visibleName(server ? server->name : "/"));
        }
        return QString::fromStdString(DisplayText::visibleName(RemotePath::lastComponent(location_.path())));
    case FileLocation::Kind::local:
        break;
    }
    return QString::fromStdString(DisplayText::visibleName(location_.name()));
}

void PaneModel::select(const LocationSet& locations)
{
    select(std::make_shared<const LocationSet>(locations));
}

void PaneModel::select(std::shared_ptr<const LocationSet> locations)
{
    auto found = visibleOf(*locations);
    // A set holds no duplicates, so equal counts mean that everything wanted is visible. With 3
    // wanted and 2 visible, the current selection stays and all 3 wait for the next listing. An
    // empty set matches at once and clears the selection.
    if (found->size() == locations->size()) {
        adoptSelection(std::move(locations), std::move(found));
        return;
    }
    pendingSelection_ = std::move(locations);
}

void PaneModel::selectAfterReload(std::shared_ptr<const LocationSet> locations)
{
    pendingSelection_ = std::move(locations);
    reload(true);
}

void PaneModel::clearListing()
{
    // Selection and items go before the listing they were drawn from. The unfolded folders are
    // left to navigate, which announces the change once those are gone too.
    setSelection({});
    invalidateVisible();
    setItems(emptyItems());
    assignListing(allItems_, app::emptyListing());
    // A sort of the previous folder that is still running must not land here, nor what waited for it.
    ++sortTicket_;
    afterSort_.clear();
}

void PaneModel::navigate(const FileLocation& to, bool recordHistory, const std::optional<FileLocation>& select,
                         const LocationSet& selecting)
{
    LocationSet toSelect = selecting;
    if (select) {
        toSelect.insert(*select);
    }
    // Already there with items shown, only the selection is applied. An empty listing, as a
    // failure leaves, goes on to a full navigation.
    if (to == location_ && !allItems_->empty()) {
        if (!toSelect.empty()) {
            this->select(toSelect);
        }
        return;
    }
    Log::info(LogCategory::navigation, "Navigate",
              LogParams{{"pane", std::to_string(index_)},
                        {"from", location_.path()},
                        {"to", to.path()},
                        {"remote", to.isRemote() ? "true" : "false"}});
    if (recordHistory) {
        backStack_.push_back(location_);
        // With 200 entries kept, the 201st pushes out the oldest.
        if (backStack_.size() > historyLimit) {
            backStack_.erase(backStack_.begin());
        }
        forwardStack_.clear();
        emit historyChanged();
    }
    location_ = to;
    ++navigationSerial_;
    // Set without its reaction: the listing is emptied just below, so there is nothing to re-filter.
    if (!filterText_.isEmpty()) {
        filterText_.clear();
        emit filterTextChanged();
    }
    // Waits for the reload at the end. The cached items shown before that may be out of date and
    // lack some of these.
    pendingSelection_ = toSelect.empty() ? nullptr : std::make_shared<const LocationSet>(toSelect);
    unappliedSelection_.reset();
    clearListing();
    // Remembered before the set is emptied, so that expandedChanged is emitted only when something
    // was unfolded.
    bool hadUnfolded = !expanded_.empty();
    expanded_.clear();
    children_.clear();
    childChanges_.clear();
    releaseAll(rawChildren_);
    if (hadUnfolded) {
        emit expandedChanged();
    }
    updateChildWatchers();
    emit itemsChanged();
    // A cached listing fills the pane at once, while the reload below fetches the current one.
    if (auto cached = core::DirectoryListingCache::shared().items(to, showHidden_)) {
        assignListing(allItems_, makeListing(std::move(*cached)));
        applyFilterAndSort([this, serial = navigationSerial_, toSelect] {
            // A large listing is sorted off the UI thread, and by the time it lands the user may
            // have moved on; the serial then differs and the selection is left alone.
            if (serial == navigationSerial_ && !toSelect.empty()) {
                setSelection(visibleAmong(toSelect));
            }
        });
    }
    emit locationChanged();
    persist();
    reload(true);
}

void PaneModel::goBack()
{
    if (backStack_.empty()) {
        return;
    }
    // A copy, because pop_back destroys the entry and navigate still reads the target afterwards.
    FileLocation target = backStack_.back();
    backStack_.pop_back();
    forwardStack_.push_back(location_);
    emit historyChanged();
    Log::info(LogCategory::navigation, "Go back", LogParams{{"pane", std::to_string(index_)}, {"to", target.path()}});
    std::optional<FileLocation> left;
    // Back from a folder to its parent selects the folder just left: from /a/b to /a, /a/b is
    // selected. Between unrelated folders nothing is.
    if (location_.parent() == target) {
        left = location_;
    }
    // History is not recorded, as both stacks were moved above; recording would also clear the
    // forward stack just added to.
    navigate(target, false, left);
}

void PaneModel::goForward()
{
    if (forwardStack_.empty()) {
        return;
    }
    FileLocation target = forwardStack_.back();
    forwardStack_.pop_back();
    // Back moved this entry off the back stack, so putting one back cannot pass the limit.
    backStack_.push_back(location_);
    emit historyChanged();
    Log::info(LogCategory::navigation, "Go forward",
              LogParams{{"pane", std::to_string(index_)}, {"to", target.path()}});
    navigate(target, false);
}

void PaneModel::goUp()
{
    if (location_.isApplications()) {
        navigate(FileLocation::local("/"), true);
        return;
    }
    auto parent = location_.parent();
    if (!parent) {
        return;
    }
    // The folder being left is selected in its parent. The optional parameter takes a copy of
    // location_, so it survives navigate assigning the new one.
    navigate(*parent, true, location_);
}

} // namespace sorvel::app
