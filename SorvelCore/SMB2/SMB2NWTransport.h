// How the SMB2 client reaches a server: the filter that keeps link-local addresses out of direct
// connections, the resolution of a share's DNS-SD service to an address a connection reaches, and the
// process-wide cache of such resolutions that the client's session set-up shares.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "SorvelCore/Network/SMBMountInfo.h"

namespace sorvel::core {

class SMB2NWTransport {
public:
    // How long a resolution waits for the daemon and for the connection that proves the address.
    static constexpr std::chrono::milliseconds resolveTimeout{3000};

    // The host unchanged, or none when it must not be used for a direct connection: an IPv6 zone ("%"),
    // an IPv6 link-local address ("fe80:") or an IPv4 link-local one ("169.254."), in any letter case.
    static std::optional<std::string> directHost(const std::string& resolved);

    // The numeric address of the service's server: from the cache when it holds the service, else
    // resolved over DNS-SD and proved by a TCP connection to its port within resolveTimeout, then cached
    // when directHost accepts it. Never a link-local address. Blocking.
    static std::optional<std::string> resolve(const SMBMountInfo::BonjourService& service);
};

// The resolved endpoints of DNS-SD services, for the process's life; never written anywhere.
namespace SMBResolvedEndpointCache {

struct Endpoint {
    std::string host;
    std::uint16_t port = 0;
    bool operator==(const Endpoint&) const = default;
};

// name "|" type "|" domain.
std::string key(const SMBMountInfo::BonjourService& service);
std::optional<Endpoint> lookup(const std::string& key);
void store(const std::string& key, Endpoint endpoint);
void remove(const std::string& key);

} // namespace SMBResolvedEndpointCache

} // namespace sorvel::core
