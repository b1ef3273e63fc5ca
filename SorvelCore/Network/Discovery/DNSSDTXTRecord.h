// The key/value pairs of a DNS-SD TXT record (RFC 6763, section 6): each string is split at its first
// "=", and only pairs whose key and value are UTF-8 text are kept.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace sorvel::core::DNSSDTXTRecord {

// A string without "=" is a key with an empty value; one that starts with "=" has no key and is
// skipped; of a key given twice the first value counts.
std::map<std::string, std::string> pairs(const std::vector<std::string>& strings);

} // namespace sorvel::core::DNSSDTXTRecord
