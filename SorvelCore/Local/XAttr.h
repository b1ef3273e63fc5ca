// Extended attributes of local items for the tag and origin services and the listing. Names are the
// portable ones ("com.apple.quarantine"); on disk they live in the user namespace. Links are never
// followed: a link's own attributes are meant.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sorvel::core::XAttr {

using Bytes = std::vector<std::uint8_t>;

// None when the attribute cannot be read (missing attribute, missing file, denied access alike).
std::optional<Bytes> get(const std::string& path, const std::string& name);
// Creates or replaces; throws SorvelErrors::posix of the errno with the path.
void set(const std::string& path, const std::string& name, const Bytes& value);
// Removing what is already gone succeeds; other failures throw SorvelErrors::posix.
void remove(const std::string& path, const std::string& name);
// Portable names; empty when there are none or they cannot be listed.
std::set<std::string> names(const std::string& path);

} // namespace sorvel::core::XAttr
