// The operation centre's naming commands: a new folder, a rename, a batch rename kept in a journal,
// and the recovery of the batches an ended program left half done. They make no record; their
// failures end in a banner.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Sorvel/Operations/OperationCenter.h"

namespace sorvel::app {

class NamingCommands {
public:
    explicit NamingCommands(OperationCenter& center) : center_(center) {}

    // What OperationCenter::createFolder, rename, renameMany and recoverInterruptedRenames say.
    void createFolder(const FileLocation& folder, PaneModel* pane, UndoChain* undoChain,
                      std::function<void(const FileLocation&)> then);
    void rename(const FileItem& item, const std::string& newName, UndoChain* undoChain);
    void renameMany(std::vector<FileItem> items, std::vector<std::string> names, UndoChain* undoChain);
    void recoverInterruptedRenames(std::function<void()> then);

private:
    OperationCenter& center_;
};

} // namespace sorvel::app
