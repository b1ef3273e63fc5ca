// Where things are on this machine: the program's own data folder, the user's real home (also inside
// a Flatpak sandbox) and whether the process runs sandboxed.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace sorvel {

namespace AppPaths {
// $SORVEL_APP_SUPPORT when set and not empty, else $XDG_DATA_HOME/Sorvel (~/.local/share/Sorvel, with
// "~" as in logFolder()).
// Created (mode 0700) on every access; a failure to create it is left to the caller's own file access.
std::string applicationSupport();
// A folder inside applicationSupport(), created likewise ("DiskSnapshots").
std::string subdirectory(const std::string& name);
// The action log's folder: $XDG_STATE_HOME/Sorvel/logs, or ~/.local/state/Sorvel/logs when that is
// unset, empty or relative; not created here. "~" is $HOME, or the user database's home without it.
std::string logFolder();
// mkdir -p: creates a folder and its missing parents, each new one with mode 0700. Answers 0, or the
// errno that stopped it (ENOTDIR where something other than a folder is in the way).
int createDirectories(const std::string& path);
// createDirectories() == 0: the folder exists afterwards; otherwise false with errno set to the error.
bool makeDirectories(const std::string& path);
} // namespace AppPaths

namespace RealHome {
// The home folder from the user database, else $HOME; worked out once.
const std::string& path();
std::string resolve(const std::string& environmentHome, const std::optional<std::string>& userDatabaseHome);
std::string expandingTilde(const std::string& path, const std::string& home);
std::string abbreviating(const std::string& path, const std::string& home);
} // namespace RealHome

namespace Sandbox {
// Inside a Flatpak sandbox; worked out once.
bool isActive();
// True when the environment names a Flatpak application (FLATPAK_ID, whatever its value) or the
// sandbox's info file exists.
bool isActive(const std::map<std::string, std::string>& environment, bool flatpakInfoExists);
} // namespace Sandbox

} // namespace sorvel
