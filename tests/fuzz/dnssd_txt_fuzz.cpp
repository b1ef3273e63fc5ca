// Fuzz target: the pairs of a DNS-SD TXT record. The input is the record in its wire form (each string
// behind its length byte, as a peer sends it); every pair kept has a key without "=" and UTF-8 text on
// both sides.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "SorvelBase/Text/UTF8.h"
#include "SorvelCore/Network/Discovery/DNSSDTXTRecord.h"

using namespace sorvel;
using namespace sorvel::core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> strings;
    std::size_t offset = 0;
    while (offset < size) {
        const std::size_t length = data[offset++];
        const std::size_t taken = length < size - offset ? length : size - offset;
        strings.emplace_back(reinterpret_cast<const char*>(data + offset), taken);
        offset += taken;
    }
    for (const auto& [key, value] : DNSSDTXTRecord::pairs(strings)) {
        if (key.empty() || key.find('=') != std::string::npos || !UTF8::isValid(key) ||
            !UTF8::isValid(value)) {
            std::abort();
        }
    }
    return 0;
}
