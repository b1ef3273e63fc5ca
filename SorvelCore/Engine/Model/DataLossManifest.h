// What the chosen conflict resolutions would destroy: every existing item that would be overwritten or
// replaced, with its size, and the one-line summary the confirmation sheet shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "SorvelBase/Model/FileLocation.h"

namespace sorvel::core {

struct DataLossKind {
    enum class Kind { overwrittenFile, replacedFolder };

    Kind kind = Kind::overwrittenFile;
    // overwrittenFile: the existing file is newer than the one that replaces it.
    bool existingIsNewer = false;
    // replacedFolder: the items inside the folder, the folder itself not counted.
    std::int64_t lostItemCount = 0;

    static DataLossKind overwrittenFile(bool existingIsNewer) { return {Kind::overwrittenFile, existingIsNewer, 0}; }
    static DataLossKind replacedFolder(std::int64_t lostItemCount) { return {Kind::replacedFolder, false, lostItemCount}; }

    bool operator==(const DataLossKind&) const = default;
};

struct DataLossEntry {
    FileLocation location;
    DataLossKind kind;
    std::int64_t bytes = 0;

    const FileLocation& id() const { return location; }
    bool operator==(const DataLossEntry&) const = default;
};

struct DataLossManifest {
    std::vector<DataLossEntry> entries;

    std::int64_t totalBytes() const;
    // A replaced folder counts its lost items, every other entry 1.
    std::int64_t totalItems() const;
    bool isEmpty() const { return entries.empty(); }
    std::int64_t overwrittenFileCount() const;
    std::int64_t newerOverwrittenCount() const;
    std::int64_t replacedFolderCount() const;
    std::int64_t lostItemsInFolders() const;
    std::string localizedSummary() const;

    bool operator==(const DataLossManifest&) const = default;
};

} // namespace sorvel::core
