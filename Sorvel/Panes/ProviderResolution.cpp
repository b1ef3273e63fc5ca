/*
 * Finds a location's provider by trying the cheapest source first: the local one, then a provider
 * the registry already holds, and last a blocking connect with the server's remembered
 * configuration. The registry is the shared state, kept behind a mutex that is held only to swap
 * or copy the pointer, so a slow connect does not hold up other look-ups. A failed request comes
 * back through requestFailed, which passes only connection losses on to the registry.
 */
#include "Sorvel/Panes/ProviderResolution.h"

#include <mutex>

#include "Sorvel/Concurrency/OffMainThread.h"
#include "Sorvel/State/AppStateStore.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Issues/TransferIssue.h"
#include "SorvelBase/Text/Localization.h"
#include "SorvelCore/Local/LocalFileProvider.h"

namespace sorvel::app::ProviderResolution {

namespace {

struct Installed {
    std::mutex lock;
    std::shared_ptr<ProviderRegistry> registry;
};

Installed& current()
{
    static Installed installed;
    return installed;
}

std::shared_ptr<FileProvider> localProvider()
{
    // The local provider lives for the whole run; the pointer only shares its type with server ones.
    static const std::shared_ptr<FileProvider> local(&core::LocalFileProvider::shared(), [](FileProvider*) {});
    return local;
}

} // namespace

} // namespace sorvel::app::ProviderResolution

namespace sorvel::app {

ServerLosses& ServerLosses::shared()
{
    static ServerLosses losses;
    return losses;
}

} // namespace sorvel::app

namespace sorvel::app::ProviderResolution {

void install(std::shared_ptr<ProviderRegistry> registry)
{
    std::lock_guard guard(current().lock);
    current().registry = std::move(registry);
}

// Returns a copy, so the caller's registry stays alive even if install replaces it meanwhile.
std::shared_ptr<ProviderRegistry> installed()
{
    std::lock_guard guard(current().lock);
    return current().registry;
}

std::shared_ptr<FileProvider> resolveProvider(const FileLocation& location)
{
    auto serverID = location.serverID();
    if (!serverID) {
        return localProvider();
    }
    auto registry = installed();
    if (registry) {
        if (auto provider = registry->provider(*serverID)) {
            return provider;
        }
    }
    // The configuration is looked up before the registry is checked, so an unknown server is
    // reported as not found even when no registry is installed.
    auto config = onMainThread([id = *serverID] { return AppStateStore::shared().server(id); });
    if (!config) {
        throw SorvelError::notFound(L("server"));
    }
    if (!registry) {
        throw SorvelError::system(ErrorIdentity::sorvel(SorvelIssueCode::serverNotConnected,
                                                        L("The server is not connected.")));
    }
    return registry->connect(*config);
}

void requestFailed(const FileLocation& location, const std::exception_ptr& error)
{
    auto serverID = location.serverID();
    auto registry = installed();
    if (!serverID || !registry || !error) {
        return;
    }
    // The issue is built only to classify the error; it is not shown or stored here.
    auto issue = TransferIssue::from(error, TransferIssue::Stage::scanSource, location.path(), std::nullopt, true,
                                     false, 1);
    if (issue.isConnectionLoss()) {
        registry->markLost(*serverID);
    }
}

} // namespace sorvel::app::ProviderResolution
