// The registry through which everything reaches a server: which file provider serves a location and
// which transfer service serves a server, and the program's one file operation engine, wired to both
// look-ups. Local locations and the applications view are always the local provider's; a server has a
// provider and a transfer service exactly while its connection is registered here.
//
//     ProviderStore::shared().registerServer(id, provider, transfer); // the connection manager
//     auto provider = ProviderStore::shared().provider(location);    // null: not connected
//
// Any thread. Both maps change together under one lock, held for one map access only: a look-up never
// waits for a connection and never starts one (connecting is the callers' job).
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include <QUuid>

#include "SorvelBase/Model/FileLocation.h"

namespace sorvel {
class FileProvider;
class RemoteTransferring;
} // namespace sorvel
namespace sorvel::core {
class FileOperationEngine;
}

namespace sorvel::app {

class ProviderStore {
public:
    static ProviderStore& shared();

    // A registry of its own, with an engine over its own look-ups (tests).
    ProviderStore();
    ProviderStore(const ProviderStore&) = delete;
    ProviderStore& operator=(const ProviderStore&) = delete;

    // Sets the server's provider and transfer service, replacing earlier ones.
    void registerServer(const QUuid& serverID, std::shared_ptr<FileProvider> provider,
                        std::shared_ptr<RemoteTransferring> transfer);
    // Removes both; a server without entries stays as it was. What was looked up before stays usable.
    void unregister(const QUuid& serverID);

    // The local provider for a local location and the applications view; for a server location its
    // server's provider, or null while none is registered.
    std::shared_ptr<FileProvider> provider(const FileLocation& location) const;
    // The server's transfer service, or null.
    std::shared_ptr<RemoteTransferring> transfer(const QUuid& serverID) const;
    // The engine, over provider() and transfer(); immutable and thread-safe.
    const std::shared_ptr<const core::FileOperationEngine>& engine() const { return engine_; }

private:
    struct Entry {
        std::shared_ptr<FileProvider> provider;
        std::shared_ptr<RemoteTransferring> transfer;
    };

    mutable std::mutex lock_;
    // One map for both services keeps them changing together; the look-ups each read one of them.
    std::map<QUuid, Entry> servers_;
    std::shared_ptr<const core::FileOperationEngine> engine_;
};

} // namespace sorvel::app
