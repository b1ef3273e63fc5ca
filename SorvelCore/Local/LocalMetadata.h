// Turning an entry's statx record and attributes into a FileItem: kind, link target, tags, origin,
// locked and hidden flags, type and kind description, sizes, dates, mode, owner and group.
#pragma once

#include <optional>
#include <string>

#include "SorvelBase/Model/FileItem.h"
#include "SorvelPlatform/Dirent/DirectoryReader.h"

namespace sorvel::core {

// One errno as an error value.
struct POSIXErrorBox {
    std::int32_t code = 0;
    bool operator==(const POSIXErrorBox&) const = default;
};

namespace LocalMetadata {

// The entry is addressed by its folder's descriptor and its `name`, or by AT_FDCWD and its `path`; `st`
// is its record without following links. The name and the location become the item's own (a listing
// moves them in, so that none is held twice). `deriveTypeFromName` is set on network mounts, where links
// to folders are typed as folders without asking the database about their target.
FileItem make(int dirFd, std::string name, const std::string& path, const platform::StatxRecord& st,
              FileLocation location, bool deriveTypeFromName);
// Examines one item without following a link; throws SorvelErrors::posix when it cannot be examined.
FileItem item(const std::string& path, const std::optional<FileLocation>& location = std::nullopt);
// The type of a name judged by its glob patterns; the folder type for folders.
std::string nameType(const std::string& name, bool directory);

} // namespace LocalMetadata

} // namespace sorvel::core
