// Lookup of an enumeration's case by its wire name, shared by the algorithm tables.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace sorvel::ssh {

// The case whose `rawValue` is `name`, by exact, case-sensitive comparison; nothing for any other name.
template <typename Enum>
std::optional<Enum> caseWithWireName(const std::vector<Enum>& all, std::string_view name)
{
    for (auto value : all) {
        if (rawValue(value) == name) {
            return value;
        }
    }
    return std::nullopt;
}

} // namespace sorvel::ssh
