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

    // What OperationCenter::trash, deletePermanently and performDelete say.
    void trash(std::vector<FileItem> items, QObject* window, UndoChain* undoChain);
    void deletePermanently(std::vector<FileItem> items, QObject* window);
    void performDelete(std::vector<FileItem> items);

    // "Moving “a” to the Trash", "Deleting 3 items from “docs”" and their siblings; kind trash or delete.
    static QString deletionTitle(OperationRecord::Kind kind, const std::vector<FileItem>& items);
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
    void trashLocal(std::vector<FileItem> items, QObject* window, UndoChain* undoChain,
                    std::function<void()> then);
    void askThenTrash(std::vector<FileItem> items, QObject* window, UndoChain* undoChain,
                      std::function<void()> then);
    void confirmImmediateDeletion(std::vector<FileItem> items, std::vector<FileItem> without,
                                  std::optional<std::string> volume, QObject* window, UndoChain* undoChain,
                                  std::function<void()> then);
    void askPermanentDeletion(std::vector<FileItem> items, QObject* window, std::optional<QString> note);
    void performTrash(std::vector<FileItem> items, UndoChain* undoChain);

    OperationCenter& center_;
};

} // namespace sorvel::app
