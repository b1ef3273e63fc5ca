// Which file provider serves a location: the local provider for local folders and the applications
// view, the registered provider of a connected server, or a remembered server connected on demand.
//
//     auto provider = ProviderResolution::resolveProvider(location); // off the UI thread; may throw
//     auto items = provider->list(location, false);
//
// Servers are reached through the ProviderRegistry that the server connections install at start-up;
// until one is installed no server location resolves.
#pragma once

#include <exception>
#include <memory>

#include <QObject>
#include <QUuid>

#include "SorvelBase/Model/FileLocation.h"
#include "SorvelBase/Providers/FileProvider.h"
#include "SorvelBase/Servers/ServerConfig.h"

namespace sorvel::app {

// The live server connections as provider resolution sees them.
class ProviderRegistry {
public:
    virtual ~ProviderRegistry() = default;

    // The provider registered for a connected server, or null while it is not connected. Any thread;
    // never waits for the network.
    virtual std::shared_ptr<FileProvider> provider(const QUuid& serverID) = 0;

    // Connects a remembered server and returns its provider, registered from then on. An attempt
    // already under way for the same server is awaited, not repeated. Blocks, so it is called off the
    // UI thread; it may ask the user for a secret or a host-key decision through the UI. Throws the
    // connection's or the authentication's error unchanged.
    virtual std::shared_ptr<FileProvider> connect(const ServerConfig& config) = 0;

    // A request of the server's provider failed because its connection is gone: the connection is
    // checked and, when dead, dropped, so that the next resolution connects again. Main thread.
    virtual void markLost(const QUuid& serverID) { (void)serverID; }
};

// Where the panes hear that a server's connection ended by itself, with the error a request on it
// would meet: each pane showing a folder of that server shows the loss as its next listing would,
// without making a request. What waits for the server to be connected hears of that here too. Main
// thread.
class ServerLosses : public QObject {
    Q_OBJECT

public:
    static ServerLosses& shared();
    void report(const QUuid& serverID, const std::exception_ptr& error) { emit lost(serverID, error); }
    void reportConnected(const QUuid& serverID) { emit connected(serverID); }

signals:
    void lost(const QUuid& serverID, const std::exception_ptr& error);
    // The server's connection is live and its provider registered.
    void connected(const QUuid& serverID);
};

namespace ProviderResolution {

// Installs the registry that serves server locations (null removes it). Main thread, at start-up.
void install(std::shared_ptr<ProviderRegistry> registry);
std::shared_ptr<ProviderRegistry> installed();

// The provider of a location. A local location and the applications view get the local provider at
// once; a server location gets its registered provider, else its remembered server is connected
// first. A server that is not remembered fails with SorvelError::notFound of the localised word
// "server" ("Item not found: server"); a failed connection fails with the connection's error.
// Blocks while a server connects: call it off the UI thread. It reads the remembered servers on the
// main thread, which therefore must not wait for it.
std::shared_ptr<FileProvider> resolveProvider(const FileLocation& location);

// After a request for `location` failed with `error`: when the location is on a server and the error
// means its connection is lost, tells the installed registry (markLost). Main thread.
void requestFailed(const FileLocation& location, const std::exception_ptr& error);

} // namespace ProviderResolution

} // namespace sorvel::app
