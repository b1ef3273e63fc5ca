/*
 * Reduces two platform queries, link kinds and DNS-SD answers, to plain lists, with no state kept
 * here between calls.
 */
#include "SorvelCore/Network/SMB2/SMB2Reachability.h"

#include "SorvelCore/Network/NetworkLinks.h"
#include "SorvelPlatform/DNSSD/ServiceResolver.h"

namespace sorvel::core::SMB2Reachability {

std::vector<std::string> wiredInterfaces(std::chrono::milliseconds timeout)
{
    std::vector<std::string> names;
    // Nothing sorts here: the promised name order is simply the order in which currentKinds yields
    // its entries.
    for (const auto& [name, kind] : NetworkLinks::currentKinds(timeout)) {
        if (kind == NetworkLinks::LinkKind::wired) {
            names.push_back(name);
        }
    }
    return names;
}

std::vector<SMB2NWTransport::HostPort> serviceAddresses(const SMBMountInfo::BonjourService& service,
                                                        std::chrono::milliseconds timeout)
{
    std::vector<SMB2NWTransport::HostPort> addresses;
    // Bound by non-const reference so that each address can be moved out; duplicates and
    // link-local addresses pass through unfiltered.
    for (auto& answer : platform::ServiceResolver::resolve(service.name, service.type, service.domain, timeout)) {
        addresses.push_back({std::move(answer.address), answer.port});
    }
    return addresses;
}

} // namespace sorvel::core::SMB2Reachability
