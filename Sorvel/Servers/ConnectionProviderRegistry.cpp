/*
 * Answers provider lookups from the provider registry and passes connects and loss reports to the
 * connection manager. While an instance lives, two handlers on the manager's signals keep
 * ServerLosses told of lost and newly connected servers.
 */
#include "Sorvel/Servers/ConnectionProviderRegistry.h"

#include "Sorvel/Concurrency/OffMainThread.h"
#include "Sorvel/Panes/ProviderStore.h"
#include "Sorvel/Servers/ConnectionManager.h"
#include "SorvelSFTP/Provider/SFTPFileProvider.h"

namespace sorvel::app {

ConnectionProviderRegistry::ConnectionProviderRegistry()
    : ConnectionProviderRegistry(ProviderStore::shared(), ConnectionManager::shared())
{
}

ConnectionProviderRegistry::ConnectionProviderRegistry(ProviderStore& registry, ConnectionManager& manager)
    : registry_(registry), manager_(manager)
{
    losses_ = QObject::connect(&manager, &ConnectionManager::connectionLost, &manager,
                               [&manager](const QUuid& serverID) {
                                   ServerLosses::shared().report(serverID, manager.lossError(serverID));
                               });
    connections_ = QObject::connect(
        &manager, &ConnectionManager::statusChanged, &manager, [&manager](const QUuid& serverID) {
            // Every status change arrives here, so the others are filtered out; equality covers
            // the message and time too, both empty in `connected()`.
            if (manager.status(serverID) == ConnectionManager::Status::connected()) {
                ServerLosses::shared().reportConnected(serverID);
            }
        });
}

ConnectionProviderRegistry::~ConnectionProviderRegistry()
{
    // The handlers have the manager as their context, not this object, so they would go on
    // reporting after its end.
    QObject::disconnect(losses_);
    QObject::disconnect(connections_);
}

std::shared_ptr<FileProvider> ConnectionProviderRegistry::provider(const QUuid& serverID)
{
    return registry_.provider(FileLocation::remote(serverID, "/"));
}

std::shared_ptr<FileProvider> ConnectionProviderRegistry::connect(const ServerConfig& config)
{
    auto connected = onMainThread([this, config] { return manager_.connect(config); });
    // Blocks until the shared attempt ends; a failed attempt's error is thrown from here.
    return connected.get().provider;
}

void ConnectionProviderRegistry::markLost(const QUuid& serverID)
{
    manager_.markLost(serverID);
}

} // namespace sorvel::app
