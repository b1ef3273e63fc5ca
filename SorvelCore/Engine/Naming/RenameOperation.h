// Rename of one item within its folder, the name and the place checked before anything moves.
#pragma once

#include <string>

#include "SorvelCore/Engine/FileOperationEngine.h"

namespace sorvel::core {

class RenameOperation {
public:
    explicit RenameOperation(const FileOperationEngine& engine) : engine_(engine) {}

    // See FileOperationEngine::rename.
    OperationResult run(const FileItem& item, const std::string& newName) const;

private:
    const FileOperationEngine& engine_;
};

} // namespace sorvel::core
