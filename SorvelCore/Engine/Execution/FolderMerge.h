// The merge of a folder into an existing folder of the same name, level by level: folder pairs are
// merged in turn, every other child replaces its namesake or arrives new, and a moved folder that has
// been emptied is removed at the end of its level.
#pragma once

#include <optional>
#include <vector>

#include "SorvelBase/Issues/TransferIssue.h"
#include "SorvelBase/Model/FileItem.h"
#include "SorvelBase/Model/FileLocation.h"
#include "SorvelBase/Transfer/TransferTypes.h"
#include "SorvelCore/Engine/Execution/ExecState.h"
#include "SorvelCore/Engine/Model/BatchItem.h"
#include "SorvelCore/Engine/Model/OperationRequest.h"
#include "SorvelCore/Engine/Progress/ProgressReporter.h"

namespace sorvel {
class FileProvider;
}

namespace sorvel::core {

class FileOperationEngine;

class FolderMerge {
public:
    explicit FolderMerge(const FileOperationEngine& engine) : engine_(engine) {}

    void run(const FileLocation& source, const FileLocation& into, FileOperationKind kind, bool ci,
             ExecState& state, ProgressReporter& reporter) const;

private:
    // Lists a folder for a merge level; none when the failure was recorded and the folder is to be left.
    std::optional<std::vector<FileItem>> listForMerge(FileProvider& provider, const FileLocation& folder,
                                                      TransferIssue::Stage stage, const FileLocation& source,
                                                      const FileLocation& into, ExecState& state) const;

    const FileOperationEngine& engine_;
};

} // namespace sorvel::core
