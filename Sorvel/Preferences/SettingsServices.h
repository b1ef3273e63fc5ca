// What the settings window reaches outside itself: the application's file-viewer registration and its
// relaunch (installed by the application at start-up; not offered until then), and opening a folder
// or an application with the desktop (tests replace them).
#pragma once

#include <functional>
#include <string>

namespace sorvel::app {

struct SettingsServices {
    // Applies "general.defaultFileViewer" to the desktop.
    std::function<void()> applyFileViewerSetting;
    // Quits through the application's quit path and starts the program again once it has ended.
    std::function<void()> relaunch;
    // Opens a local folder in the desktop's file manager for folders.
    std::function<void(const std::string& folder)> openFolder;
    // Starts an installed application by its desktop-file ID.
    std::function<void(const std::string& desktopID)> openApplication;
};

// Main thread. openFolder and openApplication start out as the desktop's own.
SettingsServices& settingsServices();

} // namespace sorvel::app
