// The one road by which a list of items goes into a folder: it picks the path for the batch (item by
// item, runs onto a network volume, or a server's transfer service) and cuts the batch into the pieces
// that path takes, with a pause and cancellation point before each piece.
#pragma once

#include <vector>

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

class BatchTransfer {
public:
    explicit BatchTransfer(const FileOperationEngine& engine) : engine_(engine) {}

    void run(const std::vector<BatchItem>& items, const FileLocation& into, FileOperationKind kind, ExecState& state,
             ProgressReporter& reporter, bool topLevel) const;

private:
    // A download: every item that replaces something heads its own chunk, because the service sets
    // aside only the existing item of the first one.
    void download(const std::vector<BatchItem>& items, const FileLocation& into, FileOperationKind kind,
                  ExecState& state, ProgressReporter& reporter, bool topLevel) const;
    // Onto an SMB volume: runs of items that a batch can take go together, the others one by one.
    void ontoNetworkVolume(const std::vector<BatchItem>& items, const FileLocation& into, FileOperationKind kind,
                           FileProvider& source, ExecState& state, ProgressReporter& reporter,
                           bool topLevel) const;

    const FileOperationEngine& engine_;
};

} // namespace sorvel::core
