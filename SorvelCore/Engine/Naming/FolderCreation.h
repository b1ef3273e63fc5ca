// New folder: the name checked (or a free default chosen) and the place checked before it is made.
#pragma once

#include <string>

#include "SorvelCore/Engine/FileOperationEngine.h"

namespace sorvel::core {

class FolderCreation {
public:
    explicit FolderCreation(const FileOperationEngine& engine) : engine_(engine) {}

    // See FileOperationEngine::createFolder.
    OperationResult run(const FileLocation& in, const std::string& name) const;

private:
    const FileOperationEngine& engine_;
};

} // namespace sorvel::core
