// Unfolded folders of the list: their children from the listing cache at once and then from the
// provider, the deep unfold that spreads within its budget, and folding with everything inside.
#include "Sorvel/Panes/PaneModel.h"

#include "SorvelCore/Local/DirectoryListingCache.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::app {

namespace {

// Rethrowing is the only way to get at the exception behind the pointer. Something thrown that is
// not a std::exception has no message to read, so it gets a fixed text. The pointer must hold an
// exception.
std::string errorText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error";
    }
}

} // namespace

// A listing may arrive after the user has moved on. It counts only while the pane is at the same
// location, has the same hidden-files setting and still has the folder unfolded.
bool PaneModel::passesResultTest(const FileLocation& folder, const FileLocation& location, bool hidden) const
{
    return location_ == location && showHidden_ == hidden && expanded_.contains(folder);
}

void PaneModel::expand(const FileLocation& folder, Budget deep)
{
    if (expanded_.contains(folder)) {
        return;
    }
    // Marked as unfolded before a listing is asked for: passesResultTest looks for the folder
    // here, and a nested call for the same folder ends at the check above.
    expanded_.insert(folder);
    invalidateVisible();
    emit expandedChanged();
    Log::info(LogCategory::navigation, "Folder unfolded",
              LogParams{{"pane", std::to_string(index_)},
                        {"path", folder.path()},
                        {"deep", deep ? "true" : "false"}});
    // Copies of the state at request time. The callbacks compare them with the members, which may
    // have changed by then.
    FileLocation location = location_;
    bool hidden = showHidden_;
    // The cached children only bridge the wait. The request below is queued all the same, and its
    // result replaces them.
    if (auto cached = core::DirectoryListingCache::shared().items(folder, hidden)) {
        childrenArrived(folder, makeListing(std::move(*cached)), deep);
    }

    ListingQueue::Request listing;
    listing.folder = folder;
    listing.hidden = hidden;
    // A listing whose result could no longer be shown is not started at all.
    listing.wanted = [this, folder, location, hidden] { return passesResultTest(folder, location, hidden); };
    listing.done = [this, folder, location, hidden, deep](Outcome<std::vector<FileItem>> outcome) {
        if (!outcome.succeeded()) {
            Log::info(LogCategory::navigation, "Unfolded folder cannot be listed",
                      LogParams{{"path", folder.path()}, {"error", errorText(outcome.error())}});
            // Done before the result test, because a failure matters even when the pane has moved
            // on: the next unfold must not start from a cached listing that the provider could not
            // confirm.
            core::DirectoryListingCache::shared().remove(folder);
            ProviderResolution::requestFailed(folder, outcome.error());
            if (!passesResultTest(folder, location, hidden)) {
                return;
            }
            // The folder stays unfolded with no children, so rows from an earlier cached listing
            // do not remain.
            assignListing(rawChildren_[folder], app::emptyListing());
            setChildren(folder, emptyItems());
            invalidateVisible();
            emit childrenChanged(folder);
            updateChildWatchers();
            return;
        }
        auto listing = makeListing(std::move(outcome.value()));
        if (!passesResultTest(folder, location, hidden)) {
            releaseListing(std::move(listing));
            return;
        }
        childrenArrived(folder, std::move(listing), deep);
        updateChildWatchers();
    };
    listings_.enqueue(std::move(listing));
}

void PaneModel::childrenArrived(const FileLocation& folder, Listing listing, const Budget& budget)
{
    assignListing(rawChildren_[folder], listing);
    // The subfolders are opened from the listing's own order, so this need not wait for the sort.
    unfoldSubfolders(listing, budget);
    // Unfolding subfolders emits signals and can change the stored listings. If this one was
    // removed or replaced meanwhile, sorting it would bring back outdated children.
    if (auto current = rawChildren_.find(folder); current == rawChildren_.end() || current->second != listing) {
        return;
    }
    sortChildren(folder, [this, folder] { emit childrenChanged(folder); });
}

// A null budget means a plain unfold of one level. Folders already unfolded cost nothing, so a
// second listing of the same folder spends only on new subfolders.
void PaneModel::unfoldSubfolders(const Listing& listing, const Budget& budget)
{
    if (!budget || listing->empty()) {
        return;
    }
    for (const auto& item : *listing) {
        if (item.kind != FileKind::directory || expanded_.contains(item.location)) {
            continue;
        }
        if (budget->left < 1) {
            Log::info(LogCategory::navigation, "Deep unfold stopped at its limit",
                      LogParams{{"limit", std::to_string(deepUnfoldBudget)}});
            return;
        }
        // Paid before expand, which may recurse at once through cached listings and draw on the
        // same counter. With 2 left and subfolders a and b, a takes one; if a cached child of a
        // takes the other, b is not opened.
        --budget->left;
        expand(item.location, budget);
    }
}

void PaneModel::collapse(const FileLocation& folder)
{
    if (!expanded_.contains(folder)) {
        return;
    }
    Log::info(LogCategory::navigation, "Folder folded",
              LogParams{{"pane", std::to_string(index_)}, {"path", folder.path()}});
    const std::string& path = folder.path();
    // The closing slash keeps siblings out: "/a/b" becomes "/a/b/", which matches "/a/b/c" but not
    // "/a/bc". The root already ends in a slash and is left as it is.
    std::string prefix = !path.empty() && path.back() == '/' ? path : path + "/";
    auto inside = [&](const FileLocation& location) {
        return location.sameProvider(folder) && location.path().starts_with(prefix);
    };
    for (auto it = expanded_.begin(); it != expanded_.end();) {
        if (*it == folder || inside(*it)) {
            forgetChildren(*it);
            // The stored listing goes before the set entry, since *it is the key for both and is
            // gone after the erase.
            if (auto found = rawChildren_.find(*it); found != rawChildren_.end()) {
                releaseListing(std::move(found->second));
                rawChildren_.erase(found);
            }
            it = expanded_.erase(it);
        } else {
            ++it;
        }
    }
    invalidateVisible();
    emit expandedChanged();
    // Selected items inside the folder lose their rows and leave the selection. The folder itself
    // can stay selected, as its path lacks the closing slash of the prefix.
    LocationSet kept;
    for (const auto& selected : *selection_) {
        if (!inside(selected)) {
            kept.insert(selected);
        }
    }
    setSelection(std::move(kept));
    updateChildWatchers();
}

} // namespace sorvel::app
