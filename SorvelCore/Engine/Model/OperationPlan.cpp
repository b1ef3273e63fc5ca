#include "SorvelCore/Engine/Model/OperationPlan.h"

#include <algorithm>

namespace sorvel::core {

std::string_view rawValue(FileOperationKind kind) { return kind == FileOperationKind::copy ? "copy" : "move"; }

std::optional<FileOperationKind> fileOperationKindFromRaw(std::string_view raw)
{
    if (raw == "copy") {
        return FileOperationKind::copy;
    }
    if (raw == "move") {
        return FileOperationKind::move;
    }
    return std::nullopt;
}

std::vector<ConflictInfo> OperationPlan::conflicts() const
{
    std::vector<ConflictInfo> result;
    for (const auto& entry : entries) {
        if (entry.conflict) {
            result.push_back(*entry.conflict);
        }
    }
    return result;
}

bool OperationPlan::hasConflicts() const
{
    return std::any_of(entries.begin(), entries.end(), [](const auto& entry) { return entry.conflict.has_value(); });
}

bool OperationPlan::isNoOp() const
{
    return std::all_of(entries.begin(), entries.end(), [](const auto& entry) { return entry.isNoOp; });
}

} // namespace sorvel::core
