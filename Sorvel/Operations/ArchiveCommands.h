// The operation centre's archive commands: compress and extract as records without a kind, which the
// transfers window never lists and whose failures end in a banner.
#pragma once

#include <vector>

#include "Sorvel/Operations/OperationCenter.h"

namespace sorvel::app {

class ArchiveCommands {
public:
    explicit ArchiveCommands(OperationCenter& center) : center_(center) {}

    // What OperationCenter::compress and extract say.
    void compress(std::vector<FileItem> items, UndoChain* undoChain);
    void extract(const FileItem& archive, UndoChain* undoChain);

private:
    OperationCenter& center_;
};

} // namespace sorvel::app
