// What a click on a sidebar row does, the favourites as the sidebar edits them, and the drags and drops
// of the outline.
#include <sys/stat.h>

#include <QMimeData>

#include "Sorvel/Commands/DropTransfer.h"
#include "Sorvel/Commands/WindowServices.h"
#include "Sorvel/FileList/DragOutCoordinator.h"
#include "Sorvel/Operations/Notifications.h"
#include "Sorvel/Sidebar/SidebarOutline.h"
#include "Sorvel/Sidebar/SidebarViewController.h"
#include "Sorvel/State/AppStateStore.h"
#include "SorvelCore/Local/UnifiedApplications.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::app {

// ---- Clicks

void SidebarViewController::clicked(const SidebarItem& item, bool newTab)
{
    // Rows that openInNewTab declines, such as a tag or a network computer, fall through to
    // activate, so a new-tab click on them acts like a plain one.
    if (newTab && openInNewTab(item)) {
        outline_->clearSelection();
        return;
    }
    activate(item);
}

// Dispatches on the row's kind and ends by clearing the selection, whichever branch ran. A section
// header or the NetworkAccessDenied row matches no branch, so a click there does nothing but clear
// it.
void SidebarViewController::activate(const SidebarItem& item)
{
    // The action may rebuild the outline, and the node with it: it works on a copy of the row's payload.
    const SidebarItem::Kind kind = item.kind();
    if (const auto* favorite = std::get_if<FavoriteItem>(&kind)) {
        Log::info(LogCategory::sidebar, "Favorite clicked", LogParams{{"path", favorite->location.path()}});
        const auto& isConnected = sidebarServices().isConnected;
        // Stays empty for a local favourite, and for a remote one whose server is not in the
        // store. Both then skip the connect step and go straight to onNavigate.
        std::optional<ServerConfig> server;
        if (favorite->location.isRemote()) {
            server = store_.server(*favorite->location.serverID());
        }
        // An unset isConnected counts as "not connected", so the connect route is taken. A server
        // already reported as connected needs no second connect, and its favourite is navigated to
        // at once.
        if (server && windowServices().connect && !(isConnected && isConnected(server->id))) {
            openRemoteFavorite(*favorite, *server);
        } else if (onNavigate) {
            onNavigate(favorite->location);
        }
    } else if (const auto* volume = std::get_if<VolumeInfo>(&kind)) {
        Log::info(LogCategory::sidebar, "Volume clicked", LogParams{{"path", volume->mountPath}});
        if (onNavigate) {
            onNavigate(FileLocation::local(volume->mountPath));
        }
        // A click on an SMB volume checks its link again.
        if (volume->isSMB()) {
            refreshLinks();
        }
    } else if (const auto* host = std::get_if<NetworkHost>(&kind)) {
        Log::info(LogCategory::sidebar, "Network computer clicked",
                  LogParams{{"host", host->host}, {"kind", std::string(rawValue(host->kind))}});
        // A computer that yields no URL is logged and otherwise ignored.
        if (auto url = host->url()) {
            mount(*url, host->name, true);
        }
    } else if (const auto* server = std::get_if<ServerConfig>(&kind)) {
        Log::info(LogCategory::sidebar, "Server clicked", LogParams{{"server", server->displayAddress()}});
        if (windowController_) {
            windowController_->openServer(*server);
        }
        // Runs even without a window controller, and as soon as openServer has returned.
        reloadServers();
    } else if (const auto* tag = std::get_if<FinderTag>(&kind)) {
        if (onTagFilter) {
            onTagFilter(tag->name);
        }
    } else if (std::holds_alternative<SidebarItem::ConnectNetwork>(kind)) {
        connectNetworkServer();
    } else if (std::holds_alternative<SidebarItem::AddServer>(kind)) {
        if (windowController_) {
            windowController_->connectToServer();
        }
    }
    outline_->clearSelection();
}

// Connects first and navigates only from the answer, so no pane is sent to a server that could not
// be reached. The sidebar may be gone when the answer comes, hence the QPointer. The favourite and
// the server are captured by value because the caller's objects are locals of activate, which may
// have returned by then.
void SidebarViewController::openRemoteFavorite(const FavoriteItem& favorite, const ServerConfig& server)
{
    QPointer<SidebarViewController> self(this);
    windowServices().connect(
        server, [self, favorite, server](std::optional<std::string>, std::exception_ptr error) {
            if (!self) {
                return;
            }
            // On an error the location is passed to the report and no navigation happens. The
            // server rows are reloaded after either result.
            if (error) {
                reportConnectionFailure(error, server, favorite.location);
            } else if (self->onNavigate) {
                self->onNavigate(favorite.location);
            }
            self->reloadServers();
        });
}

// Answers whether the click was dealt with. False means that there is no window controller or that
// the row has no location to open, and clicked then falls back to activate.
bool SidebarViewController::openInNewTab(const SidebarItem& item)
{
    if (!windowController_) {
        return false;
    }
    if (const auto* favorite = item.as<FavoriteItem>()) {
        windowController_->openInNewTabController(favorite->location);
        return true;
    }
    if (const auto* volume = item.as<VolumeInfo>()) {
        windowController_->openInNewTabController(FileLocation::local(volume->mountPath));
        return true;
    }
    if (const auto* server = item.as<ServerConfig>()) {
        // Copied before the tab is opened, because the pointer leads into the row's node and would
        // dangle if the outline were rebuilt meanwhile.
        const ServerConfig config = *server;
        // The tab starts at the server's initial path, or at "/" when none is set. If no
        // controller comes back, the connect is skipped but the answer is still true, so the click
        // is not run a second time as a plain one.
        auto* created = windowController_->openInNewTabController(
            FileLocation::remote(config.id, config.initialPath.value_or("/")));
        if (created != nullptr) {
            created->openServer(config);
        }
        return true;
    }
    return false;
}

// ---- Favourites

void SidebarViewController::setFavorites(std::vector<FavoriteItem> favorites)
{
    // Replaces the whole list in a single store update. Nothing is announced here: each caller
    // edits a copy, stores it through this method and then calls announceFavorites.
    store_.update([&](AppState& state) { state.favorites = std::move(favorites); });
}

// Has to come after setFavorites, so that an observer who reads the store on this notification
// finds the new list.
void SidebarViewController::announceFavorites() const
{
    NotificationCenter::shared().post(sorvelFavoritesChanged);
}

// Adds a location once. Duplicates are recognised by location alone, so a second add under another
// name returns early, with no store write, log entry or notification. Without a name the
// location's own is used.
void SidebarViewController::addFavorite(const FileLocation& location, const std::optional<std::string>& name,
                                        std::optional<std::size_t> at)
{
    auto favorites = store_.state().favorites;
    for (const auto& favorite : favorites) {
        if (favorite.location == location) {
            return;
        }
    }
    auto entry = FavoriteItem::make(name.value_or(location.name()), location);
    // An index equal to the size is a valid insert position. With three favourites, 3 inserts at
    // the end, while 5 or no index at all takes the push_back branch, so an index that is too
    // large never reaches the iterator arithmetic.
    if (at && *at <= favorites.size()) {
        favorites.insert(favorites.begin() + static_cast<std::ptrdiff_t>(*at), std::move(entry));
    } else {
        favorites.push_back(std::move(entry));
    }
    setFavorites(std::move(favorites));
    Log::info(LogCategory::sidebar, "Favorite added", LogParams{{"path", location.path()}});
    announceFavorites();
}

void SidebarViewController::removeFavorite(const FavoriteItem& favorite)
{
    auto favorites = store_.state().favorites;
    // Matches by id, so the entry passed in may differ from the stored one in its other fields. An
    // id that is not in the list removes nothing, yet the list is still stored and announced.
    std::erase_if(favorites, [&](const FavoriteItem& entry) { return entry.id == favorite.id; });
    setFavorites(std::move(favorites));
    Log::info(LogCategory::sidebar, "Favorite removed", LogParams{{"path", favorite.location.path()}});
    announceFavorites();
}

// ---- Drag and drop

namespace {

// Accepts null and answers false for it, so the drop methods can pass on their target unchecked.
bool isFavoritesSection(const SidebarItem* item)
{
    const auto* section = item != nullptr ? item->as<SidebarSection>() : nullptr;
    return section != nullptr && *section == SidebarSection::favorites;
}

// Where files dropped on a row go; the applications view is no folder on Linux, so what is dropped on it
// goes where the user's own desktop entries live, as in the panes.
std::optional<FileLocation> destinationOf(const SidebarItem* item)
{
    if (item == nullptr) {
        return std::nullopt;
    }
    if (const auto* volume = item->as<VolumeInfo>()) {
        return FileLocation::local(volume->mountPath);
    }
    if (const auto* favorite = item->as<FavoriteItem>()) {
        if (favorite->location.isApplications()) {
            return FileLocation::local(core::UnifiedApplications::defaultRoots().front());
        }
        return favorite->location;
    }
    // Headers, network computers, servers and tags end here. Having no destination is what makes
    // validateDrop and acceptDrop refuse files dropped on them.
    return std::nullopt;
}

// The dragged favourite's place in the list; none when the drag names no favourite by a valid UUID.
std::optional<std::size_t> draggedFavorite(const QMimeData& data, const std::vector<FavoriteItem>& favorites)
{
    // Reads back what dragData wrote. A missing format gives empty data, and empty or malformed
    // text parses to a null id, so one test covers both.
    const QUuid id = QUuid::fromString(
        QString::fromUtf8(data.data(QString::fromLatin1(SidebarViewController::favoriteType))).trimmed());
    if (id.isNull()) {
        return std::nullopt;
    }
    for (std::size_t at = 0; at < favorites.size(); ++at) {
        if (favorites[at].id == id) {
            return at;
        }
    }
    return std::nullopt;
}

// stat follows symbolic links, so a link to a folder counts as a folder. A path that cannot be
// examined, for instance because it no longer exists, counts as none.
bool isFolder(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

} // namespace

// Only favourites give drag data; other rows return null. The payload is the id and not the
// position, so the drop finds the entry in the list as it stands at that moment, even if the order
// changed during the drag.
std::unique_ptr<QMimeData> SidebarViewController::dragData(const SidebarItem& item) const
{
    const auto* favorite = item.as<FavoriteItem>();
    if (favorite == nullptr) {
        return nullptr;
    }
    auto data = std::make_unique<QMimeData>();
    data->setData(QString::fromLatin1(favoriteType), favorite->id.toString(QUuid::WithoutBraces).toUtf8());
    return data;
}

// childIndex tells the two kinds of drop apart: a negative value means on the proposed row itself,
// zero or more means between its children. The favourite format is tested first, so a dragged
// favourite is only ever offered a reorder within its section and is not taken for files.
Qt::DropAction SidebarViewController::validateDrop(const QMimeData& data, const DropInfo& info,
                                                   const SidebarItem* proposed, int childIndex) const
{
    if (data.hasFormat(QString::fromLatin1(favoriteType))) {
        return isFavoritesSection(proposed) && childIndex >= 0 ? Qt::MoveAction : Qt::IgnoreAction;
    }
    if (info.locations.empty()) {
        return Qt::IgnoreAction;
    }
    if (childIndex < 0) {
        if (auto destination = destinationOf(proposed)) {
            return DropLogic::dropAction(DropLogic::operation(info, *destination), info);
        }
        return Qt::IgnoreAction;
    }
    // Files dropped between favourites become entries in the list and stay where they are, so the
    // offered action is a link, not a copy or a move.
    return isFavoritesSection(proposed) ? Qt::LinkAction : Qt::IgnoreAction;
}

// Carries out what validateDrop offered, in this order: reorder a favourite, add locations as
// favourites, then transfer files onto a row. It tests the conditions itself instead of relying on
// the earlier answer, and returns false when nothing applies.
bool SidebarViewController::acceptDrop(const QMimeData& data, const DropInfo& info, const SidebarItem* target,
                                       int childIndex)
{
    // Stamped before anything is decided, so a drop that is refused further down sets it too.
    DragOutCoordinator::shared().internalDropAt = DragOutCoordinator::Clock::now();
    const bool between = isFavoritesSection(target) && childIndex >= 0;
    if (between && data.hasFormat(QString::fromLatin1(favoriteType))) {
        auto favorites = store_.state().favorites;
        if (auto from = draggedFavorite(data, favorites)) {
            // Copied out first, because the erase that follows destroys the original.
            FavoriteItem moved = favorites[*from];
            favorites.erase(favorites.begin() + static_cast<std::ptrdiff_t>(*from));
            std::size_t to = static_cast<std::size_t>(childIndex);
            // childIndex counts positions with the dragged entry still in the list, and the erase
            // moves everything behind it up by one. In A B C D, dragging A to index 3 gives 2
            // after the erase and so B C A D. Dragging D to index 1 needs no correction and gives
            // A D B C.
            if (*from < to) {
                --to;
            }
            // An index past the end, for example after the list has shrunk, puts the entry last.
            to = std::min(to, favorites.size());
            favorites.insert(favorites.begin() + static_cast<std::ptrdiff_t>(to), moved);
            setFavorites(std::move(favorites));
            Log::info(LogCategory::sidebar, "Favorite reordered",
                      LogParams{{"path", moved.location.path()},
                                {"from", std::to_string(*from)},
                                {"to", std::to_string(to)}});
            announceFavorites();
            return true;
        }
    }
    const std::vector<FileLocation>& locations = info.locations;
    if (between) {
        std::size_t at = static_cast<std::size_t>(childIndex);
        for (const auto& location : locations) {
            // Local files are left out, since only folders become favourites. Remote locations are
            // taken without a check. A folder, a file and a folder dropped at index 2 ask for
            // positions 2 and 3, because a skipped file does not advance the index.
            if (location.isLocal() && !isFolder(location.path())) {
                continue;
            }
            // A location that is a favourite already keeps its place, and the next one still goes after it.
            addFavorite(location, std::nullopt, at);
            ++at;
        }
        return true;
    }
    // A position between the rows of another section has no meaning for files. Only drops directly
    // on a row go on from here.
    if (childIndex >= 0) {
        return false;
    }
    auto destination = destinationOf(target);
    if (!destination) {
        return false;
    }
    // Computed from the same inputs as in validateDrop, so the transfer matches the action shown
    // during the drag as long as the drop info is the same.
    const DragOperation operation = DropLogic::operation(info, *destination);
    if (operation == DragOperation::none) {
        return false;
    }
    dropFiles(locations, *destination, DropLogic::copies(operation, info.moveKey));
    return true;
}

void SidebarViewController::dropFiles(const std::vector<FileLocation>& locations,
                                      const FileLocation& destination, bool copy)
{
    Log::info(LogCategory::sidebar, "Drop",
              LogParams{{"count", std::to_string(locations.size())},
                        {"destination", destination.path()},
                        {"operation", copy ? "copy" : "move"}});
    // Without a window controller both pointers are null and the transfer is started all the same.
    QObject* window = windowController_ ? windowController_->dialogParent() : nullptr;
    UndoChain* undo = windowController_ ? &windowController_->undoChain() : nullptr;
    DropTransfer::start(locations, destination, copy, this, window, undo);
}

} // namespace sorvel::app
