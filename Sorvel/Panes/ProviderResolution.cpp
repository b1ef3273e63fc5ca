#include "Sorvel/Panes/ProviderResolution.h"

#include <mutex>

#include "Sorvel/Concurrency/OffMainThread.h"
#include "Sorvel/State/AppStateStore.h"
#include "SorvelBase/Errors/SorvelError.h"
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

void install(std::shared_ptr<ProviderRegistry> registry)
{
    std::lock_guard guard(current().lock);
    current().registry = std::move(registry);
}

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

} // namespace sorvel::app::ProviderResolution
