// User and group names with a process-wide cache, the process's groups, C character arrays to text,
// and errno values read back from their message texts.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sorvel::core::POSIX {

std::set<std::uint32_t> currentGroups();
// The user's name, or the id in decimal when the user database has none.
std::string userName(std::uint32_t uid);
std::string groupName(std::uint32_t gid);
// The bytes up to the first NUL, decoded as UTF-8 with invalid sequences replaced.
std::string string(const std::vector<std::int8_t>& array);
// The errno whose text the message is, or ends with after ": ".
std::optional<std::int32_t> code(const std::string& message);

} // namespace sorvel::core::POSIX
