// The sidebar of one browser window tab: five sections (favourites, the local volumes, the network,
// the remembered SSH servers and the tags) in an outline, kept current by the volume observation and by
// the favourites, servers and network-browser notifications, with the collapsed sections kept in the
// application state. A click opens what a row stands for in the active pane (Ctrl or the middle button:
// in a new tab); favourites are added, removed and reordered here; files dropped on a volume or a
// favourite are copied or moved there; each row has its context menu, built as it opens.
//
// The window sets the three callbacks and its controller; everything else comes from the application
// state and sidebarServices(). Main thread.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "Sorvel/Commands/BrowserWindowCommands.h"
#include "Sorvel/FileList/DropLogic.h"
#include "Sorvel/Sidebar/SidebarCell.h"
#include "Sorvel/Sidebar/SidebarItem.h"
#include "SorvelBase/Model/FileLocation.h"
#include "SorvelCore/Diagnostics/ProcessInspector.h"
#include "SorvelCore/Network/NetworkLinks.h"

class QMenu;
class QMimeData;

namespace sorvel::app {

class AppStateStore;
class SidebarModel;
class SidebarOutline;

class SidebarViewController : public QWidget {
    Q_OBJECT

public:
    // One pasteboard item holding a dragged favourite's identifier as a UUID string.
    static constexpr const char* favoriteType = "vantrel.sorvel.favorite";

    explicit SidebarViewController(QWidget* parent = nullptr);
    ~SidebarViewController() override;

    // Set by the window: show a location in the active pane (recorded in its history); toggle the active
    // pane's tag filter; the active pane's tag filter.
    std::function<void(const FileLocation&)> onNavigate;
    std::function<void(const std::optional<std::string>&)> onTagFilter;
    std::function<std::optional<std::string>()> activeTagFilter;
    // The window tab this sidebar belongs to; the commands that need it do nothing without one.
    void setWindowController(BrowserWindowCommands* controller);
    BrowserWindowCommands* windowController() const;

    // ---- Sections
    // Rebuilds every section and restores the stored collapsed state.
    void reloadAll();
    // Rebuilds the servers section with each server's connection state.
    virtual void reloadServers();
    // Draws the tags again so that the filter mark follows the active pane.
    virtual void reloadTagsSelection();
    const std::vector<std::shared_ptr<SidebarItem>>& sections() const { return sections_; }
    const SidebarItem* section(SidebarSection section) const;
    SidebarOutline& outline() const { return *outline_; }
    SidebarModel& model() const { return *model_; }

    // ---- Volumes: listed off the main thread; the newest listing wins.
    void refreshVolumes();
    const std::vector<VolumeInfo>& volumes() const { return volumes_; }
    // Mount paths of the volumes being ejected, of those this sidebar ejected and hides until no listing
    // holds them, and of the SMB volumes on Wi-Fi while a wired link is up (with that interface's name).
    std::set<std::string> ejecting;
    std::set<std::string> ejected;
    std::map<std::string, std::string> wifiVolumes;
    // Starts an eject and leaves its outcome to performEject.
    void eject(const VolumeInfo& volume);
    // Ejects one volume, logged as "eject"; `done` (main thread) learns whether it went away. A volume
    // already being ejected answers false at once. A busy volume gets the in-use sheet, any other
    // failure a banner.
    void performEject(const VolumeInfo& volume, std::function<void(bool)> done = {});
    // The sheet that names the first ten processes holding the volume and leads to the diagnostics.
    void showBusyVolume(const VolumeInfo& volume, const std::vector<core::BlockingProcess>& processes);

    // ---- Network mounting
    // The address a user typed in the connect dialog, when it is one the program mounts: blanks around
    // it ignored, a scheme of NetworkMounter::supportedSchemes in any letter case.
    static std::optional<std::string> acceptedServerAddress(const QString& typed);
    // The "Connect to Network Server" sheet; does nothing without a window.
    void connectNetworkServer();
    // Mounts the address (a DNS-SD name by its address while a wired link is up), asking for a login
    // through the sidebar's own dialog, then lists the volumes again and, with `open`, shows the share
    // in the active pane. `name` names it in messages.
    void mount(const std::string& url, const std::string& name, bool open);

    // ---- Network-link warnings
    // The mount paths of the listed SMB volumes, in list order.
    std::vector<std::string> smbVolumePaths() const;
    // Runs the link monitor while SMB volumes are listed, and checks their links.
    void updateLinkMonitor();
    void refreshLinks();
    core::NetworkLinkMonitor& linkMonitor();
    // The popover that explains a volume on Wi-Fi, beside the warning button at `button` in `view`.
    void showWifiWarning(const VolumeInfo& volume, QWidget* view, QRect button);
    QWidget* linkPopover() const { return linkPopover_; }
    // Ejects the volume and the other SMB volumes of its server, then mounts them again by the server's
    // address; when an eject fails, the ones already ejected are mounted again.
    void reconnectOverEthernet(const VolumeInfo& volume);

    // ---- Rows
    // A fresh cell for a row other than a section header.
    SidebarCell cell(const SidebarItem& item);
    // A click on a row; `newTab` for Ctrl and the middle button.
    void clicked(const SidebarItem& item, bool newTab);
    void activate(const SidebarItem& item);
    // Opens the row's folder, volume or server in a new tab; false for rows without one.
    bool openInNewTab(const SidebarItem& item);

    // ---- Favourites
    // Adds a favourite unless one has this location: under `name`, else the location's name, at `at`
    // (appended without one or past the end).
    void addFavorite(const FileLocation& location, const std::optional<std::string>& name = std::nullopt,
                     std::optional<std::size_t> at = std::nullopt);
    // Removes every favourite with its identifier.
    void removeFavorite(const FavoriteItem& favorite);

    // ---- Drag and drop
    // The drag data of a favourite row; none for any other row.
    std::unique_ptr<QMimeData> dragData(const SidebarItem& item) const;
    // The drop action a drag would get on the proposed target (childIndex -1: onto the row itself).
    Qt::DropAction validateDrop(const QMimeData& data, const DropInfo& info, const SidebarItem* proposed,
                                int childIndex) const;
    // Carries the drop out; false when it is refused.
    bool acceptDrop(const QMimeData& data, const DropInfo& info, const SidebarItem* target, int childIndex);

    // ---- Context menu: empties `menu` and fills it for the row.
    void fillMenu(QMenu& menu, const SidebarItem& item);
    // The context menu of each kind of row.
    void fillFavoriteMenu(QMenu& menu, const std::shared_ptr<SidebarItem>& node, const FavoriteItem& favorite);
    void fillVolumeMenu(QMenu& menu, const std::shared_ptr<SidebarItem>& node, const VolumeInfo& volume);
    void fillServerMenu(QMenu& menu, const std::shared_ptr<SidebarItem>& node, const ServerConfig& server);
    void fillTagMenu(QMenu& menu, const FinderTag& tag);
    std::function<void()> openInNewTabAction(std::shared_ptr<SidebarItem> node);

    // The user collapsed or expanded a section.
    void saveCollapsed();

signals:
    // After each rebuild of the outline (tests and the window wait on it).
    void reloaded();

private:
    std::vector<std::shared_ptr<SidebarItem>> serverRows() const;
    std::shared_ptr<SidebarItem> buildSection(SidebarSection section) const;
    void restoreExpansion();
    void announceFavorites() const;
    void setFavorites(std::vector<FavoriteItem> favorites);
    void openRemoteFavorite(const FavoriteItem& favorite, const ServerConfig& server);
    void forgetServer(const ServerConfig& server);
    void dropFiles(const std::vector<FileLocation>& locations, const FileLocation& destination, bool copy);
    QIcon favoriteIcon(const FileLocation& location) const;

    AppStateStore& store_;
    WindowCommandsRef windowController_;
    SidebarOutline* outline_ = nullptr;
    SidebarModel* model_ = nullptr;
    std::vector<std::shared_ptr<SidebarItem>> sections_;
    std::shared_ptr<void> volumeToken_;
    std::vector<VolumeInfo> volumes_;
    // The XDG user folders and the icon names of each.
    std::vector<std::pair<std::string, std::vector<const char*>>> userFolderIcons_;
    int volumeGeneration_ = 0;
    int linkGeneration_ = 0;
    std::unique_ptr<core::NetworkLinkMonitor> linkMonitor_;
    QPointer<QWidget> linkPopover_;
    // Answers GVfs's login requests and share questions with the sidebar's dialogs.
    std::shared_ptr<core::MountInteraction> mountPrompts_;
    // While the controller itself reloads or expands rows, so that this is not taken as the user's choice.
    bool restoringExpansion_ = false;
};

using SidebarFactory = std::function<std::unique_ptr<SidebarViewController>()>;
SidebarFactory defaultSidebarFactory();

} // namespace sorvel::app
