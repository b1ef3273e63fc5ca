// Secrets kept out of what the user sees and what the log keeps: a URL written with a password in its
// user information ("smb://ann:pw@host/share") keeps only the user name ("smb://ann@host/share"). Any
// text may hold such URLs: an error message, a mount address, a fact, a log parameter.
#pragma once

#include <string>
#include <string_view>

namespace sorvel::SecretText {

// `text` with the password of every URL in it removed; the rest, the user name included, unchanged.
std::string withoutPasswords(std::string_view text);

// Whether `text` holds a URL with a password, as withoutPasswords would remove it.
bool holdsPassword(std::string_view text);

// Whether the whole text is a URL ("scheme://…"), as opposed to a path that merely contains "://".
bool isURL(std::string_view text);

} // namespace sorvel::SecretText
