// Small text rules every part of the updater reads its values by: white space and line breaks taken
// off both ends, and decimal integers read the one way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sorvel::update::UpdateText {

// Without Unicode white space and line breaks (U+0009…U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000…U+200A, U+2028, U+2029, U+202F, U+205F, U+3000) at either end; inner bytes are untouched.
std::string_view trimmed(std::string_view text);

// Decimal digits after at most one "+" or "-", fitting a 64-bit signed integer; nothing else.
std::optional<std::int64_t> decimalInteger(std::string_view text);

// ASCII letters in lower case; other bytes unchanged.
std::string lowercased(std::string_view text);

} // namespace sorvel::update::UpdateText
