// One top-level item handed to a transfer executor: what to move or copy, under which name, what it
// replaces, and its planned counts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "SorvelBase/Model/FileLocation.h"

namespace sorvel::core {

struct BatchItem {
    // Resolved: the applications view is given as the local folder "/Applications".
    FileLocation source;
    std::string name;
    std::optional<FileLocation> replacing;
    std::optional<std::int64_t> bytes;
    // Absent counts as 1 in progress.
    std::optional<std::int64_t> items;

    bool operator==(const BatchItem&) const = default;
};

} // namespace sorvel::core
