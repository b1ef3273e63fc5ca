// The computers of the local network that offer file sharing, in one sorted list for the sidebar:
// DNS-SD browses of SMB, AFP and device information, and WS-Discovery probes followed by a metadata
// request to each device for its computer name. The browser's state lives on one serial queue: the
// public calls post their work there and return at once, Avahi's events, the probe window's reader and
// the metadata requests post their results there, and the published list can be read from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "SorvelBase/Concurrency/Clocks.h"
#include "SorvelCore/Network/Discovery/LocalNetworkAccess.h"
#include "SorvelCore/Network/Discovery/NetworkHost.h"
#include "SorvelCore/Network/Discovery/WSDiscovery.h"

namespace sorvel::platform {
class AvahiClient;
}

namespace sorvel::core {

class NetworkBrowser {
public:
    // What the browser publishes: its hosts in display order and the access state.
    struct Published {
        std::vector<NetworkHost> hosts;
        LocalNetworkAccess::State access = LocalNetworkAccess::State::unknown;
        bool operator==(const Published&) const = default;
    };

    struct Options {
        // The DNS-SD client; the process's shared one when none.
        platform::AvahiClient* dnssd = nullptr;
        // The clock of the probe interval; continuous time when none.
        std::function<ContinuousClock::time_point()> now;
        // Where the probe goes and how long its answers are read.
        std::string probeAddress{WSDiscovery::multicastAddress};
        std::uint16_t probePort = WSDiscovery::port;
        std::chrono::milliseconds probeWindow{5000};
        // How long a device-information lookup may stay silent before it is ended.
        std::chrono::milliseconds resolverSilence{10000};
        // The time limit of one metadata request.
        std::chrono::milliseconds fetchTimeout{4000};
    };

    // The name of the notification the application posts when the list or the access state changed.
    static constexpr std::string_view didChange = "vantrel.Sorvel.networkBrowserChanged";
    // "Sorvel/" and the program's version.
    static std::string userAgent();

    // Each DNS-SD table and the WS-Discovery hosts keep at most this many names; later ones are ignored.
    static constexpr std::size_t maxNames = 1024;
    // Metadata requests running at once; the others wait their turn.
    static constexpr std::size_t maxFetches = 8;
    // Device-information lookups running at once; the others wait their turn.
    static constexpr std::size_t maxResolvers = 16;
    // refresh() probes again only when the last probe is older than this.
    static constexpr std::chrono::seconds probeInterval{60};

    // The one browser of the application, made at first use and never destroyed.
    static NetworkBrowser& shared();

    NetworkBrowser();
    explicit NetworkBrowser(Options options);
    // Stops browsing and waits for the queue.
    ~NetworkBrowser();
    NetworkBrowser(const NetworkBrowser&) = delete;
    NetworkBrowser& operator=(const NetworkBrowser&) = delete;

    // Begins browsing; nothing while browsing or simulated.
    void start();
    // Ends browsing and empties every table, then publishes the empty list.
    void stop();
    // After a denial: stop, forget it and start again. Otherwise, while browsing, probes again when the
    // last probe is older than probeInterval.
    void refresh();
    // Switches for good to a fixed list and access state; start, refresh and publishing do nothing after.
    void simulate(const std::vector<NetworkHost>& hosts, LocalNetworkAccess::State access);

    std::vector<NetworkHost> hosts() const;
    LocalNetworkAccess::State access() const;
    bool isRunning() const;

    // Called on the browser's queue after each change (and after simulate), with what it published.
    // It must not block and must not call back into the browser and wait.
    void setObserver(std::function<void(const Published&)> observer);

    // Waits until the work queued before has run. Not from the observer.
    void drain();

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace sorvel::core
