// The operation centre's attribute commands on local items: tags and the quarantine record, written off
// the main thread, each change one undo step.
#pragma once

#include <vector>

#include "Sorvel/Operations/OperationCenter.h"

namespace sorvel::app {

class AttributeCommands {
public:
    explicit AttributeCommands(OperationCenter& center) : center_(center) {}

    // What OperationCenter::applyTag, removeAllTags and removeQuarantine say.
    void applyTag(std::vector<FileItem> items, const FinderTag& tag, UndoChain* undoChain);
    void removeAllTags(std::vector<FileItem> items, UndoChain* undoChain);
    void removeQuarantine(std::vector<FileItem> items, UndoChain* undoChain);

private:
    OperationCenter& center_;
};

} // namespace sorvel::app
