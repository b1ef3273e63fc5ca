// Move to Trash and permanent deletion: which items can go to a Trash at all, the three alerts, and
// the trash and deletion records with their tasks. No record exists while an alert waits, and any
// answer but the first button leaves everything as it was.
#include "Sorvel/Operations/DeletionCommands.h"

#include "Sorvel/Concurrency/MainThread.h"
#include "Sorvel/Concurrency/OffMainThread.h"
#include "Sorvel/Operations/CommandSupport.h"
#include "Sorvel/Operations/OperationTask.h"
#include "Sorvel/State/Localization.h"
#include "SorvelBase/Concurrency/Offload.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelBase/Settings/Settings.h"
#include "SorvelCore/Deletion/TrashAvailability.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelLog/Logger/SorvelLogger.h"
#include "SorvelPlatform/Mounts/MountTable.h"

namespace sorvel::app {

using Kind = OperationRecord::Kind;
namespace CS = CommandSupport;

namespace {

TransferWindowHooks* transferWindow()
{
    return operationServices().transferWindow;
}

// How many server items an alert names before it says "and N more".
constexpr std::size_t namedServerItems = 5;

QString serverItemsNote(const std::vector<FileItem>& items)
{
    QStringList names;
    for (std::size_t i = 0; i < items.size() && i < namedServerItems; ++i) {
        names << QString::fromStdString(items[i].name);
    }
    auto list = names.join(QStringLiteral(", "));
    if (items.size() > namedServerItems) {
        list = L("%@ and %@ more", list,
                 CS::countText(static_cast<std::int64_t>(items.size() - namedServerItems)));
    }
    return items.size() == 1 ? L("\u201c%@\u201d is on a server, which has no Trash.", list)
                             : L("These items are on a server, which has no Trash: %@.", list);
}

Alert deletionAlert(QString message, QString informative)
{
    Alert alert;
    alert.style = Alert::Style::critical;
    alert.message = std::move(message);
    alert.informative = std::move(informative);
    alert.buttons = {{L("Delete"), true}, {L("Cancel"), false}};
    return alert;
}

QString countSummary(Kind kind, std::int64_t count)
{
    if (kind == Kind::trash) {
        if (count == 0) {
            return L("Nothing was moved to the Trash");
        }
        return L("%@ items moved to the Trash", Count{count});
    }
    if (count == 0) {
        return L("Nothing was deleted");
    }
    return L("%@ items deleted", Count{count});
}

} // namespace

QString DeletionCommands::deletionTitle(Kind kind, const std::vector<FileItem>& items)
{
    const Count count{static_cast<std::int64_t>(items.size())};
    if (kind == Kind::trash) {
        return items.size() == 1 ? L("Moving \u201c%@\u201d to the Trash", items.front().name)
                                 : L("Moving %@ items to the Trash", count);
    }
    if (items.size() == 1) {
        return L("Deleting \u201c%@\u201d", items.front().name);
    }
    std::unordered_set<FileLocation> folders;
    for (const auto& parent : CS::parentsOf(items)) {
        folders.insert(parent);
    }
    if (folders.size() == 1) {
        return L("Deleting %@ items from \u201c%@\u201d", count, folders.begin()->name());
    }
    return L("Deleting %@ items", count);
}

DeletionCommands::WithoutTrash DeletionCommands::itemsWithoutTrash(const std::vector<FileItem>& items)
{
    WithoutTrash result;
    result.items = core::TrashAvailability::itemsWithoutTrash(items, core::TrashAvailability::volumeHasTrash);
    if (result.items.empty()) {
        return result;
    }
    // The volume is named after its mount point, as the desktop's file managers name it; the root
    // file system has no name of its own.
    const auto path = result.items.front().location.path();
    if (auto mount = platform::MountTable::mountFor(platform::MountTable::current(), path)) {
        if (mount->mountPoint != "/") {
            result.volumeName = RemotePath::lastComponent(mount->mountPoint);
        }
    }
    return result;
}

// ---- Entries

void DeletionCommands::trash(std::vector<FileItem> items, QObject* window, UndoChain* undoChain)
{
    const auto outer = FileLocation::outermost(items, &FileItem::location);
    std::vector<FileItem> local;
    std::vector<FileItem> onServers;
    for (const auto& item : outer) {
        (item.location.isRemote() ? onServers : local).push_back(item);
    }
    // A server has no Trash: its items are offered for deletion on their own, after the local items'
    // questions, and never take the local items with them.
    auto askAboutServerItems = [center = QPointer<OperationCenter>(&center_), onServers,
                                sheets = QPointer<QObject>(window)] {
        if (center && !onServers.empty()) {
            center->deletionCommands().askPermanentDeletion(onServers, sheets.data(),
                                                            serverItemsNote(onServers));
        }
    };
    if (local.empty()) {
        askAboutServerItems();
        return;
    }
    trashLocal(std::move(local), window, undoChain, std::move(askAboutServerItems));
}

void DeletionCommands::trashLocal(std::vector<FileItem> items, QObject* window, UndoChain* undoChain,
                                  std::function<void()> then)
{
    QPointer<QObject> sheets(window);
    QPointer<UndoChain> chain(undoChain);
    runOffMainThread(
        &center_, std::stop_token{}, [items] { return itemsWithoutTrash(items); },
        [this, items, sheets, chain, then](Outcome<WithoutTrash> without) mutable {
            if (!without.succeeded()) {
                return;
            }
            if (!without.value().items.empty()) {
                confirmImmediateDeletion(items, std::move(without.value().items),
                                         std::move(without.value().volumeName), sheets.data(), chain.data(),
                                         then);
                return;
            }
            askThenTrash(items, sheets.data(), chain.data(), then);
        });
}

void DeletionCommands::deletePermanently(std::vector<FileItem> items, QObject* window)
{
    askPermanentDeletion(FileLocation::outermost(items, &FileItem::location), window, std::nullopt);
}

// ---- Alerts

void DeletionCommands::askThenTrash(std::vector<FileItem> items, QObject* window, UndoChain* undoChain,
                                    std::function<void()> then)
{
    if (!window || !SettingsStore::standard().boolValue(SettingsKey::confirmTrash)) {
        performTrash(std::move(items), undoChain);
        then();
        return;
    }
    Alert alert;
    alert.message = items.size() == 1
                        ? L("Move \u201c%@\u201d to the Trash?", items.front().name)
                        : L("Move %d items to the Trash?", Count{static_cast<std::int64_t>(items.size())});
    alert.buttons = {{L("Move to Trash"), false}, {L("Cancel"), false}};
    Questions::ask(alert, window,
                   [center = QPointer<OperationCenter>(&center_), items,
                    chain = QPointer<UndoChain>(undoChain), then](int response) {
                       if (!center) {
                           return;
                       }
                       if (response == Alert::firstButton) {
                           center->deletionCommands().performTrash(items, chain.data());
                       }
                       then();
                   });
}

void DeletionCommands::confirmImmediateDeletion(std::vector<FileItem> items, std::vector<FileItem> without,
                                                std::optional<std::string> volume, QObject* window,
                                                UndoChain* undoChain, std::function<void()> then)
{
    auto informative =
        volume ? L("\u201c%@\u201d has no Trash: the items on it are deleted immediately.", *volume)
               : L("This volume has no Trash: the items on it are deleted immediately.");
    if (without.size() < items.size()) {
        informative += QStringLiteral(" ") + L("The other items go to the Trash.");
    }
    informative += QStringLiteral(" ") + L("This action cannot be undone.");
    auto alert = deletionAlert(
        without.size() == 1 ? L("Delete \u201c%@\u201d immediately?", without.front().name)
                            : L("Delete %d items immediately?", Count{static_cast<std::int64_t>(without.size())}),
        informative);
    Questions::ask(alert, window,
                   [center = QPointer<OperationCenter>(&center_), items, without,
                    chain = QPointer<UndoChain>(undoChain), then](int response) {
                       if (!center) {
                           return;
                       }
                       if (response == Alert::firstButton) {
                           std::unordered_set<FileLocation> deleted;
                           for (const auto& item : without) {
                               deleted.insert(item.location);
                           }
                           std::vector<FileItem> remaining;
                           for (const auto& item : items) {
                               if (!deleted.contains(item.location)) {
                                   remaining.push_back(item);
                               }
                           }
                           center->performDelete(without);
                           if (!remaining.empty()) {
                               center->deletionCommands().performTrash(std::move(remaining), chain.data());
                           }
                       }
                       then();
                   });
}

void DeletionCommands::askPermanentDeletion(std::vector<FileItem> items, QObject* window,
                                            std::optional<QString> note)
{
    if (items.empty()) {
        return;
    }
    auto informative = L("This action cannot be undone.");
    if (note) {
        informative = *note + QStringLiteral(" ") + informative;
    }
    auto alert = deletionAlert(
        items.size() == 1 ? L("Delete \u201c%@\u201d permanently?", items.front().name)
                          : L("Delete %d items permanently?", Count{static_cast<std::int64_t>(items.size())}),
        informative);
    Questions::ask(alert, window, [center = QPointer<OperationCenter>(&center_), items](int response) {
        if (center && response == Alert::firstButton) {
            center->performDelete(items);
        }
    });
}

// ---- Records

void DeletionCommands::performTrash(std::vector<FileItem> items, UndoChain* undoChain)
{
    startRemoval(Kind::trash, std::move(items), undoChain, {});
}

void DeletionCommands::performDelete(std::vector<FileItem> items)
{
    startRemoval(Kind::delete_, std::move(items), nullptr, {});
}

OperationRecord* DeletionCommands::startRemoval(Kind kind, std::vector<FileItem> items, UndoChain* undoChain,
                                                RemovalWork work)
{
    if (items.empty()) {
        return nullptr;
    }
    const bool trashing = kind == Kind::trash;
    auto* record = new OperationRecord(deletionTitle(kind, items), kind);
    for (const auto& item : items) {
        if (auto server = item.location.serverID()) {
            record->setServerID(server);
            break;
        }
    }
    record->setRetryOrigin(
        core::RetryOrigin{trashing ? core::RetryOrigin::Kind::trash : core::RetryOrigin::Kind::delete_,
                          items,
                          std::nullopt,
                          {},
                          {},
                          {},
                          true});
    center_.insert(record);
    if (auto* hooks = transferWindow()) {
        hooks->operationStarted(*record, false);
    }
    auto token = SorvelLogger::shared().begin(
        trashing ? "trash" : "deletePermanently", LogCategory::fileOps,
        {{"count", std::to_string(items.size())}, {"paths", CS::joinedPaths(items)}});
    auto context = center_.transferContext(*record);
    auto progress = center_.progressHandler(*record);
    const auto undoName = trashing ? std::optional(L("Move to Trash")) : std::nullopt;
    if (!work) {
        work = [engine = operationServices().engine,
                trashing](const std::vector<FileItem>& removing, std::shared_ptr<TransferContext> c,
                          const core::FileOperationEngine::ProgressHandler& p) {
            return trashing ? engine->trash(removing, std::move(c), p)
                            : engine->deletePermanently(removing, std::move(c), p);
        };
    }
    if (!trashing) {
        record->setProgressPhase(TransferPhase::planning);
    }
    record->setTask(OperationTask::start<core::OperationResult>(
        record, [work, items, context, progress] { return work(items, context, progress); },
        [this, record, token, items, undoName, kind, trashing, parents = CS::parentsOf(items),
         chain = QPointer<UndoChain>(undoChain)](Outcome<core::OperationResult> outcome) {
            if (outcome.error()) {
                center_.finish(*record, outcome.error(), *token,
                               trashing ? L("Cannot move to the Trash") : L("Delete failed"),
                               items.front().location.path(), std::nullopt, undoName, chain.data(),
                               [items, trashing](const std::exception_ptr& error) {
                                   return core::FileOperationEngine::failureIssue(error, items, trashing);
                               });
                center_.notifyChanged(parents, {});
                return;
            }
            const auto& result = outcome.value();
            for (const auto& issue : result.issues) {
                record->add(issue);
            }
            center_.endRun(*record, result.items, countSummary(kind, result.items), {}, *token,
                           {{trashing ? "trashed" : "deleted", std::to_string(result.items)},
                            {"issues", std::to_string(record->issues().size())}});
            if (result.undo && undoName) {
                center_.registerUndo(*result.undo, *undoName, chain.data());
            }
            if (trashing && result.items > 0 && operationServices().playSound) {
                operationServices().playSound(QStringLiteral("Purr"));
            }
            if (auto* hooks = transferWindow()) {
                hooks->operationFinished(*record);
            }
            center_.notifyChanged(parents, {});
        }));
    return record;
}

} // namespace sorvel::app
