#include "SorvelCore/Network/Discovery/DNSSDTXTRecord.h"

#include "SorvelBase/Text/UTF8.h"

namespace sorvel::core::DNSSDTXTRecord {

std::map<std::string, std::string> pairs(const std::vector<std::string>& strings)
{
    std::map<std::string, std::string> result;
    for (const auto& entry : strings) {
        const auto equals = entry.find('=');
        std::string key = entry.substr(0, equals);
        std::string value = equals == std::string::npos ? std::string() : entry.substr(equals + 1);
        if (key.empty() || !UTF8::isValid(key) || !UTF8::isValid(value)) {
            continue;
        }
        result.try_emplace(std::move(key), std::move(value));
    }
    return result;
}

} // namespace sorvel::core::DNSSDTXTRecord
