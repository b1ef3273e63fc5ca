// The context menu of a sidebar row, built afresh each time it opens from the row and the sidebar's
// state at that moment. Each item carries its own action; what it acts on is captured when the menu
// is built, the sidebar weakly.
#include <QMenu>

#include "Sorvel/Operations/CommandSupport.h"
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

} // namespace

void SidebarViewController::fillMenu(QMenu& menu, const SidebarItem& item)
{
    menu.clear();
    QPointer<SidebarViewController> self(this);
    WindowCommandsRef window = windowController_;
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
    auto add = [&menu](const QString& title, std::function<void()> action) {
        QAction* entry = menu.addAction(title);
        QObject::connect(entry, &QAction::triggered, entry, [action = std::move(action)] { action(); });
        return entry;
    };
    auto openInNewTab = [self, node] {
        if (self) {
            self->openInNewTab(*node);
        }
    };

    if (const auto* favoriteRow = node->as<FavoriteItem>()) {
        const FavoriteItem favorite = *favoriteRow;
        add(L("Open"), [self, node] {
            if (self) {
                self->activate(*node);
            }
        });
        add(L("Open in New Tab"), openInNewTab);
        add(L("Open in Other Pane"), [window, favorite] {
            if (window) {
                window->openInOtherPane(favorite.location);
            }
        });
        if (favorite.location.isLocal()) {
            add(L("Show in File Manager"), [self, favorite] {
                std::vector<std::string> paths{favorite.location.path()};
                CommandSupport::offMain<bool>(
                    self.data(),
                    [paths] {
                        core::OpenService::reveal(paths, core::OwnDesktopEntry::desktopID);
                        return true;
                    },
                    [](auto) {});
            });
        }
        menu.addSeparator();
        add(L("Remove from Sidebar"), [self, favorite] {
            if (self) {
                self->removeFavorite(favorite);
            }
        });
    } else if (const auto* volumeRow = node->as<VolumeInfo>()) {
        const VolumeInfo volume = *volumeRow;
        add(L("Open"), [self, volume] {
            if (self && self->onNavigate) {
                self->onNavigate(FileLocation::local(volume.mountPath));
            }
        });
        add(L("Open in New Tab"), openInNewTab);
        add(L("Add to Favorites"), [self, volume] {
            if (self) {
                self->addFavorite(FileLocation::local(volume.mountPath), volume.name);
            }
        });
        if (wifiVolumes.contains(volume.mountPath)) {
            add(L("Reconnect over Ethernet"), [self, volume] {
                if (self) {
                    self->reconnectOverEthernet(volume);
                }
            });
        }
        if (sidebarServices().ejectVolume && volume.canEject() && !ejecting.contains(volume.mountPath)) {
            menu.addSeparator();
            add(L("Eject “%@”", volume.name), [self, volume] {
                if (self) {
                    self->eject(volume);
                }
            });
        }
    } else if (const auto* serverRow = node->as<ServerConfig>()) {
        const ServerConfig server = *serverRow;
        add(L("Connect"), [window, server] {
            if (window) {
                window->openServer(server);
            }
        });
        add(L("Open in New Tab"), openInNewTab);
        add(L("Open in Other Pane"), [window, server] {
            if (window) {
                window->openServerInOtherPane(server);
            }
        });
        const auto& services = sidebarServices();
        if (services.isConnected && services.isConnected(server.id)) {
            add(L("Disconnect"), [self, server] {
                if (auto& disconnect = sidebarServices().disconnect) {
                    disconnect(server.id);
                }
                if (self) {
                    self->reloadServers();
                }
            });
        }
        menu.addSeparator();
        QAction* edit = add(L("Edit…"), [window, server] {
            if (auto& editServer = sidebarServices().editServer) {
                editServer(window ? window->dialogParent() : nullptr, server);
            }
        });
        edit->setEnabled(static_cast<bool>(services.editServer));
        add(L("Forget Server"), [self, window, server] {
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
    } else if (const auto* tagRow = node->as<FinderTag>()) {
        const std::string name = tagRow->name;
        const bool active = activeTagFilter && activeTagFilter() == name;
        add(active ? L("Stop Filtering") : L("Filter Active Pane"), [self, name] {
            if (self && self->onTagFilter) {
                self->onTagFilter(name);
            }
        });
    }
}

} // namespace sorvel::app
