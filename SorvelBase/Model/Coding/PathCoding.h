// Paths inside JSON strings. Linux paths are bytes and need not be valid UTF-8, but a JSON string must
// be. A path that is valid UTF-8 is stored as itself. In any other path, each byte that is not part of a
// well-formed UTF-8 sequence is stored as U+0000 followed by its two upper-case hexadecimal digits
// ("\u0000FF" in the JSON text for the byte 0xFF). No path can contain a NUL byte, so the escape is
// unambiguous and every path reads back to the same bytes.
#pragma once

#include <string>
#include <string_view>

namespace sorvel::PathCoding {

// Whether the bytes are valid UTF-8 (UTF8::isValid).
bool isValidUTF8(std::string_view bytes);
// The value of one hexadecimal digit of either case, or -1.
int hexValue(char c);
// The JSON-safe text of a path.
std::string encode(std::string_view path);
// The path bytes of a stored text; DecodingError for a NUL that does not begin a well-formed escape and
// for an escape that stands for NUL itself.
std::string decode(std::string_view text);

} // namespace sorvel::PathCoding
