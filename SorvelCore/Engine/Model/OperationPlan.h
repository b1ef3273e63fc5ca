// What planning decided for a request: one entry per source with its destination, its clash with an
// existing item and the resolutions allowed for it, and the counted totals.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "SorvelBase/Model/FileItem.h"
#include "SorvelBase/Model/FileLocation.h"
#include "SorvelBase/Transfer/TransferTypes.h"
#include "SorvelCore/Engine/Model/OperationRequest.h"

namespace sorvel::core {

struct ConflictInfo {
    FileItem source;
    FileItem existing;
    // In the order replace, skip, keepBoth, merge, as far as offered.
    std::vector<ConflictResolution> allowed;
    bool existingIsNewer = false;

    bool operator==(const ConflictInfo&) const = default;
};

struct PlannedEntry {
    // The source's location; also the key of the entry's resolution.
    FileLocation id;
    FileItem source;
    FileLocation destination;
    std::optional<ConflictInfo> conflict;
    // A move onto the item's own place; it carries counts of 0.
    bool isNoOp = false;
    std::optional<std::int64_t> itemCount;
    std::optional<std::int64_t> byteCount;

    bool operator==(const PlannedEntry&) const = default;
};

struct OperationPlan {
    OperationRequest request;
    std::vector<PlannedEntry> entries;
    std::optional<std::int64_t> totalBytes;
    std::optional<std::int64_t> totalItems;

    // In entry order.
    std::vector<ConflictInfo> conflicts() const;
    bool hasConflicts() const;
    // Every entry is a no-op; so is a plan without entries.
    bool isNoOp() const;
};

} // namespace sorvel::core
