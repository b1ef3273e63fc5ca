// The logged action around a single-item step (new folder, rename, undo): the work ends it as
// succeeded with its result; an error ends it as failed or cancelled and goes to the caller unchanged.
#pragma once

#include <string>

#include "SorvelBase/Errors/IsCancellation.h"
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

} // namespace sorvel::core
