// Resolving one DNS-SD service (name, type, domain) to its host, addresses and port through the Avahi
// daemon, as the system's resolver does it for every program on the machine.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace sorvel::platform::ServiceResolver {

struct Resolved {
    std::string host;    // the host name the service record names ("server.local")
    std::string address; // numeric; an IPv6 link-local address carries its interface ("fe80::1%eth0")
    std::uint16_t port = 0;
    bool operator==(const Resolved&) const = default;
};

// The answers that come in within the timeout, one per interface and protocol, in arrival order;
// none when the daemon cannot be reached or nothing answers. Blocking.
std::vector<Resolved> resolve(const std::string& name, const std::string& type, const std::string& domain,
                              std::chrono::milliseconds timeout);

} // namespace sorvel::platform::ServiceResolver
