#include "SorvelBase/Model/Coding/PathCoding.h"

#include <cstdint>

#include "SorvelBase/Errors/ErrorIdentity.h"

namespace sorvel::PathCoding {

std::size_t sequenceLength(std::string_view s, std::size_t i)
{
    auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    auto continuation = [&](std::size_t k, std::uint8_t low = 0x80, std::uint8_t high = 0xBF) {
        return k < s.size() && byte(k) >= low && byte(k) <= high;
    };
    std::uint8_t b = byte(i);
    if (b < 0x80) {
        return 1;
    }
    if (b >= 0xC2 && b <= 0xDF) {
        return continuation(i + 1) ? 2 : 0;
    }
    if (b >= 0xE0 && b <= 0xEF) {
        std::uint8_t low = b == 0xE0 ? 0xA0 : 0x80;
        std::uint8_t high = b == 0xED ? 0x9F : 0xBF;
        return continuation(i + 1, low, high) && continuation(i + 2) ? 3 : 0;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        std::uint8_t low = b == 0xF0 ? 0x90 : 0x80;
        std::uint8_t high = b == 0xF4 ? 0x8F : 0xBF;
        return continuation(i + 1, low, high) && continuation(i + 2) && continuation(i + 3) ? 4 : 0;
    }
    return 0;
}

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

bool isValidUTF8(std::string_view bytes)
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

std::string encode(std::string_view path)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size();) {
        std::size_t n = sequenceLength(path, i);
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
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

} // namespace sorvel::PathCoding
