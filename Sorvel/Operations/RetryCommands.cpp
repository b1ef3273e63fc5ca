// "Retry Failed Items" of an ended record: its transfers again as one new record, then the originals
// its moves left behind, the deletions and the moves to the Trash, each through the command that does
// that work. The old record only gets its retried issues marked.
#include "Sorvel/Operations/OperationCenter.h"

#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::app {

void OperationCenter::retryFailed(OperationRecord& record, QObject* window, UndoChain* undoChain)
{
    const auto plan = record.retryPlan();
    if (!plan) {
        return;
    }
    record.markRetried({plan->retried.begin(), plan->retried.end()});
    Log::info(LogCategory::fileOps, "Retry failed items",
              LogParams{{"title", record.title().toStdString()},
                        {"items", std::to_string(plan->itemCount())},
                        {"transfers", std::to_string(plan->transfers.size())},
                        {"originals", std::to_string(plan->originalsToDelete.size())},
                        {"delete", std::to_string(plan->toDelete.size())},
                        {"trash", std::to_string(plan->toTrash.size())},
                        {"noTrash", std::to_string(plan->noTrash.size())}});
    if (!plan->transfers.empty()) {
        retryTransfers(plan->transfers, window, undoChain);
    }

    // The removals do not wait for the transfers; they follow one another.
    auto removals = [center = QPointer<OperationCenter>(this), plan = *plan,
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
    deleteOriginals(plan->originalsToDelete, record, std::move(removals));
}

void OperationCenter::deleteOriginals(const std::vector<FileLocation>&, OperationRecord&,
                                      std::function<void()> then)
{
    // Originals stay until the one rule that removes moved originals can judge them.
    then();
}

} // namespace sorvel::app
