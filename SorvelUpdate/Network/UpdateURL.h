// Addresses as the updater reads them: by the same parser that later makes the request, so that the
// host a rule compares is the host the transfer reaches.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sorvel::update {

struct UpdateURL {
    std::string scheme; // lower case
    std::string host;   // lower case, without port
};

// The scheme and host of an absolute address written "scheme://host…", taken unchanged (no trimming);
// none for anything else, such as an address without a host or with spaces.
std::optional<UpdateURL> parseUpdateURL(std::string_view text);

// The host of an https address, in lower case; none for any other address.
std::optional<std::string> httpsHost(std::string_view text);

} // namespace sorvel::update
