// What the sidebar shows and does that other parts of the program own: the mounted volumes and their
// ejecting, the computers of the local network and the access to it, the state of the server
// connections, the server edit sheet and the tags. Each is a function that its part installs at
// start-up. Until then the volumes, their ejecting and network mounting are the core's, and the sidebar
// shows no computers and no connection states.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QString>
#include <QUuid>

#include "SorvelBase/Model/FinderTag.h"
#include "SorvelBase/Servers/ServerConfig.h"
#include "SorvelCore/Network/Discovery/LocalNetworkAccess.h"
#include "SorvelCore/Network/Discovery/NetworkHost.h"
#include "SorvelCore/Network/NetworkLinks.h"
#include "SorvelCore/Network/NetworkMounter.h"
#include "SorvelCore/Volumes/VolumeInfo.h"

class QWidget;

namespace sorvel::app {

// The volumes are the core's, as its volume monitor lists them.
using VolumeKind = core::VolumeKind;
using VolumeInfo = core::VolumeInfo;

// The computers of the local network and the access to it are the network browser's.
using core::NetworkHost;
namespace LocalNetworkAccess = core::LocalNetworkAccess;

// A server's connection as the connection manager reports it.
struct ConnectionStatus {
    enum class State { failed, disconnected, connecting, connected, lost };
    State state = State::disconnected;
    QString message; // of a failure, or why the connection was lost
    std::optional<std::chrono::system_clock::time_point> since; // when it was lost
};

struct SidebarServices {
    // The mounted volumes, the boot volume first and the others by name. Blocking: off the main thread.
    std::function<std::vector<VolumeInfo>()> volumes;
    // Calls `changed` (on any thread) after each mount, unmount or rename until the token goes.
    std::function<std::shared_ptr<void>(std::function<void()> changed)> observeVolumes;
    // Ejects a volume; `done` gets the error, null on success, on the main thread. None: no eject.
    std::function<void(const VolumeInfo&, std::function<void(std::exception_ptr)> done)> ejectVolume;

    // Network mounting and the links of SMB mounts; each blocks, so the sidebar calls it off the main
    // thread. The address to mount (a DNS-SD name resolved while a wired link is up); the mount, asking
    // through the interaction, with its mount points; the remount plan over the server's address; the
    // link status of SMB mounts.
    std::function<std::string(const std::string& url)> preferringAddress;
    std::function<std::vector<std::string>(const std::string& url, core::MountInteraction& interaction)> mountShare;
    std::function<core::NetworkMounter::RemountPlan(const std::string& path, const std::vector<std::string>& among)>
        ethernetRemountPlan;
    std::function<std::map<std::string, core::NetworkLinks::MountStatus>(
        const std::vector<std::string>& paths, const std::map<std::string, core::NetworkLinks::LinkKind>& kinds)>
        mountStatuses;

    // The network browser: its hosts in display order and its access state (main thread); it posts
    // networkBrowserChanged on the notification centre when either changes.
    std::function<std::vector<NetworkHost>()> networkHosts;
    std::function<LocalNetworkAccess::State()> networkAccess;
    std::function<void()> startNetworkBrowser;

    // The connection manager: a server's status (none: no entry), whether it has a live connection, and
    // ending it.
    std::function<std::optional<ConnectionStatus>(const QUuid&)> connectionStatus;
    std::function<bool(const QUuid&)> isConnected;
    std::function<void(const QUuid&)> disconnect;
    // The connect sheet editing a server; it posts sorvelServersChanged when it stored the server.
    std::function<void(QWidget* window, const ServerConfig& server)> editServer;

    // The offered tags, colour tags first.
    std::function<std::vector<FinderTag>()> tags;

    // The volume monitor, GVfs mounting, the network links, no network computers, no connections, the
    // tag service's tags.
    static SidebarServices defaults();
};

// Main thread; the start-up and tests replace members.
SidebarServices& sidebarServices();

// Notifications of the sidebar's sources (NotificationCenter, no object).
inline const QString sorvelFavoritesChanged = QStringLiteral("vantrel.Sorvel.favoritesChanged");
inline const QString networkBrowserChanged = QStringLiteral("vantrel.Sorvel.networkBrowserChanged");

} // namespace sorvel::app
