// The cleaner, one code point at a time; the Unicode categories come from Qt's tables.
#include "SorvelBase/Text/DisplayText.h"

#include <algorithm>
#include <vector>

#include <QChar>

#include "SorvelBase/Text/Localization.h"
#include "SorvelBase/Text/UTF8.h"

namespace sorvel::DisplayText {

namespace {

constexpr char32_t replacement = 0xFFFD;
constexpr char32_t ellipsis = 0x2026;

// Decodes the well-formed sequence of `length` bytes at `i`.
char32_t decodeAt(std::string_view text, std::size_t i, std::size_t length)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    if (length == 1) {
        return byte(0);
    }
    char32_t cp = byte(0) & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        cp = (cp << 6) | (byte(k) & 0x3F);
    }
    return cp;
}

std::vector<char32_t> codePoints(std::string_view bytes)
{
    std::vector<char32_t> out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = UTF8::sequenceLength(bytes, i);
        if (length == 0) {
            out.push_back(replacement);
            ++i;
            continue;
        }
        out.push_back(decodeAt(bytes, i, length));
        i += length;
    }
    return out;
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

std::string encoded(const std::vector<char32_t>& points)
{
    std::string out;
    out.reserve(points.size());
    for (char32_t cp : points) {
        encode(cp, out);
    }
    return out;
}

bool isLineBreak(char32_t cp)
{
    return cp == '\t' || cp == '\n' || cp == '\v' || cp == '\f' || cp == '\r' || cp == 0x85 || cp == 0x2028 ||
           cp == 0x2029;
}

bool isRemoved(char32_t cp)
{
    if (cp == 0x200C || cp == 0x200D) {
        return false;
    }
    switch (QChar::category(cp)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

std::vector<char32_t> cleanedPoints(std::string_view text)
{
    std::vector<char32_t> kept;
    kept.reserve(text.size());
    for (char32_t cp : codePoints(text)) {
        if (isLineBreak(cp)) {
            kept.push_back(' ');
        } else if (!isRemoved(cp)) {
            kept.push_back(cp);
        }
    }
    return kept;
}

// Printable ASCII, as most names are, holds nothing to drop or replace: lists of many items stay fast.
bool isPrintableASCII(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// The characters that change the direction of the text around them.
bool isDirectionalControl(char32_t cp)
{
    return (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0x200E || cp == 0x200F;
}

} // namespace

std::string lossyUTF8(std::string_view bytes)
{
    return UTF8::replacingInvalid(bytes);
}

std::string cleaned(std::string_view text)
{
    if (isPrintableASCII(text)) {
        return std::string(text);
    }
    return encoded(cleanedPoints(text));
}

std::string sanitized(std::string_view text)
{
    auto kept = cleanedPoints(text);
    if (kept.size() > maxCharacters) {
        kept.resize(maxCharacters - 1);
        kept.push_back(ellipsis);
    }
    return encoded(kept);
}

std::string shortenedPath(std::string_view path)
{
    auto kept = cleanedPoints(path);
    if (kept.size() > maxCharacters) {
        // The end of a path (the item's own name) says more than its start: it gets the extra character.
        const std::size_t head = (maxCharacters - 1) / 2;
        const std::size_t tail = maxCharacters - 1 - head;
        std::vector<char32_t> cut(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(head));
        cut.push_back(ellipsis);
        cut.insert(cut.end(), kept.end() - static_cast<std::ptrdiff_t>(tail), kept.end());
        kept = std::move(cut);
    }
    return encoded(kept);
}

std::string visibleName(std::string_view name)
{
    if (isPrintableASCII(name)) {
        return std::string(name);
    }
    auto points = codePoints(name);
    for (auto& cp : points) {
        if (isDirectionalControl(cp) || QChar::category(cp) == QChar::Other_Control) {
            cp = replacement;
        }
    }
    return encoded(points);
}

std::string quoted(std::string_view name)
{
    return L("“%@”", sanitized(name));
}

} // namespace sorvel::DisplayText
