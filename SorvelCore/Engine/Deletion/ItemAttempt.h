// The frame that the Trash and the permanent deletion share: the run bound to the engine's inner
// transfer context, and one item's step tried until it succeeds, is given up, or ends the operation.
#pragma once

#include <functional>
#include <memory>

#include "SorvelBase/Issues/TransferIssue.h"
#include "SorvelBase/Model/FileLocation.h"
#include "SorvelCore/Engine/FileOperationEngine.h"
#include "SorvelLog/Logger/ActionToken.h"
#include "SorvelLog/Transfer/TransferContext.h"

namespace sorvel::core::ItemAttempt {

// Runs `body` with the inner context of `operation` bound as the current context when the caller gave
// one (or one is current), and with no current context otherwise.
template <typename Body>
OperationResult runBound(const std::shared_ptr<TransferContext>& context, TransferIssue::Operation operation,
                         const std::shared_ptr<ExecState>& state, Body&& body)
{
    auto parent = context ? context : TransferContext::current();
    if (!parent) {
        auto unbound = TransferContext::bind(nullptr);
        return body();
    }
    auto bound = TransferContext::bind(FileOperationEngine::innerContext(parent, operation, state));
    return body();
}

// True once `step` succeeded; false when the failure was recorded as an issue and the item given up.
// A fatal issue reported during the attempt ends the operation with the step's error, unabsorbed; a
// retry passes the cancellation and pause checkpoint first.
bool attempt(const FileOperationEngine& engine, const ExecState& state, TransferIssue::Stage stage,
             const FileLocation& location, int affected, const std::function<void()>& step);

// Begins the run's logged action with "count", "paths" (the items' log texts) and "continueOnError".
std::shared_ptr<ActionToken> beginAction(const std::string& name, const std::vector<FileItem>& items,
                                         bool continueOnError);

// The way out of a run that stops: a cancellation becomes SorvelError::cancelled, the action ends as
// cancelled or failed with `params`, and the OperationFailure carrying `partial` is thrown.
[[noreturn]] void fail(std::exception_ptr error, ActionToken& action, const LogParams& params,
                       OperationResult partial);

} // namespace sorvel::core::ItemAttempt
