/*
 * Finds the well-formed UTF-8 sequences in arbitrary bytes. The lead byte fixes the length and the
 * range allowed for the second byte, which rules out malformed values without decoding them. The
 * check and the repair step through the text by the same measure, so text that passes the check
 * comes out of the repair unchanged.
 */
#include "SorvelBase/Text/UTF8.h"

#include <cstdint>

namespace sorvel::UTF8 {

namespace {

struct Lead {
    std::size_t length = 0; // 0: the byte starts no sequence
    std::uint8_t low = 0x80;  // the range of the first continuation byte
    std::uint8_t high = 0xBF;
};

Lead leadOf(std::uint8_t b)
{
    if (b < 0x80) {
        return {1};
    }
    if (b >= 0xC2 && b <= 0xDF) {
        return {2};
    }
    // After E0 a second byte below A0 would be overlong, and after ED one above 9F would make a
    // surrogate.
    if (b >= 0xE0 && b <= 0xEF) {
        return {3, static_cast<std::uint8_t>(b == 0xE0 ? 0xA0 : 0x80), static_cast<std::uint8_t>(b == 0xED ? 0x9F : 0xBF)};
    }
    if (b >= 0xF0 && b <= 0xF4) {
        return {4, static_cast<std::uint8_t>(b == 0xF0 ? 0x90 : 0x80), static_cast<std::uint8_t>(b == 0xF4 ? 0x8F : 0xBF)};
    }
    return {};
}

// How many bytes from `at` begin the sequence its lead byte announces: the lead and the continuation
// bytes that fit, at least 1.
std::size_t validPrefix(std::string_view s, std::size_t at)
{
    Lead lead = leadOf(static_cast<std::uint8_t>(s[at]));
    std::size_t n = 1;
    while (n < lead.length && at + n < s.size()) {
        auto b = static_cast<std::uint8_t>(s[at + n]);
        std::uint8_t low = n == 1 ? lead.low : 0x80;
        std::uint8_t high = n == 1 ? lead.high : 0xBF;
        if (b < low || b > high) {
            break;
        }
        ++n;
    }
    return n;
}

} // namespace

// `at` must be below the size; a sequence cut off by the end of the text counts as none.
std::size_t sequenceLength(std::string_view bytes, std::size_t at)
{
    Lead lead = leadOf(static_cast<std::uint8_t>(bytes[at]));
    if (lead.length == 0 || validPrefix(bytes, at) < lead.length) {
        return 0;
    }
    return lead.length;
}

bool isValid(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t n = sequenceLength(bytes, i);
        if (n == 0) {
            return false;
        }
        i += n;
    }
    return true;
}

std::string replacingInvalid(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        if (std::size_t n = sequenceLength(bytes, i); n > 0) {
            out.append(bytes.substr(i, n));
            i += n;
            continue;
        }
        out += "\xEF\xBF\xBD";
        // Skipping at least one byte keeps the loop moving. E2 82 41 gives one U+FFFD and then
        // "A", while ED A0 80 gives three, as A0 cannot follow ED.
        i += validPrefix(bytes, i);
    }
    return out;
}

} // namespace sorvel::UTF8
