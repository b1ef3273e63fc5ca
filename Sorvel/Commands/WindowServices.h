// What the browser windows and the application's commands use of the parts of the program that come
// with their own windows and connections: the server connections, the connect sheet, the disk-usage,
// transfers and settings windows and the updater. Each part installs its entry at start-up; until
// then the commands it stands behind are not offered (their menu items stay disabled).
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "SorvelBase/Model/FileLocation.h"
#include "SorvelBase/Servers/ServerConfig.h"

class QWidget;

namespace sorvel::app {

struct WindowServices {
    // The live connection of a server, reused, joined or opened: `done` gets its home folder, or the
    // error (a cancellation among them), on the main thread.
    using Connected = std::function<void(std::optional<std::string> home, std::exception_ptr error)>;
    std::function<void(const ServerConfig& server, Connected done)> connect;
    // The same after ending the server's connection first (the remedy of a lost connection).
    std::function<void(const ServerConfig& server, Connected done)> reconnect;
    // The connect sheet on a window; `onConnect` gets the server it stored.
    std::function<void(QWidget* window, std::function<void(const ServerConfig&)> onConnect)>
        presentConnectSheet;
    // Opens or fronts the disk-usage window: it shows (and scans) `initialPath` when one is given, else
    // selects the disk of `selectingDiskOf` without scanning; `onOpenInPane` gets a local folder the user
    // asks to see in a pane.
    std::function<void(const std::optional<std::string>& initialPath, const std::optional<std::string>& selectingDiskOf,
                       std::function<void(const std::string& folder)> onOpenInPane)>
        showDiskUsage;
    // Shows the transfers window and makes it key.
    std::function<void()> showTransfers;
    std::function<void()> showSettings;
    // The updater: the manual check, and the launch-time check (which decides itself whether it is due).
    std::function<void()> checkForUpdates;
    std::function<void()> checkAtLaunchIfDue;
    // Refreshes the list of the local network's hosts; called whenever the user returns to the program.
    std::function<void()> refreshNetworkBrowser;
    // Ends every server connection; their sessions close in the background.
    std::function<void()> disconnectAll;
    // The read-only information window of items (the file manager interface's ShowItemProperties).
    std::function<void(const std::vector<FileLocation>& items)> showInfo;
    // The window that tells whether a local path can be written and which processes hold it; with
    // `focusProcesses` it opens on the processes, items below the path included.
    std::function<void(const std::string& path, bool focusProcesses)> showDiagnostics;
};

// Main thread.
WindowServices& windowServices();

} // namespace sorvel::app
