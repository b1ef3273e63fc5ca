// Showing items in another file manager through the org.freedesktop.FileManager1 D-Bus interface on
// the session bus (GDBus), the interface file managers offer to reveal files for other programs.
#pragma once

#include <string>
#include <vector>

namespace sorvel::platform::FileManagerReveal {

inline constexpr const char* busName = "org.freedesktop.FileManager1";
inline constexpr const char* objectPath = "/org/freedesktop/FileManager1";

// Whether a file manager other than this process owns the name or can be started for it.
bool isAvailable();
// Calls ShowItems with the items' file URIs. Throws PlatformError when the call fails.
void showItems(const std::vector<std::string>& paths, int timeoutMs = 5000);

} // namespace sorvel::platform::FileManagerReveal
