// Carrying out a batch rename: the new names checked against a fresh listing of the folder (hidden
// items included), then every item renamed through the engine, whose provider moves never replace.
#pragma once

#include <variant>
#include <vector>

#include "SorvelBase/Model/FileItem.h"
#include "SorvelCore/Engine/FileOperationEngine.h"
#include "SorvelCore/Rename/BatchRename.h"

namespace sorvel::core::BatchRenamer {

// The problem when the names do not pass, with nothing renamed; otherwise the result, whose undo record
// is the composite of every rename step. A new name that no item may take throws
// SorvelError::invalidName, also with nothing renamed. Names that pass from one batch item to another (a swap) go
// through a hidden temporary name first. A failing rename puts back the renames already done and is
// rethrown.
std::variant<OperationResult, BatchRename::Problem> apply(const FileOperationEngine& engine, const FileLocation& folder,
                                                          const std::vector<FileItem>& items,
                                                          const BatchRename::Change& change);

} // namespace sorvel::core::BatchRenamer
