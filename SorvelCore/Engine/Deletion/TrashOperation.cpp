// Move to Trash: items trashed one after another, each pair of original and Trash location kept for
// the undo, every failure of an item handed to the engine's issue absorption.
#include "SorvelCore/Engine/Deletion/TrashOperation.h"

#include <chrono>

#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Providers/FileProvider.h"
#include "SorvelBase/Text/Localization.h"
#include "SorvelCore/Engine/Deletion/ItemAttempt.h"
#include "SorvelCore/Engine/FileOperationEngine.h"
#include "SorvelCore/Engine/Progress/ProgressReporter.h"
#include "SorvelCore/Util/SorvelErrors.h"
#include "SorvelLog/Logger/ActionToken.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::core {

namespace {

SorvelError noTrash() { return SorvelError::unsupported(L("This location has no Trash. Delete the items instead.")); }

// Any exception type will do here: wrapping turns it into a SorvelError for this path, and only
// the kind of that error is compared.
bool isNotFound(const std::exception_ptr& error, const FileLocation& location)
{
    return SorvelErrors::wrap(error, location.path()).kind() == SorvelError::Kind::notFound;
}

// Builds the result for both endings of the run, the normal one and the failed one. The item count
// is the number of pairs, so an item that failed or was already gone is not in it. Without a pair
// the result carries no undo record. Mark 0 asks the state for its whole issue list.
OperationResult trashResult(const std::vector<TrashPair>& pairs, const ExecState& state,
                            ExecState::Clock::time_point start)
{
    OperationResult result;
    if (!pairs.empty()) {
        result.undo = UndoRecord::trashed(pairs);
    }
    result.items = static_cast<std::int64_t>(pairs.size());
    result.duration = std::chrono::duration<double>(ExecState::Clock::now() - start).count();
    result.issues = state.reportedSince(0);
    return result;
}

} // namespace

OperationResult TrashOperation::run(const std::vector<FileItem>& items, std::shared_ptr<TransferContext> context,
                                    const FileOperationEngine::ProgressHandler& progress) const
{
    // Only the issue list of this state is read here. The trashed pairs live in a vector of their
    // own, not in the state's `trashed` field.
    auto state = std::make_shared<ExecState>();
    return ItemAttempt::runBound(context, TransferIssue::Operation::trash, state, [&] {
        const auto start = ExecState::Clock::now();
        const auto run = TransferContext::current();
        // Without a bound context the run does not continue on errors, and a vanished item then
        // counts as a failure like any other.
        const bool continueOnError = run && run->continueOnError();
        auto action = ItemAttempt::beginAction("operation.trash", items, continueOnError);
        ProgressReporter reporter(0, static_cast<std::int64_t>(items.size()), std::nullopt,
                                  run ? run->control() : nullptr, progress);
        reporter.setPhase(TransferPhase::transferring);
        // Declared outside the try block so that the catch below can still report what reached the
        // Trash before the failure.
        std::vector<TrashPair> pairs;
        try {
            for (const auto& item : items) {
                FileOperationEngine::checkpoint();
                const auto location = FileOperationEngine::resolved(item.location);
                reporter.setFile(item.name);
                auto unit = reporter.beginUnit();
                ItemAttempt::attempt(engine_, *state, TransferIssue::Stage::trash, location, 1, [&] {
                    auto owner = engine_.provider(location);
                    if (!owner->capabilities().contains(ProviderCapabilities::trash)) {
                        throw noTrash();
                    }
                    std::optional<FileLocation> inTrash;
                    try {
                        inTrash = owner->moveToTrash(location);
                    } catch (...) {
                        // An item that vanished already is where the user wanted it, so a
                        // continuing run leaves the attempt normally: no issue and no pair. With
                        // three items of which one is gone, the result says 2 items while the
                        // reporter has ended 3 units.
                        if (continueOnError && isNotFound(std::current_exception(), location)) {
                            Log::info(LogCategory::fileOps, "Item to trash already gone",
                                      LogParams{{"path", FileOperationEngine::logPath(location)}});
                            return;
                        }
                        throw;
                    }
                    // An empty answer means the provider gave no Trash location. Without one there
                    // is nothing to pair for the undo, so it is treated like a provider that lacks
                    // the capability.
                    if (!inTrash) {
                        throw noTrash();
                    }
                    pairs.push_back(FileOperationEngine::trashPair(location, *inTrash));
                });
                // Also reached when the attempt absorbed a failure, so the item progress moves on
                // by one for each item handled.
                reporter.endUnit(unit, std::nullopt, 1);
            }
            reporter.finish();
            auto result = trashResult(pairs, *state, start);
            action->succeed({{"trashed", std::to_string(pairs.size())}, {"issues", std::to_string(result.issues.size())}});
            return result;
        } catch (...) {
            // The partial result goes along with the error, so items trashed before the failure
            // keep their undo record.
            ItemAttempt::fail(std::current_exception(), *action,
                              {{"trashed", std::to_string(pairs.size())}, {"issues", std::to_string(state->reportedCount())}},
                              trashResult(pairs, *state, start));
        }
    });
}

} // namespace sorvel::core
