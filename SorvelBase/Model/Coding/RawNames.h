// Enumerations stored as text: the case whose raw name matches, for tables of names in case order.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace sorvel {

template <typename Enum, std::size_t N>
std::optional<Enum> caseFromRawName(const std::array<std::string_view, N>& names, std::string_view raw)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == raw) {
            return static_cast<Enum>(i);
        }
    }
    return std::nullopt;
}

} // namespace sorvel
