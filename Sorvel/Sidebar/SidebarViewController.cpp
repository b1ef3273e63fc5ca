/*
 * Builds the sidebar's sections from the stored state, the known volumes and the replaceable
 * services, and turns single rows into the cells that are drawn. Notifications lead back into the
 * same builders: reloadAll replaces the whole tree, reloadServers only the rows of one section.
 * The nodes belong to sections_ while the model hands them to the view, so they are exchanged only
 * under the model's own change calls. restoringExpansion_ is raised around these changes, because
 * the tree's expand and collapse signals would otherwise be stored as the user's choice.
 */
#include "Sorvel/Sidebar/SidebarViewController.h"

#include <QDateTime>
#include <QMimeData>
#include <QVBoxLayout>

#include "Sorvel/Concurrency/MainThread.h"
#include "Sorvel/Concurrency/OffMainThread.h"
#include "Sorvel/FileList/DateDisplay.h"
#include "Sorvel/FileList/TagDots.h"
#include "Sorvel/Operations/Notifications.h"
#include "Sorvel/Operations/OperationServices.h"
#include "Sorvel/Sidebar/SidebarOutline.h"
#include "Sorvel/State/AppStateStore.h"
#include "Sorvel/State/Localization.h"
#include "Sorvel/Widgets/ThemedIcon.h"
#include "SorvelBase/Format/Format.h"
#include "SorvelBase/Paths/AppPaths.h"
#include "SorvelBase/Text/DisplayText.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::app {

SidebarFactory defaultSidebarFactory()
{
    return [] { return std::make_unique<SidebarViewController>(); };
}

SidebarViewController::SidebarViewController(QWidget* parent)
    : QWidget(parent), store_(AppStateStore::shared())
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    model_ = new SidebarModel(*this);
    outline_ = new SidebarOutline(*this, this);
    // A view doesn't take ownership of its delegate, so the outline is passed as the parent that
    // deletes it.
    outline_->setItemDelegate(new SidebarDelegate(*this, outline_));
    outline_->setModel(model_);
    layout->addWidget(outline_);
    // Both signals also fire for expansion set by code. saveCollapsed therefore tells the two
    // apart by restoringExpansion_, not by the signal.
    connect(outline_, &QTreeView::expanded, this, &SidebarViewController::saveCollapsed);
    connect(outline_, &QTreeView::collapsed, this, &SidebarViewController::saveCollapsed);

    // The first build needs model_ and outline_, both set above. It uses volumes_ as it stands and
    // doesn't ask the volumes service, which blocks.
    reloadAll();
    refreshVolumes();
    if (auto& observe = sidebarServices().observeVolumes) {
        QPointer<SidebarViewController> self(this);
        // The callback may come on any thread, so it does nothing but post. self is tested only
        // when the posted work runs on the main thread, since the sidebar may have been destroyed
        // in between. The observation lasts as long as volumeToken_ is held.
        volumeToken_ = observe([self] {
            postToMain([self] {
                Log::info(LogCategory::volumes, "Volumes changed, sidebar refresh");
                if (self) {
                    self->refreshVolumes();
                }
            });
        });
    }
    // With this as the context object the connection ends with the widget, which is why the lambda
    // may capture a plain this. Other notification names are ignored.
    connect(&NotificationCenter::shared(), &NotificationCenter::posted, this,
            [this](const QString& name, const QVariant&, const QVariantMap&) {
                if (name == sorvelServersChanged) {
                    reloadServers();
                } else if (name == sorvelFavoritesChanged) {
                    reloadAll();
                } else if (name == networkBrowserChanged) {
                    // Hosts and access are read here for the log line only; buildSection asks the
                    // services again during the reload.
                    const auto& services = sidebarServices();
                    const auto hosts = services.networkHosts ? services.networkHosts().size() : 0;
                    const auto access = services.networkAccess ? services.networkAccess()
                                                               : LocalNetworkAccess::State::unknown;
                    Log::info(LogCategory::sidebar, "Network computers changed",
                              LogParams{{"count", std::to_string(hosts)},
                                        {"access", std::string(LocalNetworkAccess::rawValue(access))}});
                    reloadAll();
                }
            });
    // Started after the connection above is made, so that a change posted while the browser starts
    // already reaches the sidebar.
    if (auto& start = sidebarServices().startNetworkBrowser) {
        start();
    }
}

SidebarViewController::~SidebarViewController()
{
    // The observation ends before the outline that its refreshes would reach.
    volumeToken_.reset();
    if (linkMonitor_) {
        linkMonitor_->stop();
    }
}

void SidebarViewController::setWindowController(BrowserWindowCommands* controller)
{
    windowController_ = WindowCommandsRef(controller);
}

BrowserWindowCommands* SidebarViewController::windowController() const
{
    return windowController_.get();
}

// ---- Sections

const SidebarItem* SidebarViewController::section(SidebarSection which) const
{
    // as gives null for a node that holds another type. The result is null while sections_ is
    // empty or lacks the section, so callers check it.
    for (const auto& node : sections_) {
        if (const auto* kind = node->as<SidebarSection>(); kind != nullptr && *kind == which) {
            return node.get();
        }
    }
    return nullptr;
}

std::vector<std::shared_ptr<SidebarItem>> SidebarViewController::serverRows() const
{
    std::vector<std::shared_ptr<SidebarItem>> rows;
    for (const auto& server : store_.state().servers) {
        rows.push_back(std::make_shared<SidebarItem>(server));
    }
    // The row for adding a server comes last and is there even with no servers stored: two servers
    // give three rows, none gives one.
    rows.push_back(std::make_shared<SidebarItem>(SidebarItem::AddServer{}));
    return rows;
}

// Makes a detached section node with its rows; nothing reaches the view until the caller puts the
// node into sections_. The volumes are split by isNetwork, so a volume appears under either
// locations or network, not under both. With one network volume, access denied and two hosts, the
// network section has five rows: the volume, ConnectNetwork, NetworkAccessDenied and the hosts.
std::shared_ptr<SidebarItem> SidebarViewController::buildSection(SidebarSection which) const
{
    auto node = std::make_shared<SidebarItem>(which);
    auto& rows = node->children;
    const auto& services = sidebarServices();
    switch (which) {
    case SidebarSection::favorites:
        for (const auto& favorite : store_.state().favorites) {
            rows.push_back(std::make_shared<SidebarItem>(favorite));
        }
        break;
    case SidebarSection::locations:
        for (const auto& volume : volumes_) {
            if (!volume.kind.isNetwork()) {
                rows.push_back(std::make_shared<SidebarItem>(volume));
            }
        }
        break;
    case SidebarSection::network:
        for (const auto& volume : volumes_) {
            if (volume.kind.isNetwork()) {
                rows.push_back(std::make_shared<SidebarItem>(volume));
            }
        }
        rows.push_back(std::make_shared<SidebarItem>(SidebarItem::ConnectNetwork{}));
        // An access service that isn't installed counts as not denied, so no warning row is shown.
        if (services.networkAccess && services.networkAccess() == LocalNetworkAccess::State::denied) {
            rows.push_back(std::make_shared<SidebarItem>(SidebarItem::NetworkAccessDenied{}));
        }
        if (services.networkHosts) {
            for (const auto& host : services.networkHosts()) {
                rows.push_back(std::make_shared<SidebarItem>(host));
            }
        }
        break;
    case SidebarSection::servers:
        rows = serverRows();
        break;
    case SidebarSection::tags:
        if (services.tags) {
            for (const auto& tag : services.tags()) {
                rows.push_back(std::make_shared<SidebarItem>(tag));
            }
        }
        break;
    }
    return node;
}

void SidebarViewController::reloadAll()
{
    // The user folders are read once per rebuild, not for every row that is drawn.
    userFolderIcons_ = {
        {userFolderPath(UserFolder::desktop), {"user-desktop", "desktop"}},
        {userFolderPath(UserFolder::documents), {"folder-documents"}},
        {userFolderPath(UserFolder::downloads), {"folder-download", "folder-downloads"}},
        {userFolderPath(UserFolder::pictures), {"folder-pictures", "folder-images"}},
        {userFolderPath(UserFolder::videos), {"folder-videos", "folder-video"}},
        {userFolderPath(UserFolder::music), {"folder-music", "folder-sound"}},
    };
    // The reset is announced before the nodes go, because the view may still hold indexes that
    // lead to them. Between here and endReset nothing may ask the view about its rows.
    model_->beginReset();
    sections_.clear();
    for (auto which : allSidebarSections()) {
        sections_.push_back(buildSection(which));
    }
    // A reset makes the tree forget which sections were open. Restoring them fires expanded
    // section by section, and a save after the first one would record the sections not yet reached
    // as collapsed. The flag therefore covers both the reset and the restoring.
    restoringExpansion_ = true;
    model_->endReset();
    restoreExpansion();
    restoringExpansion_ = false;
    emit reloaded();
}

void SidebarViewController::restoreExpansion()
{
    // The store lists the collapsed sections, not the open ones, so a section it doesn't name
    // comes up expanded. A stored name that matches no section has no effect.
    const auto& collapsed = store_.state().collapsedSidebarSections;
    for (const auto& node : sections_) {
        const auto raw = std::string(rawValue(*node->as<SidebarSection>()));
        const bool isCollapsed = std::find(collapsed.begin(), collapsed.end(), raw) != collapsed.end();
        outline_->setExpanded(model_->index(*node), !isCollapsed);
    }
}

void SidebarViewController::reloadServers()
{
    // buildSection made the node non-const and section only adds the const, so casting it away to
    // change the children is allowed.
    auto* servers = const_cast<SidebarItem*>(section(SidebarSection::servers));
    if (servers == nullptr) {
        return;
    }
    restoringExpansion_ = true;
    // Only this section's rows are exchanged, which leaves the other sections' nodes and their
    // expansion alone. The flag keeps signals caused by the exchange from being saved.
    model_->replaceChildren(*servers, serverRows());
    restoringExpansion_ = false;
    emit reloaded();
}

void SidebarViewController::reloadTagsSelection()
{
    const SidebarItem* tags = section(SidebarSection::tags);
    if (tags == nullptr) {
        return;
    }
    restoringExpansion_ = true;
    // The tag rows stay the same; only their look depends on the active filter, which cell reads
    // anew whenever it is called. Hence no rows are replaced and reloaded isn't emitted.
    model_->sectionChanged(*tags);
    restoringExpansion_ = false;
}

void SidebarViewController::saveCollapsed()
{
    if (restoringExpansion_) {
        return;
    }
    // The list is built afresh from what the outline shows instead of adding or removing the
    // section that changed, so it can't gather duplicates or names of sections that no longer
    // exist.
    std::vector<std::string> collapsed;
    for (const auto& node : sections_) {
        if (!outline_->isExpanded(model_->index(*node))) {
            collapsed.emplace_back(rawValue(*node->as<SidebarSection>()));
        }
    }
    store_.update([&](AppState& state) { state.collapsedSidebarSections = collapsed; });
}

// ---- Volumes

// ---- Cells

namespace {

std::string withoutTrailingSlash(std::string path)
{
    // Strips repeated slashes too: "/home/ada//" becomes "/home/ada". The size test keeps the root
    // "/" as it is, and an empty path stays empty.
    while (path.size() > 1 && path.ends_with('/')) {
        path.pop_back();
    }
    return path;
}

QIcon volumeIcon(const VolumeInfo& volume)
{
    switch (volume.kind.kind) {
    case VolumeKind::Case::network:
        return themed({"folder-remote", "network-server"}, QStyle::SP_DriveNetIcon);
    case VolumeKind::Case::external:
        return themed({"drive-removable-media", "drive-harddisk"}, QStyle::SP_DriveHDIcon);
    case VolumeKind::Case::diskImage:
        return themed({"media-optical", "drive-optical", "drive-harddisk"}, QStyle::SP_DriveCDIcon);
    // Listed without a default, so that a compiler which checks switches can point here when a
    // kind is added.
    case VolumeKind::Case::internal:
    case VolumeKind::Case::other:
        break;
    }
    return themed({"drive-harddisk-system", "drive-harddisk"}, QStyle::SP_DriveHDIcon);
}

std::optional<SidebarCell::Accessory> serverAccessory(const ServerConfig& server)
{
    auto& status = sidebarServices().connectionStatus;
    // An uninstalled service, a server without an entry and a disconnected server all end in the
    // same result: no mark on the row.
    auto current = status ? status(server.id) : std::nullopt;
    if (!current) {
        return std::nullopt;
    }
    switch (current->state) {
    case ConnectionStatus::State::connecting:
        return SidebarCell::Accessory::connecting;
    case ConnectionStatus::State::connected:
        return SidebarCell::Accessory::connected;
    case ConnectionStatus::State::failed:
        return SidebarCell::Accessory::connectionFailed;
    case ConnectionStatus::State::lost:
        return SidebarCell::Accessory::connectionLost;
    case ConnectionStatus::State::disconnected:
        break;
    }
    return std::nullopt;
}

// When a connection was lost, inside a sentence: the time of day for today, else the date with it.
QString sinceText(std::chrono::system_clock::time_point since)
{
    const QLocale locale;
    // Qt counts in milliseconds, so the time point is converted first. The QDateTime is in local
    // time, which the comparison with today's date relies on: a connection lost at 23:50 and
    // looked at 00:10 is shown with its date.
    const auto at = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(since.time_since_epoch()).count());
    const auto time = locale.toString(at.time(), DateDisplay::shortTimeFormat(locale));
    if (at.date() == QDate::currentDate()) {
        return time;
    }
    return locale.toString(at.date(), DateDisplay::mediumDateFormat(locale)) + QLatin1Char(' ') + time;
}

// The server's address, and for a lost connection since when and why.
QString serverToolTip(const ServerConfig& server)
{
    auto shown = QString::fromStdString(server.displayAddress());
    auto& status = sidebarServices().connectionStatus;
    auto current = status ? status(server.id) : std::nullopt;
    // The second line needs the time of the loss; a lost connection reported without one shows the
    // address alone.
    if (current && current->state == ConnectionStatus::State::lost && current->since) {
        shown += QLatin1Char('\n') +
                 L("Connection lost since %@: %@", sinceText(*current->since),
                   QString::fromStdString(DisplayText::sanitized(current->message.toStdString())));
    }
    return shown;
}

} // namespace

QIcon SidebarViewController::favoriteIcon(const FileLocation& location) const
{
    // Remote locations are settled first, because the tests below compare bare paths: "/home/ada"
    // on a server would otherwise get the icon of the local home folder.
    if (location.isRemote()) {
        return themed({"folder-remote", "folder-network"}, QStyle::SP_DirIcon);
    }
    if (location.isApplications()) {
        return themed({"applications-other", "view-app-grid-symbolic", "preferences-desktop-apps"},
                      QStyle::SP_DesktopIcon);
    }
    const std::string path = location.path();
    // Tested before the user folders, so a user folder whose path is the home folder itself gets
    // the home icon.
    if (path == withoutTrailingSlash(RealHome::path())) {
        return themed({"user-home", "go-home"}, QStyle::SP_DirHomeIcon);
    }
    // Compares whole paths, so a folder inside Documents gets the plain icon. The table is filled
    // by reloadAll; while it is empty no user folder is recognised.
    for (const auto& [folder, names] : userFolderIcons_) {
        if (path == folder) {
            return themed(names, QStyle::SP_DirIcon);
        }
    }
    return themed({"folder"}, QStyle::SP_DirIcon);
}

// Describes a row from its item and the state at the moment of the call, so a change in ejecting,
// wifiVolumes or a connection shows once the cell is made again. The callbacks hold a QPointer and
// copies of what they need instead of the item, since a reload may destroy both the item and its
// row before they run.
SidebarCell SidebarViewController::cell(const SidebarItem& item)
{
    SidebarCell cell;
    QPointer<SidebarViewController> self(this);
    if (const auto* favorite = item.as<FavoriteItem>()) {
        cell.configure(QString::fromStdString(favorite->name), favoriteIcon(favorite->location), std::nullopt,
                       std::nullopt);
        cell.toolTip = QString::fromStdString(favorite->location.path());
    } else if (const auto* volume = item.as<VolumeInfo>()) {
        std::optional<SidebarCell::Accessory> accessory;
        // The button needs both an installed eject service and a volume that allows it. While the
        // mount path is in ejecting, the progress mark takes the button's place.
        if (sidebarServices().ejectVolume && volume->canEject()) {
            accessory = ejecting.contains(volume->mountPath) ? SidebarCell::Accessory::ejecting
                                                             : SidebarCell::Accessory::eject;
        }
        std::optional<QString> warning;
        if (wifiVolumes.contains(volume->mountPath)) {
            warning = SidebarCell::wifiWarning();
        }
        cell.configure(QString::fromStdString(volume->name), volumeIcon(*volume), accessory, warning);
        cell.toolTip = QString::fromStdString(volume->mountPath) + QLatin1Char('\n') +
                       L("%@ available of %@", Format::bytes(volume->availableCapacity.value_or(0)),
                         Format::bytes(volume->totalCapacity.value_or(0)));
        cell.onAccessory = [self, volume = *volume] {
            if (self) {
                self->eject(volume);
            }
        };
        cell.onWarning = [self, volume = *volume](QWidget* view, QRect button) {
            if (self) {
                self->showWifiWarning(volume, view, button);
            }
        };
    } else if (const auto* host = item.as<NetworkHost>()) {
        QIcon image = host->kind == NetworkHost::Kind::other
                          ? themed({"network-server", "folder-remote"}, QStyle::SP_DriveNetIcon)
                          : themed({"computer", "computer-symbolic"}, QStyle::SP_ComputerIcon);
        // The name is the peer's own: shown so that it cannot pass for another.
        cell.configure(QString::fromStdString(DisplayText::sanitized(host->name)), image, std::nullopt,
                       std::nullopt);
        // A host without a URL keeps an empty tool tip.
        if (auto url = host->url()) {
            cell.toolTip = QString::fromStdString(*url);
        }
    } else if (const auto* server = item.as<ServerConfig>()) {
        cell.configure(QString::fromStdString(server->name),
                       themed({"network-server"}, QStyle::SP_DriveNetIcon), serverAccessory(*server),
                       std::nullopt);
        cell.toolTip = serverToolTip(*server);
        // The service is looked up at the click, not when the cell is made. Disconnecting doesn't
        // depend on the sidebar, so self is tested only for the reload, which replaces the very
        // row that was clicked; that is why the id is captured by value.
        cell.onAccessory = [self, id = server->id] {
            if (auto& disconnect = sidebarServices().disconnect) {
                disconnect(id);
            }
            if (self) {
                self->reloadServers();
            }
        };
    } else if (const auto* tag = item.as<FinderTag>()) {
        std::optional<SidebarCell::Accessory> accessory;
        // activeTagFilter is itself a function that may be unset; then no tag is marked. Tags are
        // matched by name, not by colour.
        if (activeTagFilter && activeTagFilter() == tag->name) {
            accessory = SidebarCell::Accessory::filterActive;
        }
        cell.configure(QString::fromStdString(tag->name), TagDots::swatch(tag->color, 12), accessory,
                       std::nullopt);
        cell.toolTip = L("Show only items tagged “%@” in the active pane", tag->name);
    } else if (item.as<SidebarItem::ConnectNetwork>() != nullptr) {
        cell.configure(L("Connect to Network Server…"),
                       themed({"network-workgroup", "network-wired"}, QStyle::SP_DriveNetIcon), std::nullopt,
                       std::nullopt);
    } else if (item.as<SidebarItem::NetworkAccessDenied>() != nullptr) {
        cell.configure(L("Local network access refused — Allow…"),
                       themed({"dialog-warning"}, QStyle::SP_MessageBoxWarning), std::nullopt, std::nullopt);
        cell.toolTip = L("Sorvel needs local network access to find Macs and Windows PCs.");
    } else if (item.as<SidebarItem::AddServer>() != nullptr) {
        cell.configure(L("Add Server…"),
                       themed({"list-add", "list-add-symbolic"}, QStyle::SP_FileDialogNewFolder),
                       std::nullopt, std::nullopt);
    }
    // An item of a kind not handled above, such as a section node, gets the cell just as it was
    // constructed.
    return cell;
}

} // namespace sorvel::app
