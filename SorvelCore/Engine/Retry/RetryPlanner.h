// What a retry of a finished copy, move, deletion or move to the Trash does again, worked out from the
// operation's origin and its open issues alone.
#pragma once

#include <vector>

#include "SorvelBase/Issues/TransferIssue.h"
#include "SorvelCore/Engine/Retry/RetryPlan.h"

namespace sorvel::core {

class RetryPlanner {
public:
    static RetryPlan plan(const RetryOrigin& origin, const std::vector<TransferIssue>& issues);
};

} // namespace sorvel::core
