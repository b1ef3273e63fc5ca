// The operation centre's "Retry Failed Items": an ended record's transfers again as one new record,
// then the originals its moves left behind, the deletions and the moves to the Trash, each through the
// command that does that work.
#pragma once

#include <functional>

#include <QObject>

#include "Sorvel/Operations/OperationCenter.h"

namespace sorvel::app {

class RetryCommands {
public:
    explicit RetryCommands(OperationCenter& center) : center_(center) {}

    // What OperationCenter::retryFailed says.
    void retryFailed(OperationRecord& record, QObject* window, UndoChain* undoChain);

private:
    // Removes the originals a move left behind (the plan's originalsToDelete), each only once the rule
    // that removes moved originals, asked again, lets it go; `then` runs when the removal has started,
    // or when none of them is there any more.
    void deleteOriginals(const core::RetryPlan& plan, OperationRecord& record, std::function<void()> then);

    OperationCenter& center_;
};

} // namespace sorvel::app
