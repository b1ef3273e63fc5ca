#include "Sorvel/Operations/OperationServices.h"

#include "Sorvel/Operations/ExplanationQueue.h"
#include "Sorvel/Panes/PaneModel.h"
#include "Sorvel/State/AppStateStore.h"
#include "SorvelCore/Engine/FileOperationEngine.h"
#include "SorvelCore/Local/LocalFileProvider.h"

namespace sorvel::app {

namespace {

// The local provider lives for the whole run; the pointer only lends it.
std::shared_ptr<FileProvider> localProvider()
{
    return std::shared_ptr<FileProvider>(&core::LocalFileProvider::shared(), [](FileProvider*) {});
}

} // namespace

OperationServices OperationServices::defaults()
{
    OperationServices services;
    services.resolveProvider = &PaneModel::resolveProvider;
    services.server = [](const QUuid& id) { return AppStateStore::shared().server(id); };
    services.engine = std::make_shared<const core::FileOperationEngine>(
        [](const FileLocation& location) -> std::shared_ptr<FileProvider> {
            return location.isRemote() ? nullptr : localProvider();
        },
        [](const QUuid&) { return nullptr; });
    services.explanations = &ExplanationQueue::shared();
    return services;
}

OperationServices& operationServices()
{
    static auto* services = new OperationServices(OperationServices::defaults());
    return *services;
}

} // namespace sorvel::app
