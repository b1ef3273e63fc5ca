// One item's step with the engine's issue absorption around it.
#include "SorvelCore/Engine/Deletion/ItemAttempt.h"

#include <algorithm>

#include "SorvelBase/Errors/IsCancellation.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelCore/Operations/OperationFailure.h"
#include "SorvelCore/Util/SorvelErrors.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelLog/Logger/SorvelLogger.h"

namespace sorvel::core::ItemAttempt {

// Puts the engine's issue handling and the action log around a deletion run, which opens its
// action with beginAction, sends an item's step through attempt and leaves through fail when an
// error ends it. attempt has no retry loop of its own: it forwards to the engine, whose answer it
// returns, and passes no value for the optional argument between location and affected.
bool attempt(const FileOperationEngine& engine, const ExecState& state, TransferIssue::Stage stage,
             const FileLocation& location, int affected, const std::function<void()>& step)
{
    return engine.attempt(state, stage, location, std::nullopt, affected, step);
}

std::shared_ptr<ActionToken> beginAction(const std::string& name, const std::vector<FileItem>& items,
                                         bool continueOnError)
{
    std::vector<std::string> paths;
    paths.reserve(items.size());
    for (const auto& item : items) {
        paths.push_back(FileOperationEngine::logPath(item.location));
    }
    return SorvelLogger::shared().begin(name, LogCategory::fileOps,
                                        {{"count", std::to_string(items.size())},
                                         {"paths", logPaths(paths, 20)},
                                         {"continueOnError", continueOnError ? "true" : "false"}});
}

void fail(std::exception_ptr error, ActionToken& action, const LogParams& params, OperationResult partial)
{
    if (isCancellation(error)) {
        action.cancel(params);
        // Replaces whatever error signalled the cancellation, so the thrown OperationFailure
        // carries one uniform cancelled error; other errors travel on unchanged.
        error = std::make_exception_ptr(SorvelError::cancelled());
    } else {
        action.fail(error, params);
    }
    // The partial result moves into the exception, so the caller still learns what was done before
    // the stop.
    throw OperationFailure(error, std::make_shared<OperationResult>(std::move(partial)));
}

} // namespace sorvel::core::ItemAttempt
