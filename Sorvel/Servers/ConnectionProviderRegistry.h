// The server locations of the panes and the operations, as the connection manager serves them: a
// connected server's provider from the provider registry, and a remembered server connected through
// the manager when it has none (an attempt under way is joined).
#pragma once

#include "Sorvel/Panes/ProviderResolution.h"

namespace sorvel::app {

class ConnectionManager;
class ProviderStore;

class ConnectionProviderRegistry : public ProviderRegistry {
public:
    // The program's registry and manager by default.
    ConnectionProviderRegistry();
    ConnectionProviderRegistry(ProviderStore& registry, ConnectionManager& manager);

    std::shared_ptr<FileProvider> provider(const QUuid& serverID) override;
    // Off the UI thread: asks the manager on the main thread and waits for the shared result.
    std::shared_ptr<FileProvider> connect(const ServerConfig& config) override;
    void markLost(const QUuid& serverID) override;

private:
    ProviderStore& registry_;
    ConnectionManager& manager_;
};

} // namespace sorvel::app
