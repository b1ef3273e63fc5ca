// The context menu of a sidebar row, built afresh each time it opens from the row and the sidebar's
// state at that moment. Each item carries its own action; what it acts on is captured when the menu
// is built, the sidebar weakly.
#include <QMenu>

#include "Sorvel/Concurrency/OffMainThread.h"
#include "Sorvel/Operations/Notifications.h"
#include "Sorvel/Operations/OperationQuestions.h"
#include "Sorvel/Sidebar/SidebarViewController.h"
#include "Sorvel/State/AppStateStore.h"
#include "Sorvel/State/Localization.h"
#include "SorvelCore/OpenWith/OpenService.h"
#include "SorvelCore/OpenWith/OwnDesktopEntry.h"

namespace sorvel::app {

namespace {

// Forgetting deletes the saved password, so it is asked first, Cancel being the default.
void confirmForget(const ServerConfig& server, QObject* window, std::function<void()> forget)
{
    // The response is compared by position: Cancel is Alert::firstButton and Forget Server is one
    // above it. Any other response drops the closure without calling forget. If the order of the
    // buttons changes, the comparison below has to change with it.
    Alert alert;
    alert.message = L("Forget “%@”?", server.name);
    alert.informative = L("The server is removed from the sidebar and its saved password is deleted.");
    alert.buttons = {{L("Cancel"), false}, {L("Forget Server"), true}};
    Questions::ask(alert, window, [forget = std::move(forget)](int response) {
        if (response == Alert::firstButton + 1) {
            forget();
        }
    });
}

// The menu owns the new action, and the closure lives in a connection whose context is that
// action. Clearing or destroying the menu therefore releases the closure and what it captured. The
// returned pointer is for callers that go on to adjust the entry, as the Edit entry does.
QAction* addEntry(QMenu& menu, const QString& title, std::function<void()> action)
{
    QAction* entry = menu.addAction(title);
    QObject::connect(entry, &QAction::triggered, entry, [action = std::move(action)] { action(); });
    return entry;
}

} // namespace

// Finds the item by address among the children of the sections, to get the shared pointer that
// owns it, then passes it to the builder for its kind. A section header, or an item no longer
// listed, has no match here, so the menu stays empty and contextMenuEvent does not show it.
void SidebarViewController::fillMenu(QMenu& menu, const SidebarItem& item)
{
    menu.clear();
    // The node itself stays alive with the menu's closures, whatever rebuild comes meanwhile.
    std::shared_ptr<SidebarItem> node;
    for (const auto& section : sections_) {
        for (const auto& child : section->children) {
            if (child.get() == &item) {
                node = child;
            }
        }
    }
    if (!node) {
        return;
    }
    if (const auto* favorite = node->as<FavoriteItem>()) {
        fillFavoriteMenu(menu, node, *favorite);
    } else if (const auto* volume = node->as<VolumeInfo>()) {
        fillVolumeMenu(menu, node, *volume);
    } else if (const auto* server = node->as<ServerConfig>()) {
        fillServerMenu(menu, node, *server);
    } else if (const auto* tag = node->as<FinderTag>()) {
        fillTagMenu(menu, *tag);
    }
}

// The closure shares ownership of the node, so the node can still be opened after the sidebar has
// replaced its rows. The weak pointer covers the other case, a sidebar that is gone when the entry
// is clicked.
std::function<void()> SidebarViewController::openInNewTabAction(std::shared_ptr<SidebarItem> node)
{
    QPointer<SidebarViewController> self(this);
    return [self, node = std::move(node)] {
        if (self) {
            self->openInNewTab(*node);
        }
    };
}

void SidebarViewController::fillFavoriteMenu(QMenu& menu, const std::shared_ptr<SidebarItem>& node,
                                             const FavoriteItem& favorite)
{
    QPointer<SidebarViewController> self(this);
    WindowCommandsRef window = windowController_;
    addEntry(menu, L("Open"), [self, node] {
        if (self) {
            self->activate(*node);
        }
    });
    addEntry(menu, L("Open in New Tab"), openInNewTabAction(node));
    // The parameter is a reference, but capturing it by value copies the favourite, so the entry
    // acts on its state at the time the menu was built.
    addEntry(menu, L("Open in Other Pane"), [window, favorite] {
        if (window) {
            window->openInOtherPane(favorite.location);
        }
    });
    // Only a local location gets this entry, because what is handed on is a bare path that says
    // nothing of a server.
    if (favorite.location.isLocal()) {
        addEntry(menu, L("Show in File Manager"), [self, favorite] {
            std::vector<std::string> paths{favorite.location.path()};
            runOffMainThread(
                self.data(), std::stop_token{},
                [paths] {
                    core::OpenService::reveal(paths, core::OwnDesktopEntry::desktopID);
                    return true;
                },
                [](auto) {});
        });
    }
    menu.addSeparator();
    addEntry(menu, L("Remove from Sidebar"), [self, favorite] {
        if (self) {
            self->removeFavorite(favorite);
        }
    });
}

void SidebarViewController::fillVolumeMenu(QMenu& menu, const std::shared_ptr<SidebarItem>& node,
                                           const VolumeInfo& volume)
{
    QPointer<SidebarViewController> self(this);
    addEntry(menu, L("Open"), [self, volume] {
        if (self && self->onNavigate) {
            self->onNavigate(FileLocation::local(volume.mountPath));
        }
    });
    addEntry(menu, L("Open in New Tab"), openInNewTabAction(node));
    addEntry(menu, L("Add to Favorites"), [self, volume] {
        if (self) {
            self->addFavorite(FileLocation::local(volume.mountPath), volume.name);
        }
    });
    // Volumes are looked up by mount path, here and in the set of running ejections below.
    if (wifiVolumes.contains(volume.mountPath)) {
        addEntry(menu, L("Reconnect over Ethernet"), [self, volume] {
            if (self) {
                self->reconnectOverEthernet(volume);
            }
        });
    }
    // The entry needs a service that can eject, a volume that allows it and no ejection of the
    // same mount path already under way. The last test keeps a second request from being started
    // from the menu.
    if (sidebarServices().ejectVolume && volume.canEject() && !ejecting.contains(volume.mountPath)) {
        menu.addSeparator();
        addEntry(menu, L("Eject “%@”", volume.name), [self, volume] {
            if (self) {
                self->eject(volume);
            }
        });
    }
}

void SidebarViewController::fillServerMenu(QMenu& menu, const std::shared_ptr<SidebarItem>& node,
                                           const ServerConfig& server)
{
    QPointer<SidebarViewController> self(this);
    WindowCommandsRef window = windowController_;
    addEntry(menu, L("Connect"), [window, server] {
        if (window) {
            window->openServer(server);
        }
    });
    addEntry(menu, L("Open in New Tab"), openInNewTabAction(node));
    addEntry(menu, L("Open in Other Pane"), [window, server] {
        if (window) {
            window->openServerInOtherPane(server);
        }
    });
    const auto& services = sidebarServices();
    // The service may be unset, so it is tested before it is called. The answer is taken once,
    // while the menu is built; a connection that changes while the menu is open does not alter the
    // entries.
    if (services.isConnected && services.isConnected(server.id)) {
        addEntry(menu, L("Disconnect"), [self, server] {
            // The disconnect needs only the copied server id, so it runs even if the sidebar has
            // gone. Only reloading the rows depends on self.
            if (auto& disconnect = sidebarServices().disconnect) {
                disconnect(server.id);
            }
            if (self) {
                self->reloadServers();
            }
        });
    }
    menu.addSeparator();
    QAction* edit = addEntry(menu, L("Edit…"), [window, server] {
        if (auto& editServer = sidebarServices().editServer) {
            editServer(window ? window->dialogParent() : nullptr, server);
        }
    });
    // Without an edit service the entry stays visible but greyed out. Its action tests the service
    // again, since it is looked up afresh on the click.
    edit->setEnabled(static_cast<bool>(services.editServer));
    // Nothing happens until the question is answered. The connection is then closed before the
    // server is removed from the store, and the notification comes last, so that listeners read a
    // list without the server.
    addEntry(menu, L("Forget Server"), [self, window, server] {
        confirmForget(server, window ? window->dialogParent() : nullptr, [self, server] {
            if (auto& disconnect = sidebarServices().disconnect) {
                disconnect(server.id);
            }
            if (self) {
                AppStateStore::shared().removeServer(server.id);
                // Every window's sidebar lists the servers.
                NotificationCenter::shared().post(sorvelServersChanged);
            }
        });
    });
}

void SidebarViewController::fillTagMenu(QMenu& menu, const FinderTag& tag)
{
    QPointer<SidebarViewController> self(this);
    const std::string name = tag.name;
    // The state decides only the title. Both titles send the same tag name to onTagFilter, so
    // telling switching on from switching off is left to that callback.
    const bool active = activeTagFilter && activeTagFilter() == name;
    addEntry(menu, active ? L("Stop Filtering") : L("Filter Active Pane"), [self, name] {
        if (self && self->onTagFilter) {
            self->onTagFilter(name);
        }
    });
}

} // namespace sorvel::app
