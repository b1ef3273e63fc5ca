// UTF-8 as the program meets it: names from the file system and texts from peers need not be valid,
// but a JSON string and every display text must be.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sorvel::UTF8 {

// The length of the well-formed UTF-8 sequence that starts at `at`, or 0 when none does (overlong
// forms, surrogates and values above U+10FFFF are not well-formed).
std::size_t sequenceLength(std::string_view bytes, std::size_t at);
bool isValid(std::string_view bytes);

// Display text: the bytes themselves when they are valid UTF-8, otherwise each maximal ill-formed
// subsequence replaced by U+FFFD (the Unicode "best practice"). Lossy: never use it where the bytes
// must be read back, as for a path.
std::string replacingInvalid(std::string_view bytes);

} // namespace sorvel::UTF8
