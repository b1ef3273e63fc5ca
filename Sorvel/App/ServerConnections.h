// The server connections' place in the program: the keychain that forgetting a server deletes from,
// and the dialogs through which connections ask for host-key decisions and secrets. Installed once at
// start-up, before the windows open.
#pragma once

namespace sorvel::app {

class AppDelegate;

namespace ServerConnections {

void install(AppDelegate& delegate);

} // namespace ServerConnections

} // namespace sorvel::app
