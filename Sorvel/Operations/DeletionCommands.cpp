// Move to Trash and permanent deletion: which items can go to a Trash at all, the three alerts, and
// the trash and deletion records with their tasks. No record exists while an alert waits, and any
// answer but the first button leaves everything as it was.
#include "Sorvel/Operations/DeletionCommands.h"

#include "Sorvel/Concurrency/MainThread.h"
#include "Sorvel/Concurrency/OffMainThread.h"
#include "Sorvel/Operations/CommandSupport.h"
#include "Sorvel/Operations/OperationTask.h"
#include "Sorvel/Panes/ItemList.h"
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

QString serverItemsNote(const ItemView& items)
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

ItemList listOf(std::vector<FileItem> items)
{
    return itemsOf(makeListing(std::move(items)));
}

// The one folder that holds every item, when there is one.
std::optional<FileLocation> oneFolderOf(const std::vector<FileItem>& items)
{
    std::optional<FileLocation> folder;
    for (const auto& item : items) {
        auto parent = item.location.parent();
        if (!parent) {
            continue;
        }
        if (!folder) {
            folder = std::move(parent);
        } else if (*folder != *parent) {
            return std::nullopt;
        }
    }
    return folder;
}

// Items a removal holds as one list: counted and named from it, copied for the engine on the record's
// task. The list is freed off the UI thread when the last holder lets it go.
DeletionCommands::PendingItems pendingOf(ItemList items, std::optional<FileLocation> folder)
{
    DeletionCommands::PendingItems pending;
    pending.count = items->size();
    if (pending.count == 1) {
        pending.single = items->front();
    }
    pending.folder = std::move(folder);
    for (const auto& item : *items) {
        if (auto server = item.location.serverID()) {
            pending.server = server;
            break;
        }
    }
    pending.gather = [items = std::move(items)] { return items->copies(); };
    return pending;
}

// What a removal's task leaves for its ending on the main thread: written by the task before it
// returns, read by the ending after.
struct RemovalStart {
    std::vector<FileItem> items;
    std::shared_ptr<ActionToken> token;
};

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
    return deletionTitle(kind, items.size(), items.size() == 1 ? std::optional(items.front().name) : std::nullopt,
                         oneFolderOf(items));
}

QString DeletionCommands::deletionTitle(Kind kind, std::size_t count, const std::optional<std::string>& singleName,
                                        const std::optional<FileLocation>& folder)
{
    const Count counted{static_cast<std::int64_t>(count)};
    if (kind == Kind::trash) {
        return count == 1 && singleName ? L("Moving \u201c%@\u201d to the Trash", *singleName)
                                        : L("Moving %@ items to the Trash", counted);
    }
    if (count == 1 && singleName) {
        return L("Deleting \u201c%@\u201d", *singleName);
    }
    if (folder) {
        return L("Deleting %@ items from \u201c%@\u201d", counted, folder->name());
    }
    return L("Deleting %@ items", counted);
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

struct DeletionCommands::TrashSorting {
    // The outermost local items, and among them those on volumes without a Trash and the others.
    PendingItems local;
    PendingItems without;
    PendingItems trashable;
    std::optional<std::string> volumeName;
    // The items on servers, which have no Trash.
    ItemList serverItems = emptyItems();
    PendingItems onServers;
};

void DeletionCommands::trash(std::vector<FileItem> items, QObject* window, UndoChain* undoChain)
{
    PendingItems pending;
    pending.count = items.size();
    pending.gather = [list = listOf(std::move(items))] { return list->copies(); };
    trash(std::move(pending), window, undoChain);
}

void DeletionCommands::trash(PendingItems items, QObject* window, UndoChain* undoChain)
{
    if (items.count == 0 || !items.gather) {
        return;
    }
    QPointer<QObject> sheets(window);
    QPointer<UndoChain> chain(undoChain);
    // Items right inside one folder hold none of each other: they are the outermost already.
    runOffMainThread(
        &center_, std::stop_token{},
        [gather = std::move(items.gather), outermost = !items.folder] {
            auto gathered = gather();
            if (outermost) {
                gathered = FileLocation::outermost(gathered, &FileItem::location);
            }
            std::vector<FileItem> local;
            std::vector<FileItem> onServers;
            for (auto& item : gathered) {
                (item.location.isRemote() ? onServers : local).push_back(std::move(item));
            }
            TrashSorting sorted;
            auto without = itemsWithoutTrash(local);
            if (!without.items.empty()) {
                std::unordered_set<FileLocation> deleted;
                for (const auto& item : without.items) {
                    deleted.insert(item.location);
                }
                std::vector<FileItem> trashable;
                for (const auto& item : local) {
                    if (!deleted.contains(item.location)) {
                        trashable.push_back(item);
                    }
                }
                sorted.volumeName = std::move(without.volumeName);
                auto folder = oneFolderOf(without.items);
                sorted.without = pendingOf(listOf(std::move(without.items)), std::move(folder));
                sorted.trashable = pendingOf(listOf(std::move(trashable)), std::nullopt);
            }
            sorted.local = pendingOf(listOf(std::move(local)), std::nullopt);
            auto folder = oneFolderOf(onServers);
            sorted.serverItems = listOf(std::move(onServers));
            sorted.onServers = pendingOf(sorted.serverItems, std::move(folder));
            return sorted;
        },
        [this, sheets, chain](Outcome<TrashSorting> sorted) {
            if (sorted.succeeded()) {
                sortedForTrash(std::move(sorted.value()), sheets.data(), chain.data());
            }
        });
}

void DeletionCommands::sortedForTrash(TrashSorting sorted, QObject* window, UndoChain* undoChain)
{
    // A server has no Trash: its items are offered for deletion on their own, after the local items'
    // questions, and never take the local items with them.
    auto askAboutServerItems = [center = QPointer<OperationCenter>(&center_), onServers = sorted.onServers,
                                note = sorted.serverItems->empty() ? QString() : serverItemsNote(*sorted.serverItems),
                                sheets = QPointer<QObject>(window)] {
        if (center && onServers.count > 0) {
            center->deletionCommands().askPermanentDeletion(onServers, sheets.data(), note);
        }
    };
    if (sorted.local.count == 0) {
        askAboutServerItems();
        return;
    }
    if (sorted.without.count > 0) {
        confirmImmediateDeletion(std::move(sorted.without), std::move(sorted.trashable),
                                 std::move(sorted.volumeName), window, undoChain, std::move(askAboutServerItems));
        return;
    }
    askThenTrash(std::move(sorted.local), window, undoChain, std::move(askAboutServerItems));
}

void DeletionCommands::deletePermanently(std::vector<FileItem> items, QObject* window)
{
    auto outer = FileLocation::outermost(items, &FileItem::location);
    auto folder = oneFolderOf(outer);
    askPermanentDeletion(pendingOf(listOf(std::move(outer)), std::move(folder)), window, std::nullopt);
}

void DeletionCommands::deletePermanently(PendingItems items, QObject* window)
{
    if (items.count == 0 || !items.gather) {
        return;
    }
    // Right inside one folder, none of the items holds another: the question needs only their count
    // and the name of the only one, which the pane gave.
    if (items.folder) {
        askPermanentDeletion(std::move(items), window, std::nullopt);
        return;
    }
    QPointer<QObject> sheets(window);
    runOffMainThread(
        &center_, std::stop_token{},
        [gather = std::move(items.gather)] {
            auto outer = FileLocation::outermost(gather(), &FileItem::location);
            auto folder = oneFolderOf(outer);
            return pendingOf(listOf(std::move(outer)), std::move(folder));
        },
        [this, sheets](Outcome<PendingItems> outer) {
            if (outer.succeeded()) {
                askPermanentDeletion(std::move(outer.value()), sheets.data(), std::nullopt);
            }
        });
}

// ---- Alerts

void DeletionCommands::askThenTrash(PendingItems items, QObject* window, UndoChain* undoChain,
                                    std::function<void()> then)
{
    if (!window || !SettingsStore::standard().boolValue(SettingsKey::confirmTrash)) {
        startRemoval(Kind::trash, std::move(items), undoChain, {}, std::nullopt);
        then();
        return;
    }
    Alert alert;
    alert.message = items.count == 1 && items.single
                        ? L("Move \u201c%@\u201d to the Trash?", items.single->name)
                        : L("Move %d items to the Trash?", Count{static_cast<std::int64_t>(items.count)});
    alert.buttons = {{L("Move to Trash"), false}, {L("Cancel"), false}};
    Questions::ask(alert, window,
                   [center = QPointer<OperationCenter>(&center_), items = std::move(items),
                    chain = QPointer<UndoChain>(undoChain), then](int response) {
                       if (!center) {
                           return;
                       }
                       if (response == Alert::firstButton) {
                           center->deletionCommands().startRemoval(Kind::trash, items, chain.data(), {},
                                                                   std::nullopt);
                       }
                       then();
                   });
}

void DeletionCommands::confirmImmediateDeletion(PendingItems without, PendingItems others,
                                                std::optional<std::string> volume, QObject* window,
                                                UndoChain* undoChain, std::function<void()> then)
{
    auto informative =
        volume ? L("\u201c%@\u201d has no Trash: the items on it are deleted immediately.", *volume)
               : L("This volume has no Trash: the items on it are deleted immediately.");
    if (others.count > 0) {
        informative += QStringLiteral(" ") + L("The other items go to the Trash.");
    }
    informative += QStringLiteral(" ") + L("This action cannot be undone.");
    auto alert = deletionAlert(
        without.count == 1 && without.single
            ? L("Delete \u201c%@\u201d immediately?", without.single->name)
            : L("Delete %d items immediately?", Count{static_cast<std::int64_t>(without.count)}),
        informative);
    Questions::ask(alert, window,
                   [center = QPointer<OperationCenter>(&center_), without = std::move(without),
                    others = std::move(others), chain = QPointer<UndoChain>(undoChain), then](int response) {
                       if (!center) {
                           return;
                       }
                       if (response == Alert::firstButton) {
                           auto& commands = center->deletionCommands();
                           commands.startRemoval(Kind::delete_, without, nullptr, {}, std::nullopt);
                           if (others.count > 0) {
                               commands.startRemoval(Kind::trash, others, chain.data(), {}, std::nullopt);
                           }
                       }
                       then();
                   });
}

void DeletionCommands::askPermanentDeletion(PendingItems items, QObject* window, std::optional<QString> note)
{
    if (items.count == 0) {
        return;
    }
    auto informative = L("This action cannot be undone.");
    if (note) {
        informative = *note + QStringLiteral(" ") + informative;
    }
    auto alert = deletionAlert(
        items.count == 1 && items.single
            ? L("Delete \u201c%@\u201d permanently?", items.single->name)
            : L("Delete %d items permanently?", Count{static_cast<std::int64_t>(items.count)}),
        informative);
    Questions::ask(alert, window, [center = QPointer<OperationCenter>(&center_), items = std::move(items)](int response) {
        if (center && response == Alert::firstButton) {
            center->deletionCommands().startRemoval(Kind::delete_, items, nullptr, {}, std::nullopt);
        }
    });
}

// ---- Records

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
    core::RetryOrigin origin{kind == Kind::trash ? core::RetryOrigin::Kind::trash : core::RetryOrigin::Kind::delete_,
                             items,
                             std::nullopt,
                             {},
                             {},
                             {},
                             true};
    auto folder = oneFolderOf(items);
    return startRemoval(kind, pendingOf(listOf(std::move(items)), std::move(folder)), undoChain, std::move(work),
                        std::move(origin));
}

OperationRecord* DeletionCommands::startRemoval(Kind kind, PendingItems items, UndoChain* undoChain,
                                                RemovalWork work, std::optional<core::RetryOrigin> origin)
{
    if (items.count == 0 || !items.gather) {
        return nullptr;
    }
    const bool trashing = kind == Kind::trash;
    auto* record = new OperationRecord(
        deletionTitle(kind, items.count, items.single ? std::optional(items.single->name) : std::nullopt,
                      items.folder),
        kind);
    record->setServerID(items.server);
    const bool originNow = origin.has_value();
    if (origin) {
        record->setRetryOrigin(std::move(*origin));
    }
    center_.insert(record);
    if (auto* hooks = transferWindow()) {
        hooks->operationStarted(*record, false);
    }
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
    auto begin = [trashing](const std::vector<FileItem>& removing) {
        return SorvelLogger::shared().begin(
            trashing ? "trash" : "deletePermanently", LogCategory::fileOps,
            {{"count", std::to_string(removing.size())}, {"paths", CS::joinedPaths(removing)}});
    };
    // Everything that walks the items (copying them, the log line, the retry origin, the folders told
    // of the change) runs on the record's task.
    auto start = std::make_shared<RemovalStart>();
    record->setTask(OperationTask::start<core::OperationResult>(
        record,
        [work, start, gather = std::move(items.gather), begin, originNow, context, progress, kind,
         guard = QPointer<OperationRecord>(record)] {
            start->items = gather();
            start->token = begin(start->items);
            if (!originNow) {
                core::RetryOrigin origin{kind == Kind::trash ? core::RetryOrigin::Kind::trash
                                                             : core::RetryOrigin::Kind::delete_,
                                         start->items,
                                         std::nullopt,
                                         {},
                                         {},
                                         {},
                                         true};
                postToMain([guard, origin = std::move(origin)]() mutable {
                    if (guard) {
                        guard->setRetryOrigin(std::move(origin));
                    }
                });
            }
            return work(start->items, context, progress);
        },
        [this, record, start, begin, undoName, kind, trashing,
         chain = QPointer<UndoChain>(undoChain)](Outcome<core::OperationResult> outcome) mutable {
            if (!start->token) {
                start->token = begin(start->items);
            }
            const auto& items = start->items;
            if (outcome.error()) {
                center_.finish(*record, outcome.error(), *start->token,
                               trashing ? L("Cannot move to the Trash") : L("Delete failed"),
                               items.empty() ? std::string() : items.front().location.path(), std::nullopt,
                               undoName, chain.data(), [start, trashing](const std::exception_ptr& error) {
                                   return core::FileOperationEngine::failureIssue(error, start->items, trashing);
                               });
                center_.notifyChanged(CS::parentsOf(items), {});
                releaseOffMainThread(std::move(outcome), std::move(start));
                return;
            }
            const auto& result = outcome.value();
            for (const auto& issue : result.issues) {
                record->add(issue);
            }
            center_.endRun(*record, result.items, countSummary(kind, result.items), {}, *start->token,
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
            center_.notifyChanged(CS::parentsOf(items), {});
            // A large removal's items and result are freed off the UI thread.
            releaseOffMainThread(std::move(outcome), std::move(start));
        }));
    return record;
}

} // namespace sorvel::app
