// Watching the shown folder and the unfolded local folders: a change reloads the pane through the
// coalescing reload, and a shown folder that vanished moves the pane to its nearest existing parent.
// Server folders are not watched.
#include "Sorvel/Panes/PaneModel.h"

#include <sys/stat.h>

#include "SorvelCore/Local/DirectoryWatcher.h"
#include "SorvelCore/Local/UnifiedApplications.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::app {

namespace {

bool existsAt(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// The folders whose changes show in a pane at `location`. The applications view is the desktop
// entries of every XDG applications folder, so each one that exists is watched.
std::vector<std::string> watchPaths(const FileLocation& location)
{
    switch (location.kind()) {
    case FileLocation::Kind::local:
        return {location.path()};
    case FileLocation::Kind::applications: {
        std::vector<std::string> paths;
        for (auto& root : core::UnifiedApplications::defaultRoots()) {
            if (existsAt(root)) {
                paths.push_back(std::move(root));
            }
        }
        return paths;
    }
    case FileLocation::Kind::remote:
        break;
    }
    return {};
}

} // namespace

std::unique_ptr<core::DirectoryWatcher> PaneModel::makeWatcher(const std::string& path)
{
    QPointer<PaneModel> guard(this);
    auto watcher = std::make_unique<core::DirectoryWatcher>(
        path, watchLatency, [guard](const std::set<std::string>& changed, bool rescan) {
            // On the watcher's own queue: the model is only reached on the main thread.
            postToMain([guard, changed, rescan] {
                if (guard) {
                    guard->handleFSEvents(changed, rescan);
                }
            });
        });
    watcher->start();
    return watcher;
}

std::vector<std::string> PaneModel::watchedPaths() const
{
    std::vector<std::string> paths;
    if (!watchers_.empty() && currentWatchPaths_) {
        paths = *currentWatchPaths_;
    }
    if (unfoldedWatcher_) {
        for (const auto& path : unfoldedWatcher_->paths()) {
            paths.push_back(path);
        }
    }
    return paths;
}

void PaneModel::startWatching()
{
    if (!shown_) {
        return;
    }
    auto paths = watchPaths(location_);
    if (!watchers_.empty() && currentWatchPaths_ == paths) {
        return;
    }
    for (auto& watcher : watchers_) {
        watcher->stop();
    }
    watchers_.clear();
    currentWatchPaths_ = paths;
    for (const auto& path : paths) {
        watchers_.push_back(makeWatcher(path));
    }
}

void PaneModel::handleFSEvents(const std::set<std::string>& changed, bool rescan)
{
    Log::debug(LogCategory::navigation, "FSEvents",
               LogParams{{"pane", std::to_string(index_)},
                         {"count", std::to_string(changed.size())},
                         {"rescan", rescan ? "true" : "false"}});
    if (rescan && location_.isLocal()) {
        walkUpFromVanished(location_);
        return;
    }
    reloadAfterChange();
}

void PaneModel::walkUpFromVanished(const FileLocation& shown)
{
    // What exists is asked off the UI thread: the folder may have been on a mount that went away.
    struct Found {
        bool exists = false;
        std::optional<FileLocation> nearest;
    };
    runOffMainThread(
        this, {},
        [shown] {
            Found found;
            if (existsAt(shown.path())) {
                found.exists = true;
                return found;
            }
            FileLocation missing = shown;
            while (auto parent = missing.parent()) {
                if (existsAt(parent->path())) {
                    break;
                }
                missing = *parent;
            }
            found.nearest = missing.parent();
            return found;
        },
        [this, shown](Outcome<Found> outcome) {
            if (location_ != shown || !outcome.succeeded()) {
                return;
            }
            if (outcome.value().exists) {
                reloadAfterChange();
                return;
            }
            if (auto nearest = outcome.value().nearest) {
                navigate(*nearest, false);
            }
        });
}

void PaneModel::updateChildWatchers()
{
    if (!shown_) {
        return;
    }
    std::set<std::string> wanted;
    for (const auto& folder : expanded_) {
        if (folder.isLocal()) {
            wanted.insert(folder.path());
        }
    }
    if (!unfoldedWatcher_) {
        if (wanted.empty()) {
            return;
        }
        QPointer<PaneModel> guard(this);
        unfoldedWatcher_ = std::make_unique<FolderSetWatcher>(watchLatency, [guard] {
            postToMain([guard] {
                if (guard) {
                    guard->reloadAfterChange();
                }
            });
        });
    }
    unfoldedWatcher_->watch(wanted);
}

void PaneModel::stopWatching()
{
    for (auto& watcher : watchers_) {
        watcher->stop();
    }
    watchers_.clear();
    currentWatchPaths_.reset();
    if (unfoldedWatcher_) {
        unfoldedWatcher_->watch({});
    }
}

} // namespace sorvel::app
