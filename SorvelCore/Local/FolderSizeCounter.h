// The totals of a folder tree (files, folders, logical and allocated bytes) for the info view. Links
// are not followed; unreadable sub-folders are skipped; the walk observes task cancellation.
#pragma once

#include <cstdint>
#include <string>

namespace sorvel::core::FolderSizeCounter {

struct Total {
    std::int64_t files = 0;   // entries that are not folders, links included
    std::int64_t folders = 0; // below the counted folder
    std::int64_t bytes = 0;
    std::int64_t allocatedBytes = 0;
    bool operator==(const Total&) const = default;
};

// Throws only the cancellation error.
Total count(const std::string& folder);

} // namespace sorvel::core::FolderSizeCounter
