// DNS Service Discovery through the Avahi daemon: one client connection with its own poll thread, the
// browsing of a service type and the resolving of one service instance. The client waits for a daemon
// that is not running yet and connects again after the daemon went away, so browses started early or
// before a restart of the daemon begin (again) once it is there.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sorvel::platform {

// Where Avahi saw a service instance: the index of the network interface and the IP protocol of the
// multicast DNS answers (Avahi reports an instance once per interface and protocol).
struct DNSSDInterface {
    int index = -1;    // AVAHI_IF_UNSPEC: any interface
    int protocol = -1; // AVAHI_PROTO_UNSPEC: any protocol
    auto operator<=>(const DNSSDInterface&) const = default;
};

// One service instance as a browse reports it.
struct DNSSDInstance {
    DNSSDInterface interface;
    std::string name;
    std::string type;
    std::string domain;
    bool operator==(const DNSSDInstance&) const = default;
};

class AvahiClient {
public:
    struct BrowseEvent {
        enum class Kind { found, lost, failure };
        Kind kind = Kind::found;
        DNSSDInstance instance;
        // For a failure: Avahi's error code (AVAHI_ERR_*, negative).
        int error = 0;
    };
    using BrowseHandler = std::function<void(const BrowseEvent&)>;

    struct ResolveEvent {
        enum class Kind { found, failure };
        Kind kind = Kind::found;
        DNSSDInstance instance;
        std::string hostName;
        // The address as text ("192.0.2.7", "fe80::1"), empty when it was not asked for.
        std::string address;
        std::uint16_t port = 0;
        // The TXT record's strings, raw bytes, in the record's order.
        std::vector<std::string> txt;
        int error = 0;
    };
    using ResolveHandler = std::function<void(const ResolveEvent&)>;

    class Browse;
    class Resolve;

    struct BrowseStart {
        // None when the browse cannot start at all (an invalid type, a client that cannot be made).
        std::unique_ptr<Browse> browse;
        // Why there are no results yet: with a browse, the daemon is not running and the browse begins
        // when it appears; without one, why it failed. 0 when the browse runs.
        int error = 0;
    };
    struct ResolveStart {
        std::unique_ptr<Resolve> resolve;
        int error = 0;
    };

    struct ResolveOptions {
        DNSSDInterface interface;
        // Only the TXT record: no host name or address lookup.
        bool txtOnly = false;
        // A resolve that has found nothing after this long reports a failure with AVAHI_ERR_TIMEOUT.
        std::optional<std::chrono::milliseconds> silenceLimit;
    };

    // The process's client, made at first use and never destroyed: its poll thread ends with the
    // connections at the end of main, after which nothing is reported.
    static AvahiClient& shared();

    // A client of its own (tests point DBUS_SYSTEM_BUS_ADDRESS at a bus of their own first: it is read
    // whenever the client connects).
    AvahiClient();
    // Ends the poll thread; every browse and resolve must be gone before.
    ~AvahiClient();
    AvahiClient(const AvahiClient&) = delete;
    AvahiClient& operator=(const AvahiClient&) = delete;

    // Browses a service type ("_smb._tcp") in a domain ("local") on every interface and protocol.
    // The handler runs on the client's poll thread; it must not block and must not end the browse.
    // Instances found before the daemon went away are reported lost then, followed by a failure with
    // AVAHI_ERR_DISCONNECTED.
    BrowseStart browse(const std::string& type, const std::string& domain, BrowseHandler handler);

    // Resolves one instance. The handler runs on the poll thread, with every answer (Avahi reports a
    // changed record again) and with a failure; it must not block and must not end the resolve.
    ResolveStart resolve(const std::string& name, const std::string& type, const std::string& domain,
                         const ResolveOptions& options, ResolveHandler handler);

    // The instances a browse keeps track of, so that it can report them lost when the daemon goes away;
    // one found beyond them is not reported.
    static constexpr std::size_t maxTrackedInstances = 4096;

    struct Impl;

private:
    // Ends the poll thread; what is browsed or resolved then is no longer answered.
    void endPolling();

    std::unique_ptr<Impl> impl_;
};

// A live browse; destroying it ends it, and no handler call follows. Any thread.
class AvahiClient::Browse {
public:
    ~Browse();
    Browse(const Browse&) = delete;
    Browse& operator=(const Browse&) = delete;

    struct State;

private:
    friend class AvahiClient;
    explicit Browse(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// A live resolve; destroying it ends it, and no handler call follows. Any thread.
class AvahiClient::Resolve {
public:
    ~Resolve();
    Resolve(const Resolve&) = delete;
    Resolve& operator=(const Resolve&) = delete;

    struct State;

private:
    friend class AvahiClient;
    explicit Resolve(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace sorvel::platform
