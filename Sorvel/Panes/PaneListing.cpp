// The pane's listing: token-guarded listing requests (only the newest applies), coalesced reloads of
// the folder watchers, the re-listing of unfolded folders after each reload, filter and sort with the
// large cases off the UI thread, the visible order, and the explanation of a failed listing.
#include "Sorvel/Panes/PaneModel.h"

#include <algorithm>

#include "Sorvel/Explanations/ExplanationQueue.h"
#include "Sorvel/State/AppStateStore.h"
#include "SorvelBase/Errors/IsCancellation.h"
#include "SorvelBase/Model/Coding/UuidText.h"
#include "SorvelCore/Explainer/ErrorExplainer.h"
#include "SorvelCore/Local/DirectoryListingCache.h"
#include "SorvelLog/Logger/ActionToken.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelLog/Logger/SorvelLogger.h"

namespace sorvel::app {

// One call of reload(preserveSelection:), with what it captured when it started.
struct PaneModel::LoadRequest {
    // Drawn from `loadToken_` when the request starts; the two differ as soon as a later reload
    // begins.
    std::uint64_t token = 0;
    FileLocation folder;
    bool hidden = false;
    // Shared with the model's selection it was taken from: a large one is not copied per listing.
    std::shared_ptr<const LocationSet> keep = std::make_shared<const LocationSet>();
    // The unfolded folders at the start. A folder unfolded afterwards is not listed again by this
    // request.
    LocationSet unfolded;
    // Shared with the model as `loadStop_`, through which the next reload stops this request's
    // jobs.
    std::shared_ptr<std::stop_source> stop;
    std::shared_ptr<ActionToken> action;

    bool cancelled() const { return stop->stop_requested(); }
};

// What the listing job hands back. The provider comes along so that the space query and the child
// listings use it without resolving it again.
struct PaneModel::Fetched {
    std::shared_ptr<FileProvider> provider;
    std::vector<FileItem> entries;
};

// Each reload raises `loadToken_`, so at most one request passes. It is asked again after every
// asynchronous step, because a reload may have started in between.
bool PaneModel::isCurrent(const LoadRequest& request) const
{
    return request.token == loadToken_;
}

// Starts a listing of the current folder and supersedes the one under way. While the pane is not
// shown it only leaves a note in `listWhenShown_`. The result travels through listingArrived, the
// sort, listingApplied and refreshAfterLoad, each of which drops out if a newer request has begun.
void PaneModel::reload(bool preserveSelection)
{
    if (!shown_) {
        listWhenShown_ = true;
        return;
    }
    // A delayed reload still waiting is pointless now, since this listing picks up the change it
    // was meant for. The same goes for `reloadQueued_` below.
    changeReload_.stop();
    listingStarted_ = std::chrono::steady_clock::now();
    if (loadStop_) {
        loadStop_->request_stop();
    }
    auto request = std::make_shared<LoadRequest>();
    request->token = ++loadToken_;
    reloadQueued_ = false;
    loadRunning_ = true;
    request->folder = location_;
    request->hidden = showHidden_;
    // An explicitly pending selection wins over the kept one. With neither, `keep` stays the empty
    // set, and restoring it clears the selection.
    if (pendingSelection_) {
        request->keep = pendingSelection_;
    } else if (preserveSelection) {
        // A listing this one supersedes had not yet restored its selection: this one restores it.
        request->keep = unappliedSelection_ ? unappliedSelection_ : selection_;
    }
    unappliedSelection_ = request->keep;
    request->unfolded = expanded_;
    pendingSelection_.reset();
    setIsLoading(true);
    loadError_ = nullptr;
    setLoadProblem(std::nullopt);

    request->stop = std::make_shared<std::stop_source>();
    loadStop_ = request->stop;
    request->action = SorvelLogger::shared().begin("loadDirectory", LogCategory::navigation,
                                                   LogParams{{"pane", std::to_string(index_)},
                                                             {"path", request->folder.path()},
                                                             {"hidden", request->hidden ? "true" : "false"}});
    // The list holds weak references; the expired ones are removed here so that it does not grow
    // with every reload.
    std::erase_if(openLoads_, [](const auto& open) { return open.expired(); });
    openLoads_.push_back(request->action);
    runOffMainThread(
        this, request->stop->get_token(),
        [folder = request->folder, hidden = request->hidden]() {
            Fetched fetched;
            fetched.provider = ProviderResolution::resolveProvider(folder);
            fetched.entries = fetched.provider->list(folder, hidden);
            // Stale listings refresh the cache too.
            core::DirectoryListingCache::shared().store(fetched.entries, folder, hidden);
            return fetched;
        },
        [this, request](Outcome<Fetched> outcome) { listingArrived(request, std::move(outcome)); });
}

// Reloads for a change in the folder, but never on top of a running listing and not too soon after
// the last. The wait is the longer of `changeReloadGap` and the time the last listing took,
// counted from its end. If the gap were 1 s and the listing took 3 s, a change 2 s after the end
// would wait 1 s more. Slow folders are thus listed less often.
void PaneModel::reloadAfterChange()
{
    if (!shown_) {
        listWhenShown_ = true;
        return;
    }
    if (loadRunning_) {
        reloadQueued_ = true;
        return;
    }
    if (lastListed_) {
        using namespace std::chrono;
        const auto due = *lastListed_ + std::max<steady_clock::duration>(changeReloadGap, lastListingTook_);
        if (const auto now = steady_clock::now(); now < due) {
            // Further changes during the wait are covered by the timer already running; restarting
            // it would gain nothing, as `due` stays the same.
            if (!changeReload_.isActive()) {
                // Rounded up, so that a remaining 1.2 ms waits 2 ms and the timer is not set to
                // end before `due`.
                changeReload_.start(ceil<milliseconds>(due - now));
            }
            return;
        }
    }
    reload(true);
}

// Ends the current request, whether it succeeded or failed. The measured time runs from reload to
// here, so it includes the sort. The running flag and the times must be set before
// reloadAfterChange is called: with the flag still true it would only queue itself again, and with
// old times it could list again without a pause.
void PaneModel::finishLoad()
{
    loadRunning_ = false;
    const auto now = std::chrono::steady_clock::now();
    lastListingTook_ = now - listingStarted_;
    lastListed_ = now;
    if (reloadQueued_) {
        reloadQueued_ = false;
        reloadAfterChange();
    }
}

// Sorts out the listing job's result. A failure goes to listingFailed; entries of a superseded or
// cancelled request are released without touching `allItems_`; current ones replace it. The
// remaining steps wait in listingApplied until the sort has landed.
void PaneModel::listingArrived(const std::shared_ptr<LoadRequest>& request, Outcome<Fetched> outcome)
{
    if (!outcome.succeeded()) {
        listingFailed(request, outcome.error());
        return;
    }
    auto& fetched = outcome.value();
    if (!isCurrent(*request) || request->cancelled()) {
        request->action->cancel();
        releaseListing(makeListing(std::move(fetched.entries)));
        return;
    }
    // The count is read here because the next line moves the entries away.
    request->action->succeed(LogParams{{"count", std::to_string(fetched.entries.size())}});
    assignListing(allItems_, makeListing(std::move(fetched.entries)));
    auto provider = fetched.provider;
    applyFilterAndSort([this, request, provider] { listingApplied(request, provider); });
}

void PaneModel::listingApplied(const std::shared_ptr<LoadRequest>& request,
                               const std::shared_ptr<FileProvider>& provider)
{
    // Runs when the sorted listing is in `items`; a newer request started meanwhile takes over. Until
    // then the pane is loading: a large folder sorts off the UI thread, and its `items` are still the
    // old (or no) entries meanwhile, which the pane must not show as an empty folder.
    if (!isCurrent(*request) || location_ != request->folder) {
        return;
    }
    setIsLoading(false);
    ++generation_;
    emit generationChanged();
    // Cleared before the restore, not after it: for a large selection restoreSelection sets it
    // again until its background walk has landed.
    unappliedSelection_.reset();
    restoreSelection(request->keep);
    startWatching();
    finishLoad();
    refreshAfterLoad(request, provider);
}

// A superseded request ends silently, as a newer one decides what the pane shows. For the current
// one, a cancellation still empties the pane and ends the load, but is neither explained nor
// reported to the provider side.
void PaneModel::listingFailed(const std::shared_ptr<LoadRequest>& request, const std::exception_ptr& error)
{
    if (!isCurrent(*request)) {
        request->action->cancel();
        return;
    }
    request->action->fail(error);
    showFailure(error);
    if (!isCancellation(error)) {
        // The sidebar and the connection manager learn of a lost connection from the pane too, so all
        // three agree, and Retry connects again.
        ProviderResolution::requestFailed(request->folder, error);
    }
    finishLoad();
}

// Empties the pane and records the error. `wasShown` says that the folder was on display when it
// was lost, which the explanation takes as a fact of its own. The cached listing is removed as
// well, so that the entries of a folder that can no longer be read do not linger there; after a
// cancellation it stays, since that says nothing about the folder.
void PaneModel::showFailure(const std::exception_ptr& error, bool wasShown)
{
    setIsLoading(false);
    loadError_ = error;
    unappliedSelection_.reset();
    assignListing(allItems_, app::emptyListing());
    applyFilterAndSort();
    if (!isCancellation(error)) {
        core::DirectoryListingCache::shared().remove(location_);
        explainLoadFailure(error, location_, wasShown);
    }
}

void PaneModel::showConnectionLoss(const std::exception_ptr& error)
{
    // A running load reports its own outcome, and a problem already on display is not replaced.
    if (loadRunning_ || !error || loadProblem_) {
        return;
    }
    Log::info(LogCategory::navigation, "Connection of the shown folder lost",
              LogParams{{"pane", std::to_string(index_)}, {"path", location_.path()}});
    showFailure(error, true);
}

void PaneModel::refreshAfterLoad(const std::shared_ptr<LoadRequest>& request,
                                 const std::shared_ptr<FileProvider>& provider)
{
    // The space job and the re-listing of the unfolded folders run together; both end in one place.
    struct Join {
        // Counts the callbacks still to come: 1 for the space job plus one per unfolded folder, so
        // three folders make 4. Each must call `oneDone` exactly once, whether it succeeds, fails
        // or is skipped, or refreshFinished would never run or would run too early.
        std::size_t outstanding = 1;
        std::unordered_map<FileLocation, Listing> refreshed;
        std::optional<SpaceInfo> space;
    };
    auto join = std::make_shared<Join>();
    // Raised to the full number before anything starts, because enqueue can call `skipped` at
    // once.
    join->outstanding += request->unfolded.size();
    auto oneDone = [this, request, join] {
        if (--join->outstanding == 0) {
            refreshFinished(request, join->refreshed, join->space);
        }
    };
    runOffMainThread(
        this, request->stop->get_token(),
        [provider, folder = request->folder]() -> std::optional<SpaceInfo> {
            // Free space is an extra: an error here becomes an empty value and does not fail the
            // load.
            try {
                return provider->spaceInfo(folder);
            } catch (...) {
                return std::nullopt;
            }
        },
        [join, oneDone](Outcome<std::optional<SpaceInfo>> outcome) {
            join->space = outcome.succeeded() ? outcome.value() : std::nullopt;
            oneDone();
        });
    for (const auto& folder : request->unfolded) {
        ListingQueue::Request listing;
        listing.folder = folder;
        listing.hidden = request->hidden;
        listing.provider = provider;
        // Folders still waiting in the queue when a newer reload begins are skipped, not listed
        // for nothing.
        listing.wanted = [this, request] { return isCurrent(*request) && !request->cancelled(); };
        listing.token = request->stop->get_token();
        // A folder that fails is left out of `refreshed`; refreshFinished takes its absence as the
        // sign to fold it.
        listing.done = [join, folder, oneDone](Outcome<std::vector<FileItem>> outcome) {
            if (outcome.succeeded()) {
                join->refreshed[folder] = makeListing(std::move(outcome.value()));
            } else {
                ProviderResolution::requestFailed(folder, outcome.error());
            }
            oneDone();
        };
        listing.skipped = oneDone;
        listings_.enqueue(std::move(listing));
    }
}

void PaneModel::refreshFinished(const std::shared_ptr<LoadRequest>& request,
                                const std::unordered_map<FileLocation, Listing>& refreshed,
                                const std::optional<SpaceInfo>& space)
{
    // A value found for the same folder is used even when a newer reload has cancelled this
    // request. An empty one is used only if the request was not cancelled, as the cancellation may
    // be the reason it is empty.
    if (location_ == request->folder && (space || !request->cancelled())) {
        setSpaceInfo(space);
    }
    if (!isCurrent(*request) || request->cancelled()) {
        return;
    }
    if (!request->unfolded.empty()) {
        bool folded = false;
        // The loop goes over the request's own copy, so erasing from `expanded_` inside it is
        // harmless.
        for (const auto& folder : request->unfolded) {
            // Folded by the user while its listing ran: the result is dropped.
            if (!expanded_.contains(folder)) {
                continue;
            }
            if (auto found = refreshed.find(folder); found != refreshed.end()) {
                assignListing(rawChildren_[folder], found->second);
                continue;
            }
            // No listing came back, so the folder is folded and all that is held for it goes: its
            // place in `expanded_`, its sorted children and its raw listing. The raw listing is
            // taken out before the erase so that it passes through releaseListing.
            expanded_.erase(folder);
            forgetChildren(folder);
            releaseListing(std::exchange(rawChildren_[folder], nullptr));
            rawChildren_.erase(folder);
            folded = true;
        }
        if (folded) {
            invalidateVisible();
            emit expandedChanged();
        }
        // Children may have gone, so the selection is matched against the new rows once they are
        // in place. The step reads `selection_` when it runs and thus respects a change made
        // during the sort.
        applyFilterAndSort([this] { restoreSelection(selection_); });
    }
    updateChildWatchers();
}

// Shows a failed listing in two stages: a quick explanation straight away, then the full one from
// the queue when it is ready. For a location on a known server the issue also carries the server's
// id, name and user.
void PaneModel::explainLoadFailure(const std::exception_ptr& error, const FileLocation& location,
                                   bool wasShown)
{
    auto issue = TransferIssue::from(error, TransferIssue::Stage::scanSource, location.path(), std::nullopt,
                                     location.isRemote(), false, 1);
    issue.operation = TransferIssue::Operation::list;
    if (wasShown) {
        issue.facts[IssueFact::folderShown] = "true";
    }
    if (auto serverID = location.serverID()) {
        if (auto server = AppStateStore::shared().server(*serverID)) {
            issue.facts[IssueFact::serverID] = uuidText(*serverID);
            // A server without a name is called by its host.
            issue.facts[IssueFact::serverName] = server->name.empty() ? server->host : server->name;
            if (!server->username.empty()) {
                issue.facts[IssueFact::remoteUser] = server->username;
            }
        }
    }
    auto presentation = core::ExplainPresentation::asking(true);
    setLoadProblem(ExplainedIssue{issue, presentation, core::ErrorExplainer::quickExplanation(issue, presentation),
                                  std::nullopt, false});
    Log::info(LogCategory::navigation, "Folder cannot be opened",
              LogParams{{"path", location.path()}, {"code", issue.technicalCode()}});
    // The full explanation looks at the disk and the process table: the program's explanation queue
    // makes it off the UI thread.
    ExplanationQueue::shared().request(issue, presentation, this,
                                       [this, id = issue.id()](const core::IssueExplanation& explanation) {
                                           // The full explanation may arrive after a reload has
                                           // cleared the problem or another has taken its place;
                                           // it lands only on the issue it was made for.
                                           if (!loadProblem_ || loadProblem_->id() != id) {
                                               return;
                                           }
                                           auto problem = *loadProblem_;
                                           problem.explanation = explanation;
                                           setLoadProblem(std::move(problem));
                                       });
}

// Filter and sort.

void PaneModel::applyFilterAndSort()
{
    applyFilterAndSort(std::function<void()>{});
}

// Rebuilds the shown lists from the raw ones and then runs `then`. Up to `backgroundSortThreshold`
// entries this happens before the call returns; above it, later on the UI thread. Only the newest
// ticket lands: if calls 5 and 6 both sort in the background, the result of 5 is dropped, and the
// steps of both run when 6 lands. Callers must therefore not count on `then` running for exactly
// the state they saw.
void PaneModel::applyFilterAndSort(std::function<void()> then)
{
    if (then) {
        afterSort_.push_back(std::move(then));
    }
    auto ticket = ++sortTicket_;
    // A snapshot for the worker. The listings in it are shared pointers, so no entries are copied,
    // and the model may replace its own meanwhile.
    PaneFilter::Input input{allItems_, {}, filterText_, tagFilter_, sort_, items_, {}};
    input.rawChildren.assign(rawChildren_.begin(), rawChildren_.end());
    input.shownChildren = children_;
    if (input.size() <= backgroundSortThreshold) {
        landSort(PaneFilter::run(input));
        return;
    }
    runOffMainThread(
        this, {}, [input = std::move(input)] { return PaneFilter::run(input); },
        [this, ticket](Outcome<PaneFilter::Output> outcome) {
            // Only the newest request lands; what waited for an older one waits for it.
            if (ticket != sortTicket_) {
                return;
            }
            if (!outcome.succeeded()) {
                Log::error(LogCategory::navigation, "Listing cannot be sorted", std::nullopt, outcome.error());
                // The old items land once more, so that the steps in `afterSort_` still run;
                // listingApplied is one of them, and without it the pane would stay in its loading
                // state.
                landSort(PaneFilter::Output{items_, {}, {}});
                return;
            }
            landSort(std::move(outcome.value()));
        });
}

// Puts a finished sort on display. The cached visible order goes first, and the items and children
// are in place before itemsChanged is emitted and the waiting steps run, since those steps look up
// rows in the new order.
void PaneModel::landSort(PaneFilter::Output output)
{
    invalidateVisible();
    setItems(std::move(output.items), std::move(output.changes));
    for (auto& sorted : output.children) {
        // A folder listed or folded since the work began keeps what it has now.
        auto raw = rawChildren_.find(sorted.folder);
        if (raw != rawChildren_.end() && raw->second == sorted.raw) {
            setChildren(sorted.folder, std::move(sorted.sorted), std::move(sorted.changes));
        }
    }
    emit itemsChanged();
    // Taken out before running, because a step may call applyFilterAndSort and add steps of its
    // own; that would change the vector under the loop.
    auto waiting = std::exchange(afterSort_, {});
    for (auto& step : waiting) {
        step();
    }
}

// Sorts the children of one folder without redoing the rest of the pane. `rawChildren_` must
// already hold the folder, or `at` throws. A small listing lands at once and `then` follows. A
// large one lands later, and `then` runs only if the folder still has the same raw listing and the
// sort order has not changed; otherwise the result is dropped without a call.
void PaneModel::sortChildren(const FileLocation& folder, std::function<void()> then)
{
    auto raw = rawChildren_.at(folder);
    auto land = [this, folder, raw, sort = sort_](ItemChanges changes) {
        auto current = rawChildren_.find(folder);
        if (current == rawChildren_.end() || current->second != raw || sort_ != sort) {
            return false;
        }
        // Copied out on its own line: the call below moves `changes`, and the order in which
        // arguments are evaluated is not fixed.
        ItemList sorted = changes.after;
        setChildren(folder, std::move(sorted), std::move(changes));
        invalidateVisible();
        return true;
    };
    ItemList shown = childrenListing(folder);
    if (raw->size() <= backgroundSortThreshold) {
        land(ItemChanges::between(std::move(shown), PaneFilter::sorted(raw, sort_)));
        then();
        return;
    }
    runOffMainThread(
        this, {},
        [raw, sort = sort_, shown = std::move(shown)] { return ItemChanges::between(shown, PaneFilter::sorted(raw, sort)); },
        [land, then](Outcome<ItemChanges> outcome) {
            if (outcome.succeeded() && land(std::move(outcome.value()))) {
                then();
            }
        });
}

// Keeps `itemChanges_` in step with `items_`: it describes the way from the list just replaced to
// the new one. A background sort may have compared with a list that has been replaced since.
void PaneModel::setItems(ItemList items, ItemChanges changes)
{
    ItemList previous = std::exchange(items_, std::move(items));
    // Ranges worked out from a list that is no longer the one shown are worked out again.
    if (!changes.appliesTo(previous) || changes.after != items_) {
        changes = ItemChanges::between(std::move(previous), items_);
    }
    itemChanges_ = std::move(changes);
}

void PaneModel::setChildren(const FileLocation& folder, ItemList sorted, ItemChanges changes)
{
    ItemList& slot = children_[folder];
    ItemList previous = std::exchange(slot, std::move(sorted));
    // A folder shown for the first time has a null slot, which counts as the empty list here.
    if (!changes.appliesTo(previous ? previous : emptyItems()) || changes.after != slot) {
        changes = ItemChanges::between(std::move(previous), slot);
    }
    childChanges_[folder] = std::move(changes);
}

// Leaves `rawChildren_` alone; a caller that folds the folder for good removes that entry itself.
void PaneModel::forgetChildren(const FileLocation& folder)
{
    children_.erase(folder);
    childChanges_.erase(folder);
}

// The visible order.

void PaneModel::invalidateVisible()
{
    // Both are derived from what is on display: the flat row order and the selected items found in
    // it. They must be dropped whenever items, children or unfolded folders change. The row order
    // is built again on the next call of visibleListing.
    visible_.reset();
    selected_.reset();
}

// Visits depth first, each entry followed by its unfolded children: with a and b in the pane and x
// inside the unfolded a, the order is a, x, b. An unfolded folder whose children have not arrived
// yet is visited alone.
template <typename F> void PaneModel::forEachVisibleIn(const ItemView& list, F& visit) const
{
    for (std::size_t i = 0; i < list.size(); ++i) {
        visit(list, i);
        if (!expanded_.contains(list[i].location)) {
            continue;
        }
        if (auto found = children_.find(list[i].location); found != children_.end()) {
            forEachVisibleIn(*found->second, visit);
        }
    }
}

// Nesting exists only in list mode. In the other modes the unfolded folders are remembered in
// `expanded_` but do not add rows.
template <typename F> void PaneModel::forEachVisible(F&& visit) const
{
    if (viewMode_ == ViewMode::list && !expanded_.empty()) {
        forEachVisibleIn(*items_, visit);
        return;
    }
    for (std::size_t i = 0; i < items_->size(); ++i) {
        visit(*items_, i);
    }
}

// Gives the rows in visible order, built on demand and kept until invalidateVisible. Without
// nesting it is `items_` itself, not a copy. Otherwise a rebuild makes a new object, which
// restoreSelection uses to tell by pointer whether the rows have changed.
const ItemList& PaneModel::visibleListing() const
{
    if (!visible_) {
        if (viewMode_ != ViewMode::list || expanded_.empty()) {
            visible_ = items_;
        } else {
            // The pane's own entries and the unfolded folders' children, each held by its listing.
            std::vector<Listing> owners = items_->owners();
            for (const auto& [folder, children] : children_) {
                if (expanded_.contains(folder)) {
                    owners.insert(owners.end(), children->owners().begin(), children->owners().end());
                }
            }
            // Plain pointers into the listings, valid only as long as `owners` keeps those alive;
            // both go into the view together.
            std::vector<const FileItem*> flat;
            std::vector<std::uint8_t> marks;
            // Only a lower bound, since the children's rows come on top.
            flat.reserve(items_->size());
            marks.reserve(items_->size());
            forEachVisible([&](const ItemView& list, std::size_t i) {
                flat.push_back(list.entries()[i]);
                marks.push_back(list.marks(i));
            });
            visible_ = std::make_shared<const ItemView>(std::move(owners), std::move(flat), std::move(marks));
        }
    }
    return visible_;
}

const ItemView& PaneModel::visibleItems() const
{
    return *visibleListing();
}

// Selects those of `wanted` that are visible now. Small sets are looked up at once, large ones on
// a worker. In both cases applyRestored finishes the job, and locations no longer visible drop out
// of the selection.
void PaneModel::restoreSelection(std::shared_ptr<const LocationSet> wanted)
{
    // The selection kept through a reload, with its items already found for this listing: nothing
    // to walk.
    if (wanted == selection_ && selected_ && selected_->size() == wanted->size()) {
        return;
    }
    if (wanted->size() <= backgroundSortThreshold) {
        applyRestored(wanted, visibleOf(*wanted), nullptr);
        return;
    }
    // Looking a large selection up in the listing would hold the UI thread: the walk runs on the pool
    // and lands only on the selection it was made for, and on the listing it walked (a newer one is
    // walked again). Until then a reload keeps what is being restored.
    auto listing = visibleListing();
    unappliedSelection_ = wanted;
    struct Restored {
        ItemList found;
        std::shared_ptr<const LocationSet> visible;
    };
    runOffMainThread(
        this, {},
        [listing, wanted] {
            Restored restored{itemsAmong(listing, *wanted), nullptr};
            // The set of what is left is built on the worker, and only if something is missing. If
            // all were found, `visible` stays null and `wanted` itself is used.
            if (restored.found->size() != wanted->size()) {
                restored.visible = locationsOf(*restored.found);
            }
            return restored;
        },
        [this, listing, wanted, before = selection_](Outcome<Restored> outcome) {
            // Cleared only if it is still this walk's set; a reload may have stored another
            // meanwhile.
            if (unappliedSelection_ == wanted) {
                unappliedSelection_.reset();
            }
            // The selection changed during the walk, and the newer choice stands.
            if (!outcome.succeeded() || selection_ != before) {
                return;
            }
            if (visibleListing() != listing) {
                restoreSelection(wanted);
                return;
            }
            auto& restored = outcome.value();
            applyRestored(wanted, std::move(restored.found), std::move(restored.visible));
        });
}

std::shared_ptr<const LocationSet> PaneModel::locationsOf(const ItemView& items)
{
    auto locations = std::make_shared<LocationSet>();
    locations->reserve(items.size());
    for (const auto& item : items) {
        locations->insert(item.location);
    }
    return locations;
}

// Takes the found items in `found` and, if the worker already made it, their location set in
// `visible`. Equal sizes mean that nothing is missing. With 5 wanted and 3 found, the selection
// shrinks to those 3.
void PaneModel::applyRestored(const std::shared_ptr<const LocationSet>& wanted, ItemList found,
                              std::shared_ptr<const LocationSet> visible)
{
    // One walk found the visible ones, which are also the selected items: a large selection that is
    // all still visible (after a reload of its folder) is neither copied nor compared again.
    if (found->size() == wanted->size()) {
        adoptSelection(wanted, std::move(found));
        return;
    }
    if (!visible) {
        visible = locationsOf(*found);
    }
    if (*visible != *selection_) {
        replaceSelection(std::move(visible), std::move(found));
    }
}

// With equal contents the current set object is kept and only a missing `selected_` is filled in,
// so no selection change is made for a reload that altered nothing.
void PaneModel::adoptSelection(std::shared_ptr<const LocationSet> wanted, ItemList found)
{
    if (wanted == selection_ || *wanted == *selection_) {
        if (!selected_) {
            selected_ = std::move(found);
        }
        return;
    }
    replaceSelection(std::move(wanted), std::move(found));
}

// Filters `wanted` by the rows on display and leaves the selection as it is. The empty case
// returns early to save the walk over all rows.
LocationSet PaneModel::visibleAmong(const LocationSet& wanted) const
{
    LocationSet found;
    if (wanted.empty()) {
        return found;
    }
    forEachVisible([&](const ItemView& list, std::size_t i) {
        if (wanted.contains(list[i].location)) {
            found.insert(list[i].location);
        }
    });
    return found;
}

} // namespace sorvel::app
