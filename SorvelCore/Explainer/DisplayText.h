// Text that a server or an outside tool sent, made safe to show inside an explanation.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sorvel::core::DisplayText {

inline constexpr std::size_t maxCharacters = 200;

// Invalid UTF-8 becomes U+FFFD; tabs and line ends become blanks; other control characters and the
// bidirectional controls (which could reorder the sentence around them) are removed; the result is
// cut to at most `maxCharacters` characters, the last being "…" when something was cut.
std::string sanitized(std::string_view text);

} // namespace sorvel::core::DisplayText
