// The hidden items a writer leaves beside their place when it is cut short: a file or folder still being
// written (".sorvel-part-" and an upper-case UUID: a copy, a download, an extraction, an archive) and an
// existing item set aside for a replacement that did not complete (".sorvel-replace-" and an upper-case
// UUID); the names are the local-write kit's (platform::workingName). The window lists them for the
// folder it shows and offers to restore or remove them; nothing removes them on its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "SorvelBase/Model/FileLocation.h"

namespace sorvel::core::StaleSetAsides {

struct Entry {
    enum class Kind {
        partialCopy,  // a file or folder whose writing did not finish; it holds only part of it
        replacedItem, // the item a replacement set aside; it may be all that holds the old data
    };
    Kind kind = Kind::partialCopy;
    FileLocation location;
    std::string name;
    bool isFolder = false;
    std::int64_t size = 0; // of a file; 0 for a folder
    std::chrono::system_clock::time_point modified;
    bool operator==(const Entry&) const = default;
};

// The set-asides among the entries of `folder` (not below them), in name order. Blocking; throws
// SorvelError when the folder cannot be read.
std::vector<Entry> list(const std::string& folder);

} // namespace sorvel::core::StaleSetAsides
