#include "Sorvel/Sidebar/NetworkComputers.h"

#include "Sorvel/Operations/MainThread.h"
#include "Sorvel/Operations/Notifications.h"
#include "Sorvel/Sidebar/SidebarSources.h"
#include "Sorvel/Window/WindowServices.h"
#include "SorvelCore/Network/Discovery/NetworkBrowser.h"

namespace sorvel::app {

namespace {

// What the browser last published, as the main thread has seen it: the sidebar reads it without
// waiting for the browser's queue.
core::NetworkBrowser::Published& shown()
{
    static core::NetworkBrowser::Published published;
    return published;
}

} // namespace

void installNetworkBrowser(core::NetworkBrowser& browser)
{
    shown() = {browser.hosts(), browser.access()};
    browser.setObserver([](const core::NetworkBrowser::Published& published) {
        postToMain([published] {
            shown() = published;
            NotificationCenter::shared().post(networkBrowserChanged);
        });
    });
    auto& services = sidebarServices();
    services.networkHosts = [] { return shown().hosts; };
    services.networkAccess = [] { return shown().access; };
    services.startNetworkBrowser = [&browser] { browser.start(); };
    windowServices().refreshNetworkBrowser = [&browser] { browser.refresh(); };
}

} // namespace sorvel::app
