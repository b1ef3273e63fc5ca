// The applications view: the desktop entries of the XDG data folders' "applications" folders as one
// listing, each application once (by desktop-file ID, the first data folder winning), shown by Name.
#pragma once

#include <string>
#include <vector>

#include "SorvelBase/Model/FileItem.h"

namespace sorvel::core::UnifiedApplications {

// $XDG_DATA_HOME (or ~/.local/share), then $XDG_DATA_DIRS (or /usr/local/share:/usr/share), each with
// "/applications"; computed on each use.
std::vector<std::string> defaultRoots();
std::vector<FileItem> list(bool includeHidden);
// Never throws: unreadable roots and entries are skipped. Sorted by shown name, digits by value.
std::vector<FileItem> list(const std::vector<std::string>& roots, bool includeHidden);
// "kde4/konsole.desktop" below a root → "kde4-konsole.desktop".
std::string desktopFileID(const std::string& relativePath);

} // namespace sorvel::core::UnifiedApplications
