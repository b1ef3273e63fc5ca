// One item carried into a folder of its own provider: a move by rename, or a copy (also a move across
// local volumes, whose original is removed once the copy is verified), with the replaced item set aside
// first and put back when the new one does not arrive.
#pragma once

#include <cstdint>
#include <optional>

#include "SorvelBase/Model/FileLocation.h"
#include "SorvelBase/Transfer/TransferTypes.h"
#include "SorvelCore/Engine/Execution/ExecState.h"
#include "SorvelCore/Engine/Model/BatchItem.h"
#include "SorvelCore/Engine/Model/OperationRequest.h"
#include "SorvelCore/Engine/Progress/ProgressReporter.h"
#include "SorvelCore/Local/Copy/LocalCopy.h"

namespace sorvel {
class FileProvider;
}

namespace sorvel::core {

class FileOperationEngine;

class ItemTransfer {
public:
    explicit ItemTransfer(const FileOperationEngine& engine) : engine_(engine) {}

    void run(const BatchItem& item, const FileLocation& into, FileOperationKind kind, FileProvider& provider,
             ExecState& state, ProgressReporter& reporter, bool topLevel) const;

    // The local copy's events as progress inside a unit; it holds the reporter, unit and limit by value.
    static LocalCopyListener copyEvents(ProgressReporter& reporter, const ProgressReporter::Unit& unit,
                                        std::optional<std::int64_t> limit);

private:
    // The copy on the provider with its progress inside the unit; the outcome when the provider is the
    // local one and says what failed. `before` is what the earlier attempts left; a failure after part
    // of the copy arrived adds what it left there.
    std::optional<LocalCopyOutcome> copyWithinProvider(const FileLocation& source, const FileLocation& destination,
                                                       FileProvider& provider, const ProgressReporter::Unit& unit,
                                                       std::optional<std::int64_t> limit, ProgressReporter& reporter,
                                                       CopiedSoFar& before) const;

    const FileOperationEngine& engine_;
};

} // namespace sorvel::core
