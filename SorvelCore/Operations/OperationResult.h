// What an operation of the engine did: its undo record, the items it created and left out, its
// completed counts, its notes and every issue it met. A failure carries the same record for the part done.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "SorvelBase/Issues/TransferIssue.h"
#include "SorvelBase/Model/FileLocation.h"
#include "SorvelCore/Engine/Model/UndoRecord.h"

namespace sorvel::core {

struct OperationResult {
    // Absent when nothing reversible happened.
    std::optional<UndoRecord> undo;
    std::vector<FileLocation> createdLocations;
    std::vector<FileLocation> skipped;
    std::int64_t bytes = 0;
    std::int64_t items = 0;
    double duration = 0;
    std::vector<std::string> notes;
    std::vector<TransferIssue> issues;

    bool operator==(const OperationResult&) const = default;
};

} // namespace sorvel::core
