// This program's own desktop entry, "vantrel.Sorvel.desktop": shipped with the sources, and installed
// into the user's applications folder with Exec naming the program where it really is, so that the
// desktop, Open With and the default-file-manager setting can name it.
#pragma once

#include <string>
#include <string_view>

namespace sorvel::core::OwnDesktopEntry {

inline constexpr const char* desktopID = "vantrel.Sorvel.desktop";

// The entry as it ships (SorvelCore/OpenWith/vantrel.Sorvel.desktop, compiled in).
std::string_view shipped();

// The absolute path of the running program (/proc/self/exe).
std::string runningExecutable();

// The shipped entry with its Exec line naming `executable`, quoted as the desktop entry rules ask,
// followed by "%U". Throws SorvelError::unsupported for a path a desktop entry cannot hold (not an
// absolute path, not UTF-8, or with a "%", which GIO cannot start).
std::string contents(const std::string& executable);

// $XDG_DATA_HOME/applications/vantrel.Sorvel.desktop (~/.local/share/applications when unset);
// throws SorvelError::unsupported without a home folder.
std::string installedPath();

// Installs the entry for `executable` when it is missing or differs from what would be written (an
// older build, a program that moved), replacing the file atomically, and refreshes the folder's MIME
// cache so that the entry is offered for folders. Answers whether it wrote. The start-up of the
// application calls it once; a failure is thrown after it was logged.
bool install(const std::string& executable = runningExecutable());

} // namespace sorvel::core::OwnDesktopEntry
