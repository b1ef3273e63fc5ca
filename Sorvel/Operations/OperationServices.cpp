/*
 * Builds the default services on first use and hands every caller the same mutable instance, so a
 * member replaced there is what later callers see.
 */
#include "Sorvel/Operations/OperationServices.h"

#include "Sorvel/Explanations/ExplanationQueue.h"
#include "Sorvel/Panes/PaneModel.h"
#include "Sorvel/Panes/ProviderStore.h"
#include "Sorvel/State/AppStateStore.h"

namespace sorvel::app {

OperationServices OperationServices::defaults()
{
    OperationServices services;
    services.resolveProvider = &PaneModel::resolveProvider;
    // Asks the store at each call, whereas the engine below is fetched once, here.
    services.server = [](const QUuid& id) { return AppStateStore::shared().server(id); };
    services.engine = ProviderStore::shared().engine();
    services.explanations = &ExplanationQueue::shared();
    return services;
}

OperationServices& operationServices()
{
    // Never deleted, so the reference stays valid even while static objects are destroyed at exit.
    static auto* services = new OperationServices(OperationServices::defaults());
    return *services;
}

} // namespace sorvel::app
