// The server locations of the panes and the operations, as the connection manager serves them: a
// connected server's provider from the provider registry, and a remembered server connected through
// the manager when it has none (an attempt under way is joined). A connection the manager finds lost is
// shown by the panes of its server (ServerLosses) while the registry is installed, and a server it has
// connected is announced there.
#pragma once

#include <QMetaObject>

#include "Sorvel/Panes/ProviderResolution.h"

namespace sorvel::app {

class ConnectionManager;
class ProviderStore;

class ConnectionProviderRegistry : public ProviderRegistry {
public:
    // The program's registry and manager by default.
    ConnectionProviderRegistry();
    ConnectionProviderRegistry(ProviderStore& registry, ConnectionManager& manager);
    ~ConnectionProviderRegistry() override;
    ConnectionProviderRegistry(const ConnectionProviderRegistry&) = delete;
    ConnectionProviderRegistry& operator=(const ConnectionProviderRegistry&) = delete;

    std::shared_ptr<FileProvider> provider(const QUuid& serverID) override;
    // Off the UI thread: asks the manager on the main thread and waits for the shared result.
    std::shared_ptr<FileProvider> connect(const ServerConfig& config) override;
    void markLost(const QUuid& serverID) override;

private:
    ProviderStore& registry_;
    ConnectionManager& manager_;
    QMetaObject::Connection losses_;
    QMetaObject::Connection connections_;
};

} // namespace sorvel::app
