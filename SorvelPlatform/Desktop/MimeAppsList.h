// The mimeapps.list files of the freedesktop "MIME applications associations" specification: every
// list in the order it is read, the default its "[Default Applications]" group names for a type, and
// the one entry of one type changed in place in a list of the user's, every other group, key and
// comment kept as it was.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sorvel::platform::MimeAppsList {

// $XDG_CONFIG_HOME/mimeapps.list, or ~/.config/mimeapps.list.
std::string userListPath();

// Every list, most important first: for $XDG_CONFIG_HOME, each of $XDG_CONFIG_DIRS,
// $XDG_DATA_HOME/applications and each of $XDG_DATA_DIRS/applications in turn, first the lists of the
// desktops named in $XDG_CURRENT_DESKTOP ("<desktop>-mimeapps.list", lower-cased, in that order),
// then "mimeapps.list".
std::vector<std::string> listPaths();
// The lists in the user's own folders ($XDG_CONFIG_HOME and $XDG_DATA_HOME/applications), in the same
// order: the ones this program may change.
std::vector<std::string> userListPaths();

// The IDs of "[Default Applications]" for the type in one list, in order; empty when none (also when
// the file is missing or unreadable).
std::vector<std::string> defaults(const std::string& listPath, const std::string& mimeType);
// The default the lists name for the type: going through the lists in order, the first ID that
// `counts` (an installed application, as a rule).
std::optional<std::string> listedDefault(const std::string& mimeType,
                                         const std::function<bool(const std::string&)>& counts);
// The list in which a default of the type takes effect: the first of the user's configuration lists
// that names the type already (a desktop's own list outranks the general one), else
// $XDG_CONFIG_HOME/mimeapps.list.
std::string effectiveListPath(const std::string& mimeType);

// The IDs of "[Default Applications]" for the type in the user's general list.
std::vector<std::string> userDefaults(const std::string& mimeType);
// Puts the ID first in the type's default list of that file (the user's general list when none is
// named), keeping the others behind it. Throws PlatformError.
void prependDefault(const std::string& mimeType, const std::string& desktopID);
void prependDefault(const std::string& listPath, const std::string& mimeType, const std::string& desktopID);
// Takes the ID out of the type's default list of that file (the key goes when nothing else is left);
// a file that does not name it is not written. Throws PlatformError.
void removeDefault(const std::string& mimeType, const std::string& desktopID);
void removeDefault(const std::string& listPath, const std::string& mimeType, const std::string& desktopID);

} // namespace sorvel::platform::MimeAppsList
