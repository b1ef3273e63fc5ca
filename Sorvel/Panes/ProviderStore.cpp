#include "Sorvel/Panes/ProviderStore.h"

#include "SorvelBase/Providers/FileProvider.h"
#include "SorvelBase/Providers/RemoteTransferring.h"
#include "SorvelCore/Engine/FileOperationEngine.h"
#include "SorvelCore/Local/LocalFileProvider.h"

namespace sorvel::app {

namespace {

std::shared_ptr<FileProvider> localProvider()
{
    // The local provider lives for the whole run; the pointer only shares its type with server ones.
    static const std::shared_ptr<FileProvider> local(&core::LocalFileProvider::shared(), [](FileProvider*) {});
    return local;
}

} // namespace

ProviderStore& ProviderStore::shared()
{
    static auto* store = new ProviderStore();
    return *store;
}

ProviderStore::ProviderStore()
{
    // The engine lives as long as the store; the look-ups reach the store through a plain pointer.
    engine_ = std::make_shared<const core::FileOperationEngine>(
        [this](const FileLocation& location) { return provider(location); },
        [this](const QUuid& serverID) { return transfer(serverID); });
}

void ProviderStore::registerServer(const QUuid& serverID, std::shared_ptr<FileProvider> provider,
                                   std::shared_ptr<RemoteTransferring> transfer)
{
    Entry entry{std::move(provider), std::move(transfer)};
    Entry previous;
    {
        std::lock_guard guard(lock_);
        auto& slot = servers_[serverID];
        previous = std::exchange(slot, std::move(entry));
    }
    // What was replaced ends outside the lock: a provider's destructor may close its session.
}

void ProviderStore::unregister(const QUuid& serverID)
{
    Entry previous;
    {
        std::lock_guard guard(lock_);
        auto found = servers_.find(serverID);
        if (found == servers_.end()) {
            return;
        }
        previous = std::move(found->second);
        servers_.erase(found);
    }
}

std::shared_ptr<FileProvider> ProviderStore::provider(const FileLocation& location) const
{
    auto serverID = location.serverID();
    if (!serverID) {
        return localProvider();
    }
    std::lock_guard guard(lock_);
    auto found = servers_.find(*serverID);
    return found != servers_.end() ? found->second.provider : nullptr;
}

std::shared_ptr<RemoteTransferring> ProviderStore::transfer(const QUuid& serverID) const
{
    std::lock_guard guard(lock_);
    auto found = servers_.find(serverID);
    return found != servers_.end() ? found->second.transfer : nullptr;
}

} // namespace sorvel::app
