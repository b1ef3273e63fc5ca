#include "Sorvel/Sidebar/NetworkComputers.h"

#include <optional>
#include <utility>

#include "Sorvel/Commands/WindowServices.h"
#include "Sorvel/Concurrency/MainThread.h"
#include "Sorvel/Operations/Notifications.h"
#include "Sorvel/Sidebar/SidebarSources.h"
#include "SorvelBase/Concurrency/Locked.h"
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

// The newest change not yet taken to the main thread. A burst of changes (a thousand devices answering
// one probe) reaches the sidebars as one notification per turn of the main thread, with the last list.
struct PendingChange {
    std::optional<core::NetworkBrowser::Published> published;
};
Locked<PendingChange>& pending()
{
    static Locked<PendingChange> change;
    return change;
}

void showPending()
{
    auto latest =
        pending().withLock([](PendingChange& change) { return std::exchange(change.published, {}); });
    if (!latest) {
        return;
    }
    shown() = std::move(*latest);
    NotificationCenter::shared().post(networkBrowserChanged);
}

} // namespace

void installNetworkBrowser(core::NetworkBrowser& browser)
{
    shown() = {browser.hosts(), browser.access()};
    browser.setObserver([](const core::NetworkBrowser::Published& published) {
        const bool posted = pending().withLock([&](PendingChange& change) {
            const bool waiting = change.published.has_value();
            change.published = published;
            return waiting;
        });
        if (!posted) {
            postToMain(showPending);
        }
    });
    auto& services = sidebarServices();
    services.networkHosts = [] { return shown().hosts; };
    services.networkAccess = [] { return shown().access; };
    services.startNetworkBrowser = [&browser] { browser.start(); };
    windowServices().refreshNetworkBrowser = [&browser] { browser.refresh(); };
}

} // namespace sorvel::app
