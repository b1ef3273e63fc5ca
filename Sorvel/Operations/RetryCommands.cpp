// "Retry Failed Items" of an ended record: its transfers again as one new record, then the originals
// its moves left behind, the deletions and the moves to the Trash, each through the command that does
// that work. The old record only gets its retried issues marked.
#include "Sorvel/Operations/RetryCommands.h"

#include <algorithm>
#include <unordered_set>

#include "Sorvel/Operations/DeletionCommands.h"
#include "Sorvel/Operations/TransferCommands.h"
#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelCore/Local/Removal/ArrivedOriginals.h"
#include "SorvelCore/Operations/OperationFailure.h"
#include "SorvelCore/Util/SorvelErrors.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::app {

namespace {

using Checks = std::unordered_map<FileLocation, core::RetryPlan::OriginalCheck>;

// Removes each original the rule lets go; one it keeps is told as a removal problem that carries the
// same check, so that a later retry judges it alike.
core::OperationResult removeOriginals(const core::FileOperationEngine& engine,
                                      const std::vector<FileItem>& items, const Checks& checks,
                                      const core::FileOperationEngine::ProgressHandler& progress)
{
    core::OperationResult result;
    TransferProgress p;
    p.phase = TransferPhase::transferring;
    p.itemsTotal = static_cast<std::int64_t>(items.size());
    for (const auto& item : items) {
        try {
            checkCancellation();
        } catch (...) {
            throw core::OperationFailure(std::current_exception(),
                                         std::make_shared<core::OperationResult>(result));
        }
        const auto found = checks.find(item.location);
        const auto check = found != checks.end() ? found->second : core::RetryPlan::OriginalCheck{};
        p.currentFile = item.name;
        try {
            engine.removeRetriedOriginal(item.location, check);
            ++result.items;
        } catch (...) {
            const auto error = std::current_exception();
            const bool changed = core::SorvelErrors::isOriginalChanged(error);
            Log::notice(LogCategory::fileOps,
                        changed ? "Original kept: it changed since it was copied"
                                : "Original kept: its copy is not in place",
                        LogParams{{"path", item.location.path()}});
            auto issue =
                TransferIssue::from(error, TransferIssue::Stage::removeSource, item.location.path(),
                                    check.copy ? std::optional(check.copy->path()) : std::nullopt,
                                    item.location.isRemote(), check.copy && check.copy->isRemote(), 1);
            issue.operation = TransferIssue::Operation::move;
            if (check.copiedState) {
                issue.facts[core::ArrivedOriginals::copiedStateFact] = *check.copiedState;
            }
            result.issues.push_back(std::move(issue));
        }
        ++p.itemsDone;
        if (progress) {
            progress(p);
        }
    }
    return result;
}

// The files the record's transfers left short under their own names on its server, and those the
// attempts before it had left that it was to replace, with the issues that name them.
struct LeftShortBy {
    std::vector<TransferCommands::LeftShort> items;
    std::vector<TransferIssue> issues;
};

LeftShortBy leftShortBy(const OperationRecord& record)
{
    LeftShortBy found;
    if (!record.serverID()) {
        return found;
    }
    std::vector<const TransferIssue*> naming;
    for (const auto& explained : record.issues()) {
        naming.push_back(&explained.issue);
    }
    for (const auto& before : record.leftShortBefore()) {
        naming.push_back(&before);
    }
    for (const auto* named : naming) {
        const auto& issue = *named;
        auto size = issue.facts.find(IssueFact::fileSize);
        if (!sftp::UnfinishedUploads::namesFileLeftShort(issue) || size == issue.facts.end()) {
            continue;
        }
        try {
            // What the attempt knew at the cut, which tells its file from one put there since.
            TransferCommands::LeftShort left{FileLocation::remote(*record.serverID(), issue.sourcePath),
                                             std::stoll(size->second), sftp::UnfinishedUploads::cutOf(issue)};
            if (std::none_of(found.items.begin(), found.items.end(),
                             [&](const TransferCommands::LeftShort& known) {
                                 return known.location == left.location;
                             })) {
                found.items.push_back(std::move(left));
                found.issues.push_back(issue);
            }
        } catch (...) {
            // A size that does not read as one leaves the item to the question, as any other.
        }
    }
    return found;
}

} // namespace

void RetryCommands::retryFailed(OperationRecord& record, QObject* window, UndoChain* undoChain)
{
    const auto plan = record.retryPlan();
    if (!plan) {
        return;
    }
    auto leftShort = leftShortBy(record);
    std::unordered_set<QUuid> retried(plan->retried.begin(), plan->retried.end());
    if (!plan->transfers.empty()) {
        // The transfers again replace what they left short: those issues are answered too, and their
        // remedy (deleting the item) no longer stands beside a file that may be whole.
        for (const auto& issue : leftShort.issues) {
            retried.insert(issue.id());
        }
    }
    record.markRetried(retried);
    Log::info(LogCategory::fileOps, "Retry failed items",
              LogParams{{"title", record.title().toStdString()},
                        {"items", std::to_string(plan->itemCount())},
                        {"transfers", std::to_string(plan->transfers.size())},
                        {"originals", std::to_string(plan->originalsToDelete.size())},
                        {"delete", std::to_string(plan->toDelete.size())},
                        {"trash", std::to_string(plan->toTrash.size())},
                        {"noTrash", std::to_string(plan->noTrash.size())}});
    if (!plan->transfers.empty()) {
        // A retry that is cut in its turn before it replaced them leaves them as they were, and its own
        // retry knows them alike.
        auto* again = center_.transferCommands().retryTransfers(plan->transfers, window, undoChain,
                                                                std::move(leftShort.items));
        again->setLeftShortBefore(std::move(leftShort.issues));
    }

    // The removals do not wait for the transfers; they follow one another.
    auto removals = [center = QPointer<OperationCenter>(&center_), plan = *plan,
                     sheets = QPointer<QObject>(window), chain = QPointer<UndoChain>(undoChain)] {
        if (!center) {
            return;
        }
        auto deleting = plan.toDelete;
        deleting.insert(deleting.end(), plan.noTrash.begin(), plan.noTrash.end());
        center->existing(deleting, center, [center, plan, sheets, chain](std::vector<FileItem> items) {
            if (!items.empty()) {
                center->deletePermanently(std::move(items), sheets.data());
            }
            center->existing(plan.toTrash, center, [center, sheets, chain](std::vector<FileItem> trashing) {
                if (!trashing.empty()) {
                    center->trash(std::move(trashing), sheets.data(), chain.data());
                }
            });
        });
    };
    if (plan->originalsToDelete.empty()) {
        removals();
        return;
    }
    deleteOriginals(*plan, record, std::move(removals));
}

void RetryCommands::deleteOriginals(const core::RetryPlan& plan, OperationRecord& record,
                                    std::function<void()> then)
{
    const auto destination = record.retryOrigin() ? record.retryOrigin()->destination : std::nullopt;
    center_.existing(plan.originalsToDelete, &center_,
                     [this, checks = plan.originalChecks, destination,
                      then = std::move(then)](std::vector<FileItem> originals) {
                         // An original that is gone is left alone without a word.
                         if (originals.empty()) {
                             then();
                             return;
                         }
                         auto work = [engine = operationServices().engine, checks](
                                         const std::vector<FileItem>& items, std::shared_ptr<TransferContext>,
                                         const core::FileOperationEngine::ProgressHandler& progress) {
                             return removeOriginals(*engine, items, checks, progress);
                         };
                         auto* deletion = center_.deletionCommands().startRemoval(
                             OperationRecord::Kind::delete_, originals, nullptr, std::move(work));
                         // Retried in its turn, it finishes the same move, by the same rule: never as a plain
                         // deletion.
                         deletion->setRetryOrigin(core::RetryOrigin{
                             core::RetryOrigin::Kind::move, originals, destination, {}, {}, {}, true});
                         then();
                     });
}

} // namespace sorvel::app
