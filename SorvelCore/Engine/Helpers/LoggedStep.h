// The logged action around a single-item step (new folder, rename, undo): the work ends it as
// succeeded with its result; an error ends it as failed or cancelled and goes to the caller unchanged.
// Also the result of a step that made or moved one item.
#pragma once

#include <chrono>
#include <string>
#include <utility>

#include "SorvelBase/Errors/IsCancellation.h"
#include "SorvelBase/Model/FileLocation.h"
#include "SorvelCore/Engine/Model/UndoRecord.h"
#include "SorvelCore/Operations/OperationResult.h"
#include "SorvelLog/Logger/ActionToken.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelLog/Logger/SorvelLogger.h"

namespace sorvel::core {

template <typename Work> auto loggedStep(const std::string& name, LogParams params, Work&& work)
{
    auto action = SorvelLogger::shared().begin(name, LogCategory::fileOps, std::move(params));
    try {
        auto result = work(*action);
        // Ignored when the work has ended the action already, as it does with its result parameter.
        action->succeed();
        return result;
    } catch (...) {
        auto error = std::current_exception();
        if (isCancellation(error)) {
            action->cancel();
        } else {
            action->fail(error);
        }
        throw;
    }
}

// One item made or moved to `created` since `start`, undone by `undo`.
inline OperationResult singleItemResult(UndoRecord undo, const FileLocation& created,
                                        std::chrono::steady_clock::time_point start)
{
    OperationResult result;
    result.undo = std::move(undo);
    result.createdLocations = {created};
    result.items = 1;
    result.duration = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}

} // namespace sorvel::core
