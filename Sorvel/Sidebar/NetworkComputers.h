// The sidebar's computers of the local network: the network browser's list and access state, carried
// onto the main thread with each change the browser reports and announced there as
// networkBrowserChanged; the sidebar starts the browser, and the return to the program refreshes it.
#pragma once

namespace sorvel::core {
class NetworkBrowser;
}

namespace sorvel::app {

// Installs the browser behind sidebarServices().networkHosts, networkAccess and startNetworkBrowser
// and windowServices().refreshNetworkBrowser. Main thread; the browser outlives the application.
void installNetworkBrowser(core::NetworkBrowser& browser);

} // namespace sorvel::app
