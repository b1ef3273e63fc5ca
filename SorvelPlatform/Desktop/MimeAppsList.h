// The user's own mimeapps.list ($XDG_CONFIG_HOME/mimeapps.list): the one default-application entry
// of one type changed in place, every other group, key and comment kept as it was.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sorvel::platform::MimeAppsList {

// $XDG_CONFIG_HOME/mimeapps.list, or ~/.config/mimeapps.list.
std::string userListPath();

// The IDs of "[Default Applications]" for the type in the user's file, in order; empty when none.
std::vector<std::string> userDefaults(const std::string& mimeType);
// Puts the ID first in the type's default list, keeping the others behind it. Throws PlatformError.
void prependDefault(const std::string& mimeType, const std::string& desktopID);
// Takes the ID out of the type's default list (the key goes when nothing else is left), so the
// default that was in force before it was added comes back. Throws PlatformError.
void removeDefault(const std::string& mimeType, const std::string& desktopID);

} // namespace sorvel::platform::MimeAppsList
