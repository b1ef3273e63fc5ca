// Fuzz target: the reading of WS-Discovery probe matches, a datagram from anyone on the local network.
// Whatever arrives gives at most 64 matches, each an http or https address on the sender itself when
// a sender is given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "SorvelCore/Network/Discovery/WSDiscovery.h"

using namespace sorvel;
using namespace sorvel::core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Bytes datagram(data, data + size);
    for (const auto& sender : {std::optional<std::string>("192.0.2.7"), std::optional<std::string>()}) {
        const auto matches = WSDiscovery::parseProbeMatches(datagram, sender);
        if (matches.size() > WSDiscovery::maxProbeMatches) {
            std::abort();
        }
        for (const auto& match : matches) {
            const bool web =
                match.metadataURL.starts_with("http://") || match.metadataURL.starts_with("https://");
            if (!web || match.host.empty() || (sender && match.host != *sender)) {
                std::abort();
            }
        }
    }
    return 0;
}
