// The observable state of one browser pane: the folder it shows and its listing, filtered and sorted,
// the selection, the history, the unfolded folders of the list and the watchers that keep it current.
// Views read it and call its commands; it tells them what changed through its signals.
//
//     PaneModel pane(0, AppStateStore::shared().state().panes[0]);
//     connect(&pane, &PaneModel::itemsChanged, view, &View::reloadRows);
//     pane.reload(true);                       // lists the folder off the UI thread
//     pane.navigate(FileLocation::local("/tmp"));
//     for (const auto& item : pane.visibleItems()) { ... }
//
// Everything here belongs to the main thread. Listing, sorting large listings, looking for a vanished
// folder's nearest parent and explaining a failure run off it; their results come back queued and are
// dropped when a newer request made them stale.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <QObject>
#include <QString>
#include <QTimer>

#include "Sorvel/Explanations/ExplainedIssue.h"
#include "Sorvel/Panes/FolderSetWatcher.h"
#include "Sorvel/Panes/ItemChanges.h"
#include "Sorvel/Panes/ListingQueue.h"
#include "Sorvel/Panes/PaneFilter.h"
#include "Sorvel/Panes/ProviderResolution.h"
#include "Sorvel/State/AppState.h"
#include "SorvelBase/Model/FileItem.h"
#include "SorvelBase/Model/FileLocation.h"
#include "SorvelBase/Model/SortDescriptor.h"
#include "SorvelBase/Providers/SpaceInfo.h"

namespace sorvel {
class ActionToken;
}
namespace sorvel::core {
class DirectoryWatcher;
}

namespace sorvel::app {

using LocationSet = std::unordered_set<FileLocation>;

class PaneModel : public QObject {
    Q_OBJECT

public:
    // What one deep unfold may still open; every unfold it causes draws on the same object.
    class UnfoldBudget {
    public:
        explicit UnfoldBudget(int left) : left(left) {}
        int left;
    };
    using Budget = std::shared_ptr<UnfoldBudget>;

    static constexpr std::size_t historyLimit = 200;
    // The budget the list view gives an unfold with Alt held, and the figure the limit's log line names.
    static constexpr int deepUnfoldBudget = 500;
    // Listings the pane starts besides its own (unfolded folders) run at most this many at a time.
    static constexpr std::size_t maxConcurrentListings = 8;
    // Entries above which filtering and sorting leave the UI thread.
    static constexpr std::size_t backgroundSortThreshold = 3000;
    static constexpr double watchLatency = 0.15;
    // A listing that changes start goes this long (or as long as the last listing took, when longer)
    // after the last listing ended: a folder that another program keeps writing to is listed a few
    // times a second, not after every report of its watcher.
    static constexpr std::chrono::milliseconds changeReloadGap{300};

    // `index` is the pane's place in its tab (0 left, 1 right) and its entry in AppState::panes. The new
    // model lists nothing: its owner sets `persists` and calls reload(true).
    PaneModel(int index, const PaneSnapshot& snapshot, QObject* parent = nullptr);
    ~PaneModel() override;
    PaneModel(const PaneModel&) = delete;
    PaneModel& operator=(const PaneModel&) = delete;

    // The provider that serves a location (ProviderResolution.h); blocks while a server connects.
    static std::shared_ptr<FileProvider> resolveProvider(const FileLocation& location)
    {
        return ProviderResolution::resolveProvider(location);
    }

    int index() const { return index_; }
    const FileLocation& location() const { return location_; }
    // The listing of `location` as the provider returned it (hidden entries only with showHidden).
    const std::vector<FileItem>& allItems() const { return *allItems_; }
    // allItems after the search text, the tag filter and the sort; the folder's own entries only. It
    // refers to the entries of allItems rather than copying them.
    const ItemView& items() const { return *items_; }
    // What the last change of items() changed, as ranges from the list it replaced; views apply it
    // rather than comparing the lists themselves.
    const ItemChanges& itemChanges() const { return itemChanges_; }
    // What the list shows, in its order: in list mode every unfolded folder's children follow their
    // folder, depth first; in thumbnail mode just `items`. Commands act on the selected ones of these.
    // Like the other lists here, valid until the model next changes.
    const ItemView& visibleItems() const;
    const LocationSet& selection() const { return *selection_; }
    void setSelection(LocationSet selection);
    // The visible items that are selected, in their order; made once per change of either.
    const ItemList& selectedItems() const;
    // Selects every item of the folder's own (the children of unfolded folders stay as they are).
    void selectAll();

    bool isLoading() const { return isLoading_; }
    // The error of the last failed listing; cleared when the next one starts.
    const std::exception_ptr& loadError() const { return loadError_; }
    // The explained problem the pane shows instead of a listing that failed.
    const std::optional<ExplainedIssue>& loadProblem() const { return loadProblem_; }
    // Oldest first; the last entry is the next Back (Forward) target.
    const std::vector<FileLocation>& backStack() const { return backStack_; }
    const std::vector<FileLocation>& forwardStack() const { return forwardStack_; }
    // The volume or server of `location`; the previous folder's value until the new one's arrives.
    const std::optional<SpaceInfo>& spaceInfo() const { return spaceInfo_; }
    // Counts applied listings of `location`.
    std::uint64_t generation() const { return generation_; }

    // The folders unfolded in the list.
    const LocationSet& expanded() const { return expanded_; }
    // The sorted children of an unfolded folder; null until its listing has arrived.
    const ItemView* children(const FileLocation& folder) const;
    // The shared lists behind items() and children(folder), for a view that keeps what it shows until
    // it has told its own view what changed. The children's is null until they have arrived.
    const ItemList& itemsListing() const { return items_; }
    // The same for visibleItems().
    const ItemList& visibleListing() const;
    ItemList childrenListing(const FileLocation& folder) const;
    // What the last change of an unfolded folder's children changed; null before they first arrive.
    const ItemChanges* childChanges(const FileLocation& folder) const;

    const SortDescriptor& sort() const { return sort_; }
    void setSort(const SortDescriptor& sort);
    bool showHidden() const { return showHidden_; }
    void setShowHidden(bool showHidden);
    ViewMode viewMode() const { return viewMode_; }
    void setViewMode(ViewMode mode);
    // The toolbar search field's text for this pane.
    const QString& filterText() const { return filterText_; }
    void setFilterText(const QString& text);
    // The Finder tag whose items alone are shown.
    const std::optional<std::string>& tagFilter() const { return tagFilter_; }
    void setTagFilter(const std::optional<std::string>& tag);
    const std::map<std::string, double>& columnWidths() const { return columnWidths_; }
    // Persists on every write, also of an equal value.
    void setColumnWidths(const std::map<std::string, double>& widths);
    const std::vector<std::string>& hiddenColumns() const { return hiddenColumns_; }
    void setHiddenColumns(const std::vector<std::string>& columns);
    // Whether the pane writes its snapshot into the application state.
    bool persists() const { return persists_; }
    void setPersists(bool persists) { persists_ = persists; }
    // Whether a window shows the pane. A pane that is not shown neither watches nor lists: what would
    // list it waits, and it lists once when it is shown again.
    bool isShown() const { return shown_; }
    void setShown(bool shown);

    PaneSnapshot snapshot() const;
    bool canGoUp() const;
    // The shown folder's name for window and tab titles.
    QString title() const;

    // Shows another folder. User commands record history; Back, Forward and the vanished-folder walk
    // do not. The locations to select (`select` and `selecting`) are selected once they are listed.
    void navigate(const FileLocation& to, bool recordHistory = true,
                  const std::optional<FileLocation>& select = std::nullopt, const LocationSet& selecting = {});
    void goBack();
    void goForward();
    void goUp();
    // Selects the locations at once when all of them are visible, else after the next listing. The
    // shared form keeps the set it is given (a large copy's items) without copying it.
    void select(const LocationSet& locations);
    void select(std::shared_ptr<const LocationSet> locations);
    // Lists the folder afresh and then selects those of `locations` it shows: no walk of the listing
    // now, for a large set of items that the folder has just gained.
    void selectAfterReload(std::shared_ptr<const LocationSet> locations);

    // Lists the shown folder afresh, cancelling a listing that runs; only the newest applies.
    void reload(bool preserveSelection);
    // The shown folder's server connection ended by itself with `error`: the pane shows it as a failed
    // listing, at once and without a request; a listing that runs meets the loss itself. Once the server
    // is connected again, the folder is listed again.
    void showConnectionLoss(const std::exception_ptr& error);
    // What the folder watchers call: reloads once after the listing that runs, and never sooner than
    // changeReloadGap after the last one ended.
    void reloadAfterChange();
    // A change the shown folder's watcher reported: reloads, or walks up from a vanished folder.
    void handleFSEvents(const std::set<std::string>& changed, bool rescan);
    // Recomputes `items` and `children`; a large listing is done off the UI thread.
    void applyFilterAndSort();

    // Unfolds a folder of the list. With a budget it also unfolds its subfolders, and theirs, until
    // the budget is spent.
    void expand(const FileLocation& folder, Budget deep = nullptr);
    // Folds a folder and every unfolded folder inside it, and unselects what it held.
    void collapse(const FileLocation& folder);
    // Listings of unfolded folders that run or wait for their turn.
    std::size_t pendingListings() const { return listings_.running() + listings_.waiting(); }

    // Stops every watcher until the next applied listing.
    void stopWatching();
    // The folders watched now: the shown folder's (the XDG applications folders for the applications
    // view; none for a server), then the unfolded local folders.
    std::vector<std::string> watchedPaths() const;

signals:
    // `location` changed: once per navigation.
    void locationChanged();
    // `items` or the children of unfolded folders were recomputed, or a navigation began; itemChanges()
    // says how.
    void itemsChanged();
    void selectionChanged();
    // An unfolded folder's children were set; childChanges(folder) says how.
    void childrenChanged(const sorvel::FileLocation& folder);
    void expandedChanged();
    void isLoadingChanged();
    void loadProblemChanged();
    void historyChanged();
    void spaceInfoChanged();
    void generationChanged();
    void sortChanged();
    void showHiddenChanged();
    void viewModeChanged();
    void filterTextChanged();
    void tagFilterChanged();
    void columnsChanged();

private:
    struct LoadRequest;
    struct Fetched;

    void persist();
    // `selected`, when given, is what selectedItems() is for `selection`.
    void setSelection(LocationSet selection, ItemList selected);
    void replaceSelection(std::shared_ptr<const LocationSet> selection, ItemList selected);
    void clearListing();
    void setIsLoading(bool loading);
    void setLoadProblem(std::optional<ExplainedIssue> problem);
    void setSpaceInfo(std::optional<SpaceInfo> info);

    // Listing.
    void listingArrived(const std::shared_ptr<LoadRequest>& request, Outcome<Fetched> outcome);
    void listingFailed(const std::shared_ptr<LoadRequest>& request, const std::exception_ptr& error);
    // What a failed listing of the shown folder leaves: no items, and the explained problem.
    // `wasShown`: the folder was listed and shown when the failure came.
    void showFailure(const std::exception_ptr& error, bool wasShown = false);
    void listingApplied(const std::shared_ptr<LoadRequest>& request, const std::shared_ptr<FileProvider>& provider);
    void refreshAfterLoad(const std::shared_ptr<LoadRequest>& request, const std::shared_ptr<FileProvider>& provider);
    void refreshFinished(const std::shared_ptr<LoadRequest>& request,
                         const std::unordered_map<FileLocation, Listing>& refreshed,
                         const std::optional<SpaceInfo>& space);
    void finishLoad();
    bool isCurrent(const LoadRequest& request) const;
    void explainLoadFailure(const std::exception_ptr& error, const FileLocation& location, bool wasShown);

    // Filter and sort: `then` runs once `items` reflect the current listing and filters.
    void applyFilterAndSort(std::function<void()> then);
    void landSort(PaneFilter::Output output);
    void sortChildren(const FileLocation& folder, std::function<void()> then);
    void invalidateVisible();
    // Sets `items`, with the ranges from the list it replaces when they were worked out already.
    void setItems(ItemList items, ItemChanges changes = {});
    void setChildren(const FileLocation& folder, ItemList sorted, ItemChanges changes = {});
    void forgetChildren(const FileLocation& folder);
    template <typename F> void forEachVisible(F&& visit) const;
    template <typename F> void forEachVisibleIn(const ItemView& list, F& visit) const;
    LocationSet visibleAmong(const LocationSet& wanted) const;
    // The visible items among `locations`, in the visible order; any thread for a listing's.
    ItemList visibleOf(const LocationSet& locations) const;
    static ItemList itemsAmong(const ItemList& listing, const LocationSet& locations);
    // Selects those of `wanted` that are visible.
    void restoreSelection(std::shared_ptr<const LocationSet> wanted);
    // Selects what a walk for `wanted` found (`visible`: their locations, when made already).
    void applyRestored(const std::shared_ptr<const LocationSet>& wanted, ItemList found,
                       std::shared_ptr<const LocationSet> visible);
    static std::shared_ptr<const LocationSet> locationsOf(const ItemView& items);
    // Makes `wanted`, all of it visible (its items `found`), the selection as it is.
    void adoptSelection(std::shared_ptr<const LocationSet> wanted, ItemList found);

    // Unfolding.
    void childrenArrived(const FileLocation& folder, Listing listing, const Budget& budget);
    void unfoldSubfolders(const Listing& listing, const Budget& budget);
    bool passesResultTest(const FileLocation& folder, const FileLocation& location, bool hidden) const;

    // Watching.
    void startWatching();
    void updateChildWatchers();
    std::unique_ptr<core::DirectoryWatcher> makeWatcher(const std::string& path);
    void walkUpFromVanished(const FileLocation& shown);

    const int index_;
    FileLocation location_;
    Listing allItems_ = app::emptyListing();
    ItemList items_ = app::emptyItems();
    ItemChanges itemChanges_;
    mutable ItemList visible_;
    std::shared_ptr<const LocationSet> selection_ = std::make_shared<const LocationSet>();
    mutable ItemList selected_;
    bool isLoading_ = false;
    std::exception_ptr loadError_;
    std::optional<ExplainedIssue> loadProblem_;
    std::vector<FileLocation> backStack_;
    std::vector<FileLocation> forwardStack_;
    std::optional<SpaceInfo> spaceInfo_;
    std::uint64_t generation_ = 0;
    LocationSet expanded_;
    std::unordered_map<FileLocation, ItemList> children_;
    std::unordered_map<FileLocation, ItemChanges> childChanges_;
    std::unordered_map<FileLocation, Listing> rawChildren_;
    SortDescriptor sort_;
    bool showHidden_ = false;
    ViewMode viewMode_ = ViewMode::list;
    QString filterText_;
    std::optional<std::string> tagFilter_;
    std::map<std::string, double> columnWidths_;
    std::vector<std::string> hiddenColumns_;
    bool persists_ = true;

    bool shown_ = true;
    bool listWhenShown_ = false;
    // When the last listing started and ended, for the gap before a listing that changes start.
    std::chrono::steady_clock::time_point listingStarted_;
    std::optional<std::chrono::steady_clock::time_point> lastListed_;
    std::chrono::steady_clock::duration lastListingTook_{};
    QTimer changeReload_;

    std::shared_ptr<std::stop_source> loadStop_;
    // The logged actions of listings still under way; a pane that goes ends them as cancelled.
    std::vector<std::weak_ptr<ActionToken>> openLoads_;
    std::shared_ptr<const LocationSet> pendingSelection_;
    std::uint64_t loadToken_ = 0;
    bool loadRunning_ = false;
    bool reloadQueued_ = false;
    // The selection a superseded listing was to restore; the listing that replaces it restores it.
    std::shared_ptr<const LocationSet> unappliedSelection_;

    std::uint64_t sortTicket_ = 0;
    std::vector<std::function<void()>> afterSort_;
    std::uint64_t navigationSerial_ = 0;

    std::vector<std::unique_ptr<core::DirectoryWatcher>> watchers_;
    std::optional<std::vector<std::string>> currentWatchPaths_;
    // One watcher for every unfolded local folder.
    std::unique_ptr<FolderSetWatcher> unfoldedWatcher_;

    ListingQueue listings_;
};

} // namespace sorvel::app

Q_DECLARE_METATYPE(sorvel::FileLocation)
