// The server connections' place in the program: the keychain that forgetting a server deletes from,
// the dialogs through which connections ask for host-key decisions and secrets, and the connection
// manager behind the windows' and the sidebar's server commands, the panes' server locations and the
// operations' lost connections. Installed once at start-up, before the windows open.
#pragma once

namespace sorvel::app {

class AppDelegate;

namespace ServerConnections {

void install(AppDelegate& delegate);

} // namespace ServerConnections

} // namespace sorvel::app
