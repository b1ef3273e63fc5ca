// Standard Base64 (RFC 4648 section 4) for the one-line public-key form, known_hosts lines and their
// hashed host names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "SorvelSSH/Wire/Bytes.h"

namespace sorvel::ssh::Base64 {

// The standard alphabet with "=" fill characters up to a multiple of four.
std::string encode(ByteView bytes);

// Strict decoding: the text's length is a multiple of four, every character is of the standard alphabet
// and "=" appears only as the one or two last characters. Anything else (line breaks, spaces, the URL
// alphabet, missing fill) gives nothing.
std::optional<Bytes> decode(std::string_view text);

} // namespace sorvel::ssh::Base64
