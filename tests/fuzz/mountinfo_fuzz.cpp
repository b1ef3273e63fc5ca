// Fuzz target: the mount table parser. Any text yields a list of entries; nothing throws or over-reads.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "SorvelPlatform/Mounts/MountTable.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto entries = sorvel::platform::MountTable::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    static_cast<void>(entries);
    return 0;
}
