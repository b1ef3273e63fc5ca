// Fuzz target: the parsers of network addresses and tables: the TCP table's lines, the mount addresses a
// user types (normalised, rewritten for GVfs, with a DNS-SD host replaced, their password removed) and
// the SMB mount sources the remount plans read. Any text gives a value or a NetworkMountError; nothing
// else throws or over-reads.
#include <cstddef>
#include <cstdint>
#include <string>

#include "SorvelCore/Network/NetworkLinks.h"
#include "SorvelCore/Network/NetworkMounter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace sorvel::core;
    const std::string text(reinterpret_cast<const char*>(data), size);
    static_cast<void>(NetworkLinks::parseConnections(text));
    static_cast<void>(NetworkMounter::withoutPassword(text));
    static_cast<void>(NetworkMounter::gvfsAddress(text));
    static_cast<void>(NetworkMounter::addressURL(text, "10.0.0.1"));
    static_cast<void>(NetworkMounter::bonjourAddressURL(text, "fe80::1"));
    try {
        static_cast<void>(NetworkMounter::normalize(text));
    } catch (const NetworkMountError&) {
    }
    return 0;
}
