// Permanent deletion: every item's tree counted first, then removed item by item.
#pragma once

#include <memory>
#include <vector>

#include "SorvelCore/Engine/FileOperationEngine.h"

namespace sorvel::core {

class PermanentDeletion {
public:
    explicit PermanentDeletion(const FileOperationEngine& engine) : engine_(engine) {}

    // See FileOperationEngine::deletePermanently.
    OperationResult run(const std::vector<FileItem>& items, std::shared_ptr<TransferContext> context,
                        const FileOperationEngine::ProgressHandler& progress) const;

private:
    const FileOperationEngine& engine_;
};

} // namespace sorvel::core
