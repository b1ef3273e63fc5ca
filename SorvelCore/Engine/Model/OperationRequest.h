// What the user asked for: copy or move these items into that folder, optionally under new names. The
// operation centre builds it and hands it to planning unchanged.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "SorvelBase/Model/FileItem.h"
#include "SorvelBase/Model/FileLocation.h"

namespace sorvel::core {

enum class FileOperationKind { copy, move };

std::string_view rawValue(FileOperationKind kind);
std::optional<FileOperationKind> fileOperationKindFromRaw(std::string_view raw);

struct OperationRequest {
    FileOperationKind kind = FileOperationKind::copy;
    // In the user's order.
    std::vector<FileItem> sources;
    FileLocation destinationDirectory;
    // Keyed by the source's location; a source without an entry keeps its own name.
    std::unordered_map<FileLocation, std::string> destinationNames;

    bool operator==(const OperationRequest&) const = default;
};

} // namespace sorvel::core
