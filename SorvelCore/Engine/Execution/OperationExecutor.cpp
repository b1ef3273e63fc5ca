// The execution of a plan with the user's resolutions: the answers are checked before anything is
// written, the entries are sorted into one batch per source provider and the folder merges, and the
// run yields its result with the undo record, or an OperationFailure carrying what was done.
#include "SorvelCore/Engine/Execution/OperationExecutor.h"

#include <set>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Errors/IsCancellation.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Model/Coding/UuidText.h"
#include "SorvelBase/Providers/FileProvider.h"
#include "SorvelCore/Engine/Execution/BatchTransfer.h"
#include "SorvelCore/Engine/Execution/FolderMerge.h"
#include "SorvelCore/Engine/Execution/IssueAbsorption.h"
#include "SorvelCore/Engine/Model/OperationError.h"
#include "SorvelCore/Engine/Progress/ProgressReporter.h"
#include "SorvelCore/Operations/OperationFailure.h"
#include "SorvelCore/Util/NameUtil.h"
#include "SorvelLog/Logger/ActionToken.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelLog/Logger/SorvelLogger.h"
#include "SorvelLog/Transfer/TransferContext.h"

namespace sorvel::core {

namespace {
std::string optionalText(const std::optional<std::int64_t>& value)
{
    return value ? std::to_string(*value) : "?";
}

std::string undoText(const std::optional<UndoRecord>& record)
{
    return record ? FileOperationEngine::describe(*record) : "none";
}
} // namespace

OperationResult OperationExecutor::execute(const OperationPlan& plan, const Resolutions& resolutions,
                                           std::shared_ptr<TransferContext> context,
                                           const ProgressHandler& progress) const
{
    auto state = std::make_shared<ExecState>();
    auto parent = context ? context : TransferContext::current();
    if (!parent) {
        auto unbound = TransferContext::bind(nullptr);
        return run(plan, resolutions, *state, progress);
    }
    auto operation = plan.request.kind == FileOperationKind::move ? TransferIssue::Operation::move
                                                                  : TransferIssue::Operation::copy;
    auto binding = TransferContext::bind(IssueAbsorption::innerContext(parent, operation, state));
    return run(plan, resolutions, *state, progress);
}

void OperationExecutor::checkAnswers(const OperationPlan& plan, const Resolutions& resolutions)
{
    for (const auto& entry : plan.entries) {
        if (entry.isNoOp || !entry.conflict) {
            continue;
        }
        auto chosen = resolutions.find(entry.id);
        if (chosen == resolutions.end()) {
            throw OperationError::unresolvedConflict(entry.source.name);
        }
        const auto& allowed = entry.conflict->allowed;
        if (std::find(allowed.begin(), allowed.end(), chosen->second) == allowed.end()) {
            throw OperationError::resolutionNotAllowed(entry.source.name, chosen->second);
        }
    }
}

std::set<std::string> OperationExecutor::takenNames(const OperationPlan& plan, const Resolutions& resolutions,
                                                    const FileLocation& destination) const
{
    std::set<std::string> taken;
    bool keepsBoth = std::any_of(resolutions.begin(), resolutions.end(), [](const auto& pair) {
        return pair.second == ConflictResolution::keepBoth;
    });
    if (!keepsBoth) {
        return taken;
    }
    for (const auto& item : engine_.provider(destination)->list(destination, true)) {
        taken.insert(item.name);
    }
    for (const auto& entry : plan.entries) {
        if (!entry.isNoOp) {
            taken.insert(entry.destination.name());
        }
    }
    return taken;
}

OperationExecutor::Work OperationExecutor::sort(const OperationPlan& plan, const Resolutions& resolutions,
                                                std::set<std::string> taken, bool ci, ExecState& state) const
{
    Work work;
    for (const auto& entry : plan.entries) {
        FileOperationEngine::checkpoint();
        if (entry.isNoOp) {
            continue;
        }
        const auto source = FileOperationEngine::resolved(entry.source.location);
        BatchItem item{source, entry.destination.name(), std::nullopt, entry.byteCount, entry.itemCount};
        if (entry.conflict) {
            switch (resolutions.at(entry.id)) {
            case ConflictResolution::replace:
                item.replacing = FileOperationEngine::resolved(entry.conflict->existing.location);
                break;
            case ConflictResolution::skip:
                state.skipped.push_back(entry.id);
                continue;
            case ConflictResolution::keepBoth:
                item.name = NameUtil::unique(item.name, taken, ci);
                taken.insert(item.name);
                break;
            case ConflictResolution::merge:
                work.merges.emplace_back(&entry, FileOperationEngine::resolved(entry.conflict->existing.location));
                continue;
            }
        }
        auto key = source.isRemote() ? uuidText(*source.serverID()) : std::string("local");
        auto [slot, isNew] = work.batches.try_emplace(key);
        if (isNew) {
            work.keys.push_back(key);
        }
        slot->second.push_back(std::move(item));
    }
    return work;
}

void OperationExecutor::runMerge(const PlannedEntry& entry, const FileLocation& existing, FileOperationKind kind,
                                 bool ci, ExecState& state, ProgressReporter& reporter) const
{
    const auto source = FileOperationEngine::resolved(entry.source.location);
    reporter.setFile(entry.source.name);
    auto unit = reporter.beginUnit();
    const auto firstMark = state.reportedCount();
    const auto items = entry.itemCount.value_or(1);
    for (;;) {
        const auto attemptMark = state.reportedCount();
        try {
            FolderMerge(engine_).run(source, existing, kind, ci, state, reporter);
            break;
        } catch (...) {
            auto error = std::current_exception();
            if (IssueAbsorption::fatalSince(state, attemptMark)) {
                throw;
            }
            if (!engine_.absorb(error, TransferIssue::Stage::writeDestination, source, existing,
                                static_cast<int>(items))) {
                break;
            }
            FileOperationEngine::checkpoint();
        }
    }
    reporter.endUnit(unit, entry.byteCount, items);
    state.addCompleted(entry.byteCount, items, state.reportedSince(firstMark));
}

OperationResult OperationExecutor::run(const OperationPlan& plan, const Resolutions& resolutions, ExecState& state,
                                       const ProgressHandler& progress) const
{
    const auto start = ExecState::Clock::now();
    const auto destination = FileOperationEngine::resolved(plan.request.destinationDirectory);
    const auto kind = plan.request.kind;
    const auto context = TransferContext::current();
    auto action = SorvelLogger::shared().begin(
        "operation.execute", LogCategory::fileOps,
        {{"kind", std::string(rawValue(kind))},
         {"destination", FileOperationEngine::logPath(destination)},
         {"entries", std::to_string(plan.entries.size())},
         {"totalBytes", optionalText(plan.totalBytes)},
         {"totalItems", optionalText(plan.totalItems)},
         {"resolutions", FileOperationEngine::describe(resolutions)},
         {"continueOnError", context && context->continueOnError() ? "true" : "false"}});

    bool local = !destination.isRemote();
    for (const auto& entry : plan.entries) {
        local = local && !entry.id.isRemote();
    }
    ProgressReporter reporter(plan.totalBytes.value_or(0),
                              plan.totalItems.value_or(static_cast<std::int64_t>(plan.entries.size())),
                              local ? std::optional(TransferStrategyKind::local) : std::nullopt,
                              context ? context->control() : nullptr, progress);
    reporter.setPhase(TransferPhase::planning);

    try {
        checkAnswers(plan, resolutions);
        engine_.provider(destination); // throws when nothing serves the destination
        const bool ci = FileOperationEngine::isCaseInsensitive(destination);
        auto taken = takenNames(plan, resolutions, destination);
        reporter.setPhase(TransferPhase::transferring);
        auto work = sort(plan, resolutions, std::move(taken), ci, state);
        const BatchTransfer batches(engine_);
        for (const auto& key : work.keys) {
            FileOperationEngine::checkpoint();
            batches.run(work.batches.at(key), destination, kind, state, reporter, true);
        }
        for (const auto& [entry, existing] : work.merges) {
            FileOperationEngine::checkpoint();
            runMerge(*entry, existing, kind, ci, state, reporter);
        }

        reporter.setPhase(TransferPhase::finalizing);
        auto result = state.result(start);
        reporter.finish();
        action->succeed({{"created", std::to_string(result.createdLocations.size())},
                         {"skipped", std::to_string(result.skipped.size())},
                         {"trashedExisting", std::to_string(state.trashed.size())},
                         {"bytes", std::to_string(result.bytes)},
                         {"items", std::to_string(result.items)},
                         {"issues", std::to_string(result.issues.size())},
                         {"undo", undoText(result.undo)}});
        return result;
    } catch (...) {
        auto error = std::current_exception();
        const bool cancelled = isCancellation(error);
        if (cancelled) {
            error = std::make_exception_ptr(SorvelError::cancelled());
        }
        auto partial = std::make_shared<OperationResult>(state.result(start));
        LogParams params{{"partialUndo", undoText(partial->undo)},
                         {"issues", std::to_string(partial->issues.size())}};
        if (cancelled) {
            action->cancel(params);
        } else {
            action->fail(error, params);
        }
        throw OperationFailure(error, partial);
    }
}

} // namespace sorvel::core
