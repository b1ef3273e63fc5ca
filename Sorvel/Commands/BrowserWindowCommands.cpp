/*
 * Turns a failed server connection into an error banner, or into a log warning when the services
 * hold no banner object.
 */
#include "Sorvel/Commands/BrowserWindowCommands.h"

#include "Sorvel/Operations/OperationServices.h"
#include "Sorvel/State/Localization.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::app {

void reportConnectionFailure(const std::exception_ptr& error, const ServerConfig& server, const FileLocation& location)
{
    auto* banners = operationServices().banners;
    // Without banners the warning carries the server's name and the error; `location` reaches the
    // banner only.
    if (banners == nullptr) {
        Log::warning(LogCategory::ssh, "Connection failed", LogParams{{"server", server.name}}, error);
        return;
    }
    banners->report(error, L("Cannot connect to “%@”", server.name), TransferIssue::Operation::connect,
                    location, std::nullopt, TransferIssue::Stage::remote, std::nullopt);
}

} // namespace sorvel::app
