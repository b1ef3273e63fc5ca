// Permanent deletion: every item's tree planned and counted first, then removed item by item, each
// entry the provider reports removed moving the progress. There is nothing to undo.
#include "SorvelCore/Engine/Deletion/PermanentDeletion.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <utility>
#include <variant>

#include "SorvelBase/Errors/IsCancellation.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Providers/FileProvider.h"
#include "SorvelCore/Engine/Deletion/ItemAttempt.h"
#include "SorvelCore/Engine/FileOperationEngine.h"
#include "SorvelCore/Engine/Progress/ProgressReporter.h"
#include "SorvelCore/Util/SorvelErrors.h"
#include "SorvelLog/Logger/ActionToken.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::core {

namespace {

// Carries one item from the planning pass to the removal pass, as either its plan or the error
// that planning ended with. Keeping the error lets the other items be planned and counted first;
// it is raised later, inside the item's own attempt, where the engine can absorb it as an issue. A
// removal then goes through removeTree, which raises the shared deleted counter, and both the
// normal and the failing way out build their result from that counter.
struct PlannedRemoval {
    FileLocation location;
    std::variant<RemovalPlan, std::exception_ptr> plan;
};

// Serves the finished run and the stopped one alike. The item count comes from the entries counted
// as removed, not from the planned total, and the duration is in seconds.
OperationResult deletionResult(const std::atomic<std::int64_t>& deleted, const ExecState& state,
                               ExecState::Clock::time_point start)
{
    OperationResult result;
    result.items = deleted.load();
    result.duration = std::chrono::duration<double>(ExecState::Clock::now() - start).count();
    result.issues = state.reportedSince(0);
    return result;
}

// The removed entries of one tree as progress, handed on in small batches: a removal reports every
// entry, and the progress needs only the count and a recent name.
class RemovedEntries {
public:
    RemovedEntries(const ProgressReporter::Unit& unit, std::int64_t limit, ProgressReporter& reporter,
                   std::atomic<std::int64_t>& deleted)
        : unit_(unit), limit_(limit), reporter_(reporter), deleted_(deleted)
    {
    }
    RemovedEntries(const RemovedEntries&) = delete;
    RemovedEntries& operator=(const RemovedEntries&) = delete;
    // Also runs when the removal throws midway, so entries removed before the error still reach
    // the progress.
    ~RemovedEntries() { flush(); }

    void add(const std::string& name)
    {
        // Counted at once and not per batch, so a result built after a failure includes entries
        // whose batch is not yet full.
        deleted_.fetch_add(1, std::memory_order_relaxed);
        // With 70 entries the progress is told 32 at the 32nd, 32 at the 64th, and the last 6 by
        // flush.
        if (++pending_ == batch) {
            reporter_.unitItems(unit_, limit_, pending_, name);
            pending_ = 0;
        } else if (pending_ == 1) {
            // Only the first name of a batch is copied, which spares a string copy per entry;
            // flush uses it when the batch stays incomplete.
            last_ = name;
        }
    }
    void flush() noexcept
    {
        if (pending_ > 0) {
            try {
                // pending_ is zeroed before the call, so a throw here cannot make the destructor
                // report the same entries again.
                reporter_.unitItems(unit_, limit_, std::exchange(pending_, 0), last_);
            } catch (...) {
                // The unit's end sets the count anyway.
            }
        }
    }

private:
    static constexpr std::int64_t batch = 32;
    const ProgressReporter::Unit unit_;
    const std::int64_t limit_;
    ProgressReporter& reporter_;
    std::atomic<std::int64_t>& deleted_;
    std::int64_t pending_ = 0;
    std::string last_;
};

// One tree removed through its provider. Without a plan (a retry) the tree is planned afresh.
void removeTree(const FileOperationEngine& engine, const FileLocation& location, std::optional<RemovalPlan> plan,
                const ProgressReporter::Unit& unit, ProgressReporter& reporter, std::atomic<std::int64_t>& deleted)
{
    auto owner = engine.provider(location);
    // A provider that implements TreeRemoving reports entries one by one; any other gets a single
    // removeItem call for the whole item.
    if (auto* remover = dynamic_cast<TreeRemoving*>(owner.get())) {
        if (!plan) {
            // The found count is ignored here, because the run's total was fixed in the planning
            // pass.
            plan = remover->prepareRemoval(location, [](std::int64_t) {});
        }
        RemovedEntries removed(unit, plan->entryCount, reporter, deleted);
        remover->remove(*plan, [&removed](const std::string& name) { removed.add(name); });
        removed.flush();
        return;
    }
    owner->removeItem(location);
    // Reached only once removeItem has returned, so a failed removal adds nothing.
    deleted.fetch_add(plan ? plan->entryCount : 1);
}

} // namespace

// Works in two passes under one bound context: the first plans the items and settles the total,
// the second removes them in the same order. An error that no attempt absorbs, in either pass,
// ends in the outer catch and leaves as an OperationFailure with the partial result.
OperationResult PermanentDeletion::run(const std::vector<FileItem>& items, std::shared_ptr<TransferContext> context,
                                       const FileOperationEngine::ProgressHandler& progress) const
{
    // Shared with the inner context and read again below, for the issues of a single item and for
    // those in the result.
    auto state = std::make_shared<ExecState>();
    return ItemAttempt::runBound(context, TransferIssue::Operation::delete_, state, [&] {
        const auto start = ExecState::Clock::now();
        // Read inside the bound body, so this is the inner context made by runBound, or null when
        // there was none to derive it from.
        const auto run = TransferContext::current();
        const bool continueOnError = run && run->continueOnError();
        auto action = ItemAttempt::beginAction("operation.deletePermanently", items, continueOnError);
        ProgressReporter reporter(0, 0, std::nullopt, run ? run->control() : nullptr, progress);
        std::atomic<std::int64_t> deleted{0};
        reporter.setPhase(TransferPhase::planning);
        try {
            std::vector<PlannedRemoval> planned;
            std::int64_t total = 0;
            for (const auto& item : items) {
                FileOperationEngine::checkpoint();
                const auto location = FileOperationEngine::resolved(item.location);
                // Remembers how many issues were reported before this item, so the catch below
                // looks only at those that came with it.
                const auto mark = state->reportedCount();
                try {
                    auto owner = engine_.provider(location);
                    RemovalPlan plan;
                    if (auto* remover = dynamic_cast<TreeRemoving*>(owner.get())) {
                        // total is captured by value, as it stood before this item. With 10
                        // entries planned so far and 5 found in this tree, the progress shows 15
                        // while the scan is still going on.
                        plan = remover->prepareRemoval(location, [&reporter, total](std::int64_t found) {
                            reporter.setItemsTotal(total + found);
                        });
                    } else {
                        auto stats = engine_.treeStats(item);
                        // Only the count matters in this plan, since removeTree calls removeItem
                        // with the location for such a provider. Without statistics the item
                        // counts as one entry.
                        plan = RemovalPlan{location, stats ? stats->items : 1, {}};
                    }
                    total += plan.entryCount;
                    planned.push_back({location, std::move(plan)});
                } catch (...) {
                    auto error = std::current_exception();
                    // Cancellation and fatal issues must not be stored as an item's planning
                    // error: they end the run before anything is removed.
                    if (isCancellation(error)) {
                        throw;
                    }
                    auto since = state->reportedSince(mark);
                    if (std::any_of(since.begin(), since.end(), [](const auto& issue) { return issue.isFatal; })) {
                        throw;
                    }
                    // An unplannable item counts as one entry, matching the default count in the
                    // removal pass. Plans of 10 and 4 entries with one failure between them give
                    // 15.
                    total += 1;
                    planned.push_back({location, error});
                }
                reporter.setItemsTotal(total);
            }
            action->note("counted", LogLevel::info, {{"entries", std::to_string(total)}});
            reporter.setPhase(TransferPhase::transferring);

            for (auto& entry : planned) {
                FileOperationEngine::checkpoint();
                const auto& location = entry.location;
                reporter.setFile(location.name());
                auto unit = reporter.beginUnit();
                std::optional<RemovalPlan> pending;
                std::exception_ptr planningError;
                std::int64_t count = 1;
                if (auto* plan = std::get_if<RemovalPlan>(&entry.plan)) {
                    count = plan->entryCount;
                    pending = std::move(*plan);
                } else {
                    planningError = std::get<std::exception_ptr>(entry.plan);
                    // When continuing on errors, an item that is already gone is no issue: its
                    // unit ends with the one entry planned for it, and deleted stays as it was.
                    // Otherwise the stored error goes through the attempt like any other.
                    if (continueOnError &&
                        SorvelErrors::wrap(planningError, location.path()).kind() == SorvelError::Kind::notFound) {
                        Log::info(LogCategory::fileOps, "Item to delete already gone",
                                  LogParams{{"path", FileOperationEngine::logPath(location)}});
                        reporter.endUnit(unit, std::nullopt, 1);
                        continue;
                    }
                }
                // The returned bool is not needed: an item given up ends its unit with the full
                // count as well, so the progress can still reach the total, while deleted holds
                // only what was removed.
                ItemAttempt::attempt(engine_, *state, TransferIssue::Stage::delete_, location, static_cast<int>(count),
                                     [&] {
                                         // Taken out as it is thrown, so the first try fails with
                                         // the planning error and a retry goes on to removeTree,
                                         // which plans the tree then.
                                         if (auto error = std::exchange(planningError, nullptr)) {
                                             std::rethrow_exception(error);
                                         }
                                         // The plan is handed over once. After a failed try part
                                         // of the tree may be gone, so a retry finds pending empty
                                         // and a TreeRemoving provider plans again.
                                         removeTree(engine_, location, std::exchange(pending, std::nullopt), unit,
                                                    reporter, deleted);
                                     });
                reporter.endUnit(unit, std::nullopt, count);
            }
            reporter.finish();
            auto result = deletionResult(deleted, *state, start);
            action->succeed({{"deleted", std::to_string(result.items)}, {"issues", std::to_string(result.issues.size())}});
            return result;
        } catch (...) {
            auto partial = deletionResult(deleted, *state, start);
            // The log values are read before partial is moved into fail, which always throws; that
            // is why this branch returns nothing.
            LogParams params{{"deleted", std::to_string(partial.items)}, {"issues", std::to_string(partial.issues.size())}};
            ItemAttempt::fail(std::current_exception(), *action, params, std::move(partial));
        }
    });
}

} // namespace sorvel::core
