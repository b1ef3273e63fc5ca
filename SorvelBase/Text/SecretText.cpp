#include "SorvelBase/Text/SecretText.h"

namespace sorvel::SecretText {

namespace {

bool isSchemeCharacter(char c, bool first)
{
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first) {
        return letter;
    }
    return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Where the authority after "://" ends: the first "/", "?", "#" or blank, or the end of the text.
std::size_t authorityEnd(std::string_view text, std::size_t from)
{
    for (std::size_t i = from; i < text.size(); ++i) {
        char c = text[i];
        if (c == '/' || c == '?' || c == '#' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '"' ||
            c == '\'' || c == '<' || c == '>') {
            return i;
        }
    }
    return text.size();
}

// The range of the password (the ":" before it included) in the authority that starts at `from`,
// or an empty range.
std::pair<std::size_t, std::size_t> passwordRange(std::string_view text, std::size_t from)
{
    auto end = authorityEnd(text, from);
    // The user information runs to the last "@": a password may itself hold an "@".
    auto at = text.substr(from, end - from).rfind('@');
    if (at == std::string_view::npos) {
        return {from, from};
    }
    auto userInfo = text.substr(from, at);
    auto colon = userInfo.find(':');
    if (colon == std::string_view::npos) {
        return {from, from};
    }
    return {from + colon, from + at};
}

} // namespace

std::string withoutPasswords(std::string_view text)
{
    std::string out;
    std::size_t copied = 0;
    for (auto marker = text.find("://"); marker != std::string_view::npos;
         marker = text.find("://", marker + 3)) {
        // A scheme is at least one character long and begins with a letter.
        std::size_t start = marker;
        while (start > 0 && isSchemeCharacter(text[start - 1], false)) {
            --start;
        }
        while (start < marker && !isSchemeCharacter(text[start], true)) {
            ++start;
        }
        if (start == marker) {
            continue;
        }
        auto [cut, resume] = passwordRange(text, marker + 3);
        if (cut == resume || cut < copied) {
            continue;
        }
        out.append(text.substr(copied, cut - copied));
        copied = resume;
    }
    if (copied == 0) {
        return std::string(text);
    }
    out.append(text.substr(copied));
    return out;
}

bool holdsPassword(std::string_view text)
{
    return text.find("://") != std::string_view::npos && withoutPasswords(text) != text;
}

bool isURL(std::string_view text)
{
    auto marker = text.find("://");
    if (marker == std::string_view::npos || marker == 0 || !isSchemeCharacter(text[0], true)) {
        return false;
    }
    for (std::size_t i = 1; i < marker; ++i) {
        if (!isSchemeCharacter(text[i], false)) {
            return false;
        }
    }
    return true;
}

} // namespace sorvel::SecretText
