// A run of local items copied or moved onto an SMB mount in one batch of the local provider, which
// uploads them over SMB2 directly; the run counts as one progress unit and is recorded item by item.
#pragma once

#include <utility>
#include <vector>

#include "SorvelBase/Model/FileLocation.h"
#include "SorvelBase/Providers/LocalCopying.h"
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

class SMBBatch {
public:
    explicit SMBBatch(const FileOperationEngine& engine) : engine_(engine) {}

    // True when the run was handled and recorded; false leaves nothing recorded and the progress where
    // it stood, and the caller goes item by item.
    bool run(const std::vector<BatchItem>& items, const FileLocation& into, FileOperationKind kind,
             FileProvider& local, ExecState& state, ProgressReporter& reporter, bool topLevel) const;

    // The outcome of a copy onto a share skipped after part of it arrived (`before`): a root that
    // arrived whole, or a folder the copy made, stands as copied, the folder with what did not arrive
    // in it (named in `problems`) failed; every other root failed. Both the batch and a single item
    // record what stays this way.
    static LocalCopyOutcome skippedAfterPart(const std::vector<std::pair<FileLocation, FileLocation>>& pairs,
                                             const CopiedSoFar& before, const std::vector<TransferIssue>& problems);

private:

    const FileOperationEngine& engine_;
};

} // namespace sorvel::core
