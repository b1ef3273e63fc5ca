// The host-pattern matchers of known_hosts lines and SSH client configuration.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sorvel::ssh {

// True when `text` matches `pattern`, without regard to case, one user-perceived character (grapheme
// cluster) at a time: "*" matches any run of characters, "?" exactly one; nothing else is special.
bool wildcardMatch(std::string_view pattern, std::string_view text);

// True when some pattern of the list matches the host and no negated ("!") pattern does.
bool patternListMatches(const std::vector<std::string>& patterns, std::string_view host);

} // namespace sorvel::ssh
