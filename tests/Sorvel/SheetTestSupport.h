// Items and conflicts as the engine plans them, for the tests of the sheets.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "SorvelBase/Model/FileItem.h"
#include "SorvelCore/Engine/Model/OperationPlan.h"

namespace sorvel::testing {

inline FileItem sheetItem(const std::string& path, FileKind kind = FileKind::regular,
                          std::optional<std::int64_t> size = 1200, std::optional<int> modifiedDay = 1)
{
    FileItem::Init init;
    init.location = FileLocation::local(path);
    init.kind = kind;
    init.size = size;
    if (modifiedDay) {
        init.modified = Date(std::chrono::hours(24 * (19000 + *modifiedDay)));
    }
    return FileItem(std::move(init));
}

// The conflict of `name` arriving in "/dst": folders when `folders`, which only they may merge.
inline core::ConflictInfo conflictOf(const std::string& name, bool folders = false, bool existingIsNewer = false)
{
    const auto kind = folders ? FileKind::directory : FileKind::regular;
    core::ConflictInfo conflict;
    conflict.source = sheetItem("/src/" + name, kind, folders ? std::nullopt : std::optional<std::int64_t>(10));
    conflict.existing = sheetItem("/dst/" + name, kind, folders ? std::nullopt : std::optional<std::int64_t>(20),
                                  existingIsNewer ? 2 : 1);
    conflict.allowed = {ConflictResolution::replace, ConflictResolution::skip, ConflictResolution::keepBoth};
    if (folders) {
        conflict.allowed.push_back(ConflictResolution::merge);
    }
    conflict.existingIsNewer = existingIsNewer;
    return conflict;
}

} // namespace sorvel::testing
