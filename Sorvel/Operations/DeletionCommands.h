// The operation centre's removals: moves to the Trash and permanent deletions as records, after the
// alerts they need (the confirmation, items on volumes without a Trash, items on a server).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

#include "Sorvel/Operations/OperationCenter.h"

namespace sorvel::app {

class DeletionCommands {
public:
    explicit DeletionCommands(OperationCenter& center) : center_(center) {}

    using PendingItems = OperationCenter::PendingItems;

    // What OperationCenter::trash, deletePermanently and performDelete say.
    void trash(std::vector<FileItem> items, QObject* window, UndoChain* undoChain);
    void deletePermanently(std::vector<FileItem> items, QObject* window);
    void performDelete(std::vector<FileItem> items);
    // The same for a pane's selection: counted and named from what the pane knows; the items are
    // gathered, reduced to the outermost and checked for a Trash off the UI thread, and the records
    // walk them on their tasks.
    void trash(PendingItems items, QObject* window, UndoChain* undoChain);
    void deletePermanently(PendingItems items, QObject* window);

    // "Moving “a” to the Trash", "Deleting 3 items from “docs”" and their siblings; kind trash or delete.
    static QString deletionTitle(OperationRecord::Kind kind, const std::vector<FileItem>& items);
    // The same from the items' count, the name of the only one, and the one folder that holds them all.
    static QString deletionTitle(OperationRecord::Kind kind, std::size_t count,
                                 const std::optional<std::string>& singleName,
                                 const std::optional<FileLocation>& folder);
    struct WithoutTrash {
        std::vector<FileItem> items;
        // The name of the volume holding the first of them, when it has one.
        std::optional<std::string> volumeName;
    };
    // The local items on volumes without a Trash. Blocking: off the main thread.
    static WithoutTrash itemsWithoutTrash(const std::vector<FileItem>& items);

    // The engine's removal of the items, on the record's task.
    using RemovalWork =
        std::function<core::OperationResult(const std::vector<FileItem>&, std::shared_ptr<TransferContext>,
                                            const core::FileOperationEngine::ProgressHandler&)>;
    // A trash or deletion record running `work` (the engine's trash or permanent deletion when empty).
    OperationRecord* startRemoval(OperationRecord::Kind kind, std::vector<FileItem> items,
                                  UndoChain* undoChain, RemovalWork work);

private:
    struct TrashSorting;
    void sortedForTrash(TrashSorting sorted, QObject* window, UndoChain* undoChain);
    void askThenTrash(PendingItems items, QObject* window, UndoChain* undoChain, std::function<void()> then);
    void confirmImmediateDeletion(PendingItems without, PendingItems others, std::optional<std::string> volume,
                                  QObject* window, UndoChain* undoChain, std::function<void()> then);
    void askPermanentDeletion(PendingItems items, QObject* window, std::optional<QString> note);
    // A trash or deletion record of items a pane or an alert hands over: listed at once, its items
    // walked on its task. The record's retry origin comes from there, unless `origin` gives it now.
    OperationRecord* startRemoval(OperationRecord::Kind kind, PendingItems items, UndoChain* undoChain,
                                  RemovalWork work, std::optional<core::RetryOrigin> origin);

    OperationCenter& center_;
};

} // namespace sorvel::app
