// Applications as the freedesktop desktop-entry and mimeapps.list specifications describe them, through
// GIO: an application is named by its desktop-file ID ("org.gnome.TextEditor.desktop") and a file type
// by its MIME type. Launching starts the entry's program directly, never through a shell.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sorvel::platform::DesktopApplications {

// Every application registered for the type (its own and those of the types it inherits), the
// default first, as GIO orders them.
std::vector<std::string> applicationsForType(const std::string& mimeType);
// The default application for the type from the mimeapps.list files, else the first registered one.
std::optional<std::string> defaultForType(const std::string& mimeType);
// The MIME type of a file from its name and, where the name does not tell, its content.
std::optional<std::string> contentType(const std::string& path);

bool isInstalled(const std::string& desktopID);
std::optional<std::string> displayName(const std::string& desktopID);
// The icon an entry names (a theme icon name or an absolute file); none without one.
std::optional<std::string> iconName(const std::string& desktopID);
// Every installed application that is shown in menus, by display name.
std::vector<std::string> allApplications();
// The path of the desktop entry behind an ID.
std::optional<std::string> entryPath(const std::string& desktopID);

// Opens the files with the application. Throws PlatformError when GIO refuses.
void launch(const std::string& desktopID, const std::vector<std::string>& paths);
// Opens a file with the default application of its type; false when there is none.
bool openWithDefault(const std::string& path);
// Runs the program of a desktop entry file, wherever it lies. Throws PlatformError.
void launchEntryFile(const std::string& path);
// Runs an executable file with no arguments, in its own folder. Throws PlatformError.
void runExecutable(const std::string& path);

// The applications folders of the XDG data dirs ($XDG_DATA_HOME and $XDG_DATA_DIRS, each + "/applications").
std::vector<std::string> applicationFolders();
// The user's own one ($XDG_DATA_HOME/applications, ~/.local/share/applications); none without a home.
std::optional<std::string> userApplicationFolder();
// Whether the path is a desktop entry installed in one of those folders (or below one).
bool isInstalledEntry(const std::string& path);

} // namespace sorvel::platform::DesktopApplications
