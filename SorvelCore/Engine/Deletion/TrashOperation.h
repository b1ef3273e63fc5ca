// Move to Trash: the items one after another, each pair of original and Trash location kept for the undo.
#pragma once

#include <memory>
#include <vector>

#include "SorvelCore/Engine/FileOperationEngine.h"

namespace sorvel::core {

class TrashOperation {
public:
    explicit TrashOperation(const FileOperationEngine& engine) : engine_(engine) {}

    // See FileOperationEngine::trash.
    OperationResult run(const std::vector<FileItem>& items, std::shared_ptr<TransferContext> context,
                        const FileOperationEngine::ProgressHandler& progress) const;

private:
    const FileOperationEngine& engine_;
};

} // namespace sorvel::core
