// The execution of a plan with the user's resolutions: the answers are checked before anything is
// written, the entries are sorted into one batch per source provider and the folder merges, and the
// run yields its result with the undo record, or an OperationFailure carrying what was done.
#include "SorvelCore/Engine/FileOperationEngine.h"

#include <set>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Errors/IsCancellation.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Model/Coding/UuidText.h"
#include "SorvelBase/Providers/FileProvider.h"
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

OperationResult FileOperationEngine::execute(const OperationPlan& plan, const Resolutions& resolutions,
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
    auto binding = TransferContext::bind(innerContext(parent, operation, state));
    return run(plan, resolutions, *state, progress);
}

OperationResult FileOperationEngine::run(const OperationPlan& plan, const Resolutions& resolutions,
                                         ExecState& state, const ProgressHandler& progress) const
{
    const auto start = ExecState::Clock::now();
    const auto destination = resolved(plan.request.destinationDirectory);
    const auto kind = plan.request.kind;
    const auto context = TransferContext::current();
    auto action = SorvelLogger::shared().begin(
        "operation.execute", LogCategory::fileOps,
        {{"kind", std::string(rawValue(kind))},
         {"destination", logPath(destination)},
         {"entries", std::to_string(plan.entries.size())},
         {"totalBytes", optionalText(plan.totalBytes)},
         {"totalItems", optionalText(plan.totalItems)},
         {"resolutions", describe(resolutions)},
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

        auto destinationProvider = provider(destination);
        const bool ci = isCaseInsensitive(destination);
        std::set<std::string> taken;
        bool keepsBoth = std::any_of(resolutions.begin(), resolutions.end(), [](const auto& pair) {
            return pair.second == ConflictResolution::keepBoth;
        });
        if (keepsBoth) {
            for (const auto& item : destinationProvider->list(destination, true)) {
                taken.insert(item.name);
            }
            for (const auto& entry : plan.entries) {
                if (!entry.isNoOp) {
                    taken.insert(entry.destination.name());
                }
            }
        }

        reporter.setPhase(TransferPhase::transferring);

        std::vector<std::string> keys;
        std::unordered_map<std::string, std::vector<BatchItem>> batches;
        std::vector<std::pair<const PlannedEntry*, FileLocation>> merges;
        for (const auto& entry : plan.entries) {
            checkpoint();
            if (entry.isNoOp) {
                continue;
            }
            const auto source = resolved(entry.source.location);
            BatchItem item{source, entry.destination.name(), std::nullopt, entry.byteCount, entry.itemCount};
            if (entry.conflict) {
                switch (resolutions.at(entry.id)) {
                case ConflictResolution::replace:
                    item.replacing = resolved(entry.conflict->existing.location);
                    break;
                case ConflictResolution::skip:
                    state.skipped.push_back(entry.id);
                    continue;
                case ConflictResolution::keepBoth:
                    item.name = NameUtil::unique(item.name, taken, ci);
                    taken.insert(item.name);
                    break;
                case ConflictResolution::merge:
                    merges.emplace_back(&entry, resolved(entry.conflict->existing.location));
                    continue;
                }
            }
            auto key = source.isRemote() ? uuidText(*source.serverID()) : std::string("local");
            auto [slot, isNew] = batches.try_emplace(key);
            if (isNew) {
                keys.push_back(key);
            }
            slot->second.push_back(std::move(item));
        }

        for (const auto& key : keys) {
            checkpoint();
            transferBatch(batches.at(key), destination, kind, state, reporter, true);
        }

        for (const auto& [entry, existing] : merges) {
            checkpoint();
            const auto source = resolved(entry->source.location);
            reporter.setFile(entry->source.name);
            auto unit = reporter.beginUnit();
            const auto firstMark = state.reportedCount();
            const auto items = entry->itemCount.value_or(1);
            for (;;) {
                const auto attemptMark = state.reportedCount();
                try {
                    merge(source, existing, kind, ci, state, reporter);
                    break;
                } catch (...) {
                    auto error = std::current_exception();
                    auto since = state.reportedSince(attemptMark);
                    if (std::any_of(since.begin(), since.end(),
                                    [](const auto& issue) { return issue.isFatal; })) {
                        throw;
                    }
                    if (!absorb(error, TransferIssue::Stage::writeDestination, source, existing,
                                static_cast<int>(items))) {
                        break;
                    }
                    checkpoint();
                }
            }
            reporter.endUnit(unit, entry->byteCount, items);
            state.addCompleted(entry->byteCount, items, state.reportedSince(firstMark));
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
