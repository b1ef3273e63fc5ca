// Over which network interface each mounted SMB share's connection runs: a TCP connection stays on the
// interface it was opened on, so a share reached over Wi-Fi stays there when Ethernet comes up. The
// kernel's TCP table (/proc/net/tcp and tcp6), the interface addresses and the interfaces' kinds
// (rtnetlink, with wireless and physical Ethernet told apart through sysfs) decide it. A monitor keeps
// the kinds current from rtnetlink's link and address events.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace sorvel::core {

namespace NetworkLinks {

enum class LinkKind { wired, wifi, other };
std::string_view rawValue(LinkKind kind);

struct MountStatus {
    enum class Case { wifiWhileWiredAvailable, ok, unknown };
    Case kind = Case::ok;
    std::string wiredInterface; // only for wifiWhileWiredAvailable

    static MountStatus wifiWhileWiredAvailable(std::string interface) { return {Case::wifiWhileWiredAvailable, std::move(interface)}; }
    static MountStatus ok() { return {Case::ok, {}}; }
    static MountStatus unknown() { return {Case::unknown, {}}; }
    // "ok", "unknown", "wifiWhileWiredAvailable(wiredInterface: \"eth0\")".
    std::string text() const;
    bool operator==(const MountStatus&) const = default;
};

struct InterfaceAddress {
    std::string name;
    std::string address; // numeric IPv4 text
    std::optional<std::string> netmask;
    bool operator==(const InterfaceAddress&) const = default;
};

struct Connection {
    std::string local;
    std::string foreign;
    std::uint16_t foreignPort = 0;
    std::string state; // "ESTABLISHED", "LISTEN", …
    bool operator==(const Connection&) const = default;
};

// Where the system is read; tests point them at fixtures.
struct Sources {
    std::string procNet = "/proc/net";
    std::string sys = "/sys";
};

// The decision rule (pure).
MountStatus status(const std::string& server, std::uint16_t port, const std::vector<Connection>& connections,
                   const std::vector<InterfaceAddress>& addresses, const std::map<std::string, LinkKind>& kinds);

// The state names of the kernel's TCP states; any other value as its decimal number.
std::string stateName(int state);
// The connections of a /proc/net/tcp or tcp6 table, in table order; malformed lines are skipped. An
// IPv4 address mapped into IPv6 is written as IPv4.
std::vector<Connection> parseConnections(std::string_view table);
// Both tables, IPv4 first; empty when neither can be read.
std::vector<Connection> currentConnections(const Sources& sources = {});
// The IPv4 addresses of the interfaces that are up, in the system's order.
std::vector<InterfaceAddress> currentAddresses();

// The numeric address of the server of the SMB mount at `mountPath`: a kernel mount's "addr=" option or
// its host, a GVfs share's server; a DNS-SD service name is resolved, another name looked up. None
// without an SMB mount or an address.
std::optional<std::string> serverIPAddress(const std::string& mountPath);

// The statuses of the SMB mounts among the paths (others left out), or ok for every path when there is
// no SMB mount or not both a wired and a Wi-Fi link.
std::map<std::string, MountStatus> mountStatuses(const std::vector<std::string>& paths,
                                                 const std::map<std::string, LinkKind>& kinds,
                                                 const Sources& sources = {});

// The kinds of the interfaces that are up with a carrier, read once from rtnetlink.
std::map<std::string, LinkKind> interfaceKinds(const Sources& sources = {});
// The kinds a monitor reports first, or none when it reports nothing within the timeout.
std::map<std::string, LinkKind> currentKinds(std::chrono::milliseconds timeout, const Sources& sources = {});

} // namespace NetworkLinks

// Watches the interfaces (rtnetlink's link and address events) on a thread of its own named
// "vantrel.Sorvel.network-links", and calls onChange there, outside its lock, whenever the map of kinds
// changes.
class NetworkLinkMonitor {
public:
    using Kinds = std::map<std::string, NetworkLinks::LinkKind>;

    explicit NetworkLinkMonitor(std::function<void(const Kinds&)> onChange, NetworkLinks::Sources sources = {});
    ~NetworkLinkMonitor();
    NetworkLinkMonitor(const NetworkLinkMonitor&) = delete;
    NetworkLinkMonitor& operator=(const NetworkLinkMonitor&) = delete;

    // Starting a running monitor changes nothing; stopping empties the map and reports nothing.
    void start();
    void stop();
    Kinds kinds() const;
    bool isRunning() const;

private:
    struct Runner;
    void update();

    std::function<void(const Kinds&)> onChange_;
    NetworkLinks::Sources sources_;
    mutable std::mutex lock_;
    std::shared_ptr<Runner> runner_;
    Kinds kindsByName_;
};

} // namespace sorvel::core
