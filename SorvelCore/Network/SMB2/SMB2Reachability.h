// What the transport asks of the rest of the system to choose a path: the wired interfaces that are
// up, and the addresses a DNS-SD service resolves to.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "SorvelCore/Network/SMB2/SMB2NWTransport.h"

namespace sorvel::core::SMB2Reachability {

// The names of the wired interfaces that are up, in name order; empty when there is none or the
// kinds cannot be read within the timeout.
std::vector<std::string> wiredInterfaces(std::chrono::milliseconds timeout);
// The addresses (numeric, IPv6 link-local ones with their zone) and ports the service resolves to,
// in the order they answered; empty when nothing answers within the timeout.
std::vector<SMB2NWTransport::HostPort> serviceAddresses(const SMBMountInfo::BonjourService& service,
                                                        std::chrono::milliseconds timeout);

} // namespace sorvel::core::SMB2Reachability
