// Cleaning outside text for display, one code point at a time.
#include "SorvelCore/Explainer/DisplayText.h"

#include <cstdint>
#include <vector>

namespace sorvel::core::DisplayText {

namespace {

constexpr char32_t replacement = 0xFFFD;

// Decodes one code point at `i`, advancing it; malformed input yields U+FFFD for one byte.
char32_t decode(std::string_view text, std::size_t& i)
{
    auto byte = static_cast<unsigned char>(text[i]);
    int length = byte < 0x80           ? 1
                 : (byte >> 5) == 0x6  ? 2
                 : (byte >> 4) == 0xE  ? 3
                 : (byte >> 3) == 0x1E ? 4
                                       : 0;
    if (length == 0 || i + static_cast<std::size_t>(length) > text.size()) {
        ++i;
        return replacement;
    }
    char32_t cp = length == 1 ? byte : byte & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
        auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
        if ((next & 0xC0) != 0x80) {
            ++i;
            return replacement;
        }
        cp = (cp << 6) | (next & 0x3F);
    }
    static constexpr char32_t minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < minimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return replacement;
    }
    i += static_cast<std::size_t>(length);
    return cp;
}

void encode(char32_t cp, std::string& out)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool isBidiControl(char32_t cp)
{
    return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069);
}

bool isControl(char32_t cp)
{
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

} // namespace

std::string sanitized(std::string_view text)
{
    std::vector<char32_t> kept;
    kept.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = decode(text, i);
        if (cp == '\t' || cp == '\n' || cp == '\r') {
            kept.push_back(' ');
        } else if (!isControl(cp) && !isBidiControl(cp)) {
            kept.push_back(cp);
        }
    }
    if (kept.size() > maxCharacters) {
        kept.resize(maxCharacters - 1);
        kept.push_back(0x2026);
    }
    std::string out;
    out.reserve(kept.size());
    for (char32_t cp : kept) {
        encode(cp, out);
    }
    return out;
}

} // namespace sorvel::core::DisplayText
