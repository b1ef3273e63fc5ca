#include "SorvelBase/Model/Coding/PathCoding.h"

#include <cstdint>

#include "SorvelBase/Errors/ErrorIdentity.h"
#include "SorvelBase/Text/UTF8.h"

namespace sorvel::PathCoding {

int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

bool isValidUTF8(std::string_view bytes) { return UTF8::isValid(bytes); }

std::string encode(std::string_view path)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size();) {
        std::size_t n = UTF8::sequenceLength(path, i);
        if (n > 0 && path[i] != '\0') {
            out.append(path.substr(i, n));
            i += n;
            continue;
        }
        auto b = static_cast<std::uint8_t>(path[i]);
        out += '\0';
        out += digits[b >> 4];
        out += digits[b & 0xF];
        ++i;
    }
    return out;
}

std::string decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\0') {
            out += text[i];
            continue;
        }
        int high = i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
        int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
        if (high < 0 || low < 0) {
            throw DecodingError("A stored path holds a NUL character that is not an escaped byte.");
        }
        // No path holds a NUL byte: a system call would stop at it and act on another item than the
        // one shown, so a text that stands for one names no path.
        if (high == 0 && low == 0) {
            throw DecodingError("A stored path holds an escaped NUL byte.");
        }
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

} // namespace sorvel::PathCoding
