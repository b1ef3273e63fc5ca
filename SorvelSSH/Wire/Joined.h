// Texts joined with a separator: name lists on the wire, host fields, the methods of an error.
#pragma once

#include <string>
#include <string_view>

namespace sorvel::ssh {

template <typename Range> std::string joined(const Range& parts, std::string_view separator)
{
    std::string out;
    bool first = true;
    for (const auto& part : parts) {
        if (!first) {
            out += separator;
        }
        out += part;
        first = false;
    }
    return out;
}

} // namespace sorvel::ssh
