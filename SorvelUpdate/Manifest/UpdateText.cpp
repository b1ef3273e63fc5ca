/*
 * Trims, lowercases and reads integers byte by byte, without consulting the locale. trimmed finds
 * one UTF-8 sequence at a time at either end, using sequenceLength for its size and decode for its
 * code point, and drops it if isWhiteSpace accepts it. It returns a view into the caller's bytes,
 * which must therefore stay alive, while lowercased returns its own copy.
 */
#include "SorvelUpdate/Manifest/UpdateText.h"

#include <charconv>
#include <limits>

namespace sorvel::update::UpdateText {

namespace {

// The highest code point here, U+3000, takes three UTF-8 bytes. The backward scan in trimmed
// relies on that limit, so adding one above U+FFFF means widening that scan too.
bool isWhiteSpace(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// The code point of the well-formed sequence of `length` bytes at `at`, or none.
std::optional<char32_t> decode(std::string_view text, std::size_t at, std::size_t length)
{
    // A sequence cut off by the end of the text has no code point.
    if (at + length > text.size()) {
        return std::nullopt;
    }
    const auto lead = static_cast<unsigned char>(text[at]);
    char32_t value = length == 1   ? lead
                     : length == 2 ? (lead & 0x1F)
                     : length == 3 ? (lead & 0x0F)
                                   : (lead & 0x07);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) {
            return std::nullopt;
        }
        // Each continuation byte adds six bits: E2 80 83 starts as 0x2, becomes 0x80, then 0x2003,
        // which counts as white space.
        value = (value << 6) | (next & 0x3F);
    }
    return value;
}

// Gives 0 for a byte that cannot lead a sequence, such as a continuation byte; callers must handle
// that before calling decode.
std::size_t sequenceLength(unsigned char lead)
{
    return lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
}

} // namespace

std::string_view trimmed(std::string_view text)
{
    // From the front: each white-space sequence is at most three bytes long.
    while (!text.empty()) {
        const auto length = sequenceLength(static_cast<unsigned char>(text.front()));
        const auto c = length == 0 ? std::nullopt : decode(text, 0, length);
        if (!c || !isWhiteSpace(*c)) {
            break;
        }
        text.remove_prefix(length);
    }
    while (!text.empty()) {
        std::size_t length = 0;
        // Steps back over continuation bytes to the nearest lead byte. After a four-byte character
        // the scan finds none, length stays 0 and trimming stops, which is right because no white
        // space is that long.
        for (std::size_t n = 1; n <= 3 && n <= text.size(); ++n) {
            const auto lead = static_cast<unsigned char>(text[text.size() - n]);
            if ((lead & 0xC0) != 0x80) {
                // The lead must announce exactly the bytes that follow it. In "A" followed by a
                // lone byte 0x85, the lead is found at n = 2 but announces 1, so the stray byte is
                // kept and not taken for U+0085.
                length = sequenceLength(lead) == n ? n : 0;
                break;
            }
        }
        const auto c = length == 0 ? std::nullopt : decode(text, text.size() - length, length);
        if (!c || !isWhiteSpace(*c)) {
            break;
        }
        text.remove_suffix(length);
    }
    return text;
}

std::optional<std::int64_t> decimalInteger(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Catches a lone sign as well as empty text.
    if (text.empty()) {
        return std::nullopt;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    // Read as unsigned so that the lowest value, whose magnitude exceeds the highest, still fits.
    std::uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    // Digits beyond the unsigned 64-bit range are reported as an error here; the signed limits are
    // applied below.
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    constexpr auto highest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (!negative) {
        return magnitude <= highest ? std::optional<std::int64_t>(static_cast<std::int64_t>(magnitude))
                                    : std::nullopt;
    }
    if (magnitude > highest + 1) {
        return std::nullopt;
    }
    // The magnitude 9223372036854775808 has no positive signed counterpart to negate, so the
    // minimum is returned directly. Without the minus sign the same digits give no value.
    return magnitude == highest + 1 ? std::numeric_limits<std::int64_t>::min()
                                    : -static_cast<std::int64_t>(magnitude);
}

std::string lowercased(std::string_view text)
{
    std::string result(text);
    for (auto& c : result) {
        // Bytes of multi-byte UTF-8 characters lie outside A to Z, so they pass through intact.
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return result;
}

} // namespace sorvel::update::UpdateText
