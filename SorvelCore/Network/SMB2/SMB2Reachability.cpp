#include "SorvelCore/Network/SMB2/SMB2Reachability.h"

#include <map>

#include "SorvelBase/Concurrency/Locked.h"

// Until the network links and the DNS-SD resolver are in place, no interface counts as wired (a
// wired-first attempt fails at once and the second one takes any interface) and no service resolves.
namespace sorvel::core::SMB2Reachability {

std::vector<std::string> wiredInterfaces(std::chrono::milliseconds)
{
    return {};
}

std::vector<SMB2NWTransport::HostPort> serviceAddresses(const SMBMountInfo::BonjourService&, std::chrono::milliseconds)
{
    return {};
}

} // namespace sorvel::core::SMB2Reachability

namespace sorvel::core::SMBResolvedEndpointCache {

namespace {

Locked<std::map<std::string, Endpoint>>& cache()
{
    static Locked<std::map<std::string, Endpoint>> entries;
    return entries;
}

} // namespace

std::string key(const SMBMountInfo::BonjourService& service)
{
    return service.name + "|" + service.type + "|" + service.domain;
}

std::optional<Endpoint> lookup(const std::string& key)
{
    return cache().withLock([&](auto& entries) -> std::optional<Endpoint> {
        auto found = entries.find(key);
        return found != entries.end() ? std::optional<Endpoint>(found->second) : std::nullopt;
    });
}

void store(const std::string& key, Endpoint endpoint)
{
    cache().withLock([&](auto& entries) { entries[key] = std::move(endpoint); });
}

void remove(const std::string& key)
{
    cache().withLock([&](auto& entries) { entries.erase(key); });
}

} // namespace sorvel::core::SMBResolvedEndpointCache
