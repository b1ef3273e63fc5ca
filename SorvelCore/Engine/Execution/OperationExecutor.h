// The execution of a plan with the user's resolutions: the answers are checked before anything is
// written, the entries are sorted into one batch per source provider and the folder merges, and the
// run yields its result with the undo record, or an OperationFailure carrying what was done.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "SorvelCore/Engine/FileOperationEngine.h"

namespace sorvel::core {

class OperationExecutor {
public:
    using Resolutions = FileOperationEngine::Resolutions;
    using ProgressHandler = FileOperationEngine::ProgressHandler;

    explicit OperationExecutor(const FileOperationEngine& engine) : engine_(engine) {}

    // See FileOperationEngine::execute.
    OperationResult execute(const OperationPlan& plan, const Resolutions& resolutions,
                            std::shared_ptr<TransferContext> context, const ProgressHandler& progress) const;

private:
    // The entries sorted for the run: a batch per source provider, in the order they first appear, and
    // the folder merges with the existing folder each goes into.
    struct Work {
        std::vector<std::string> keys;
        std::unordered_map<std::string, std::vector<BatchItem>> batches;
        std::vector<std::pair<const PlannedEntry*, FileLocation>> merges;
    };

    OperationResult run(const OperationPlan& plan, const Resolutions& resolutions, ExecState& state,
                        const ProgressHandler& progress) const;
    // Every conflict has an answer, and one that its entry allows.
    static void checkAnswers(const OperationPlan& plan, const Resolutions& resolutions);
    // The names a kept-both item must not take: the destination's and those the plan gives.
    std::set<std::string> takenNames(const OperationPlan& plan, const Resolutions& resolutions,
                                     const FileLocation& destination) const;
    Work sort(const OperationPlan& plan, const Resolutions& resolutions, std::set<std::string> taken, bool ci,
              ExecState& state) const;
    void runMerge(const PlannedEntry& entry, const FileLocation& existing, FileOperationKind kind, bool ci,
                  ExecState& state, ProgressReporter& reporter) const;

    const FileOperationEngine& engine_;
};

} // namespace sorvel::core
