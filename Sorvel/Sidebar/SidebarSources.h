// What the sidebar shows and does that other parts of the program own: the mounted volumes and their
// ejecting, the computers of the local network and the access to it, the state of the server
// connections, the server edit sheet and the tags. Each is a function that its part installs at
// start-up. Until then the volumes come from the kernel's mount table (the root, removable media and
// network mounts) and the sidebar shows no computers and no connection states, and offers no eject.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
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

class QWidget;

namespace sorvel::app {

enum class VolumeKind { network, internal, external, diskImage, other };

// One mounted volume.
struct VolumeInfo {
    std::string name;
    std::string mountPath;
    VolumeKind kind = VolumeKind::other;
    // The file-system type of a network volume ("cifs", "nfs4", "fuse.sshfs").
    std::string protocolName;
    bool isEjectable = false;
    bool isRemovable = false;
    bool isInternal = false;
    bool isReadOnly = false;
    bool isBootVolume = false;
    std::optional<std::int64_t> totalCapacity;
    std::optional<std::int64_t> availableCapacity;
    std::string fileSystem;
    std::optional<std::string> fileSystemDescription;
    std::optional<std::string> remountURL;

    // Never the boot volume; ejectable and removable volumes, and network, external and disk-image ones.
    bool canEject() const;

    bool operator==(const VolumeInfo&) const = default;
};

// The computers of the local network and the access to it are the network browser's.
using core::NetworkHost;
namespace LocalNetworkAccess = core::LocalNetworkAccess;

// A server's connection as the connection manager reports it.
struct ConnectionStatus {
    enum class State { failed, disconnected, connecting, connected };
    State state = State::disconnected;
    QString message; // of a failure
};

struct SidebarServices {
    // The mounted volumes, the boot volume first and the others by name. Blocking: off the main thread.
    std::function<std::vector<VolumeInfo>()> volumes;
    // Calls `changed` (on any thread) after each mount, unmount or rename until the token goes.
    std::function<std::shared_ptr<void>(std::function<void()> changed)> observeVolumes;
    // Ejects a volume; `done` gets the error, null on success, on the main thread. None: no eject.
    std::function<void(const VolumeInfo&, std::function<void(std::exception_ptr)> done)> ejectVolume;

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

    // The mount table, no network computers, no connections, the tag service's tags.
    static SidebarServices defaults();
};

// Main thread; the start-up and tests replace members.
SidebarServices& sidebarServices();

// The mount table's root, removable and network mounts, as volumes, in sidebar order.
std::vector<VolumeInfo> mountTableVolumes();
// Watches the mount table for changes (the kernel flags /proc/self/mountinfo); main thread.
std::shared_ptr<void> observeMountTable(std::function<void()> changed);

// Notifications of the sidebar's sources (NotificationCenter, no object).
inline const QString sorvelFavoritesChanged = QStringLiteral("vantrel.Sorvel.favoritesChanged");
inline const QString sorvelServersChanged = QStringLiteral("vantrel.Sorvel.serversChanged");
inline const QString networkBrowserChanged = QStringLiteral("vantrel.Sorvel.networkBrowserChanged");

} // namespace sorvel::app
