// Texts from the server as the log keeps them: cut to a number of characters, never inside a UTF-8
// sequence, so that a server cannot grow a log line without bound.
#pragma once

#include <cstddef>
#include <string>

namespace sorvel::ssh {

// The first `count` characters (code points) of UTF-8 text.
inline std::string prefixCharacters(const std::string& text, std::size_t count)
{
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (seen == count) {
                return text.substr(0, i);
            }
            ++seen;
        }
    }
    return text;
}

} // namespace sorvel::ssh
