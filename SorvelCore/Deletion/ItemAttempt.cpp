// One item's step with the engine's issue absorption around it.
#include "SorvelCore/Deletion/ItemAttempt.h"

#include <algorithm>

namespace sorvel::core::ItemAttempt {

bool attempt(const FileOperationEngine& engine, const ExecState& state, TransferIssue::Stage stage,
             const FileLocation& location, int affected, const std::function<void()>& step)
{
    for (;;) {
        const auto mark = state.reportedCount();
        try {
            step();
            return true;
        } catch (...) {
            auto error = std::current_exception();
            auto since = state.reportedSince(mark);
            if (std::any_of(since.begin(), since.end(), [](const auto& issue) { return issue.isFatal; })) {
                throw;
            }
            if (!engine.absorb(error, stage, location, std::nullopt, affected)) {
                return false;
            }
            FileOperationEngine::checkpoint();
        }
    }
}

} // namespace sorvel::core::ItemAttempt
