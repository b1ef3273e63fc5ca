// The server connections' place in the program: the keychain that forgetting a server deletes from,
// the dialogs through which connections ask for host-key decisions and secrets, and the connection
// manager behind the windows' and the sidebar's server commands, the panes' server locations and the
// operations' lost connections. Installed once at start-up, before the windows open.
#pragma once

#include <functional>
#include <vector>

class QObject;

namespace sorvel::app {

class AppDelegate;
class ConnectionManager;
class SidebarViewController;

namespace ServerConnections {

void install(AppDelegate& delegate);

// The windows' and the sidebars' server commands over `manager` (connect, reconnect, disconnect, the
// operations' lost connections), and the servers' states in the sidebars: each server's mark (a lost
// connection with since when and why), with every sidebar `sidebars` gives rebuilding its servers at
// each change of a status, for as long as `context` lives. `install` serves the program's windows
// with the program's manager.
void serveWindows(ConnectionManager& manager, QObject& context,
                  std::function<std::vector<SidebarViewController*>()> sidebars);

} // namespace ServerConnections

} // namespace sorvel::app
