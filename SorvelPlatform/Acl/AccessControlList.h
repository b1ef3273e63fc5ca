// A path's POSIX access ACL as plain entries, read through libacl; the write diagnostics evaluate it
// for a user without touching libacl again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sorvel::platform {

struct ACLEntry {
    enum class Tag { userObj, user, groupObj, group, mask, other };
    static constexpr std::uint8_t read = 4;
    static constexpr std::uint8_t write = 2;
    static constexpr std::uint8_t execute = 1;

    Tag tag = Tag::other;
    // The user or group id of a named entry; 0 for the others.
    std::uint32_t qualifier = 0;
    // read | write | execute
    std::uint8_t permissions = 0;
    bool operator==(const ACLEntry&) const = default;
};

namespace AccessControlList {

// The access ACL of the item itself. A symbolic link has none of its own on Linux (and acl_get_file
// would answer for its target), so it gives nothing, as does a path that cannot be read.
std::optional<std::vector<ACLEntry>> read(const std::string& path);

// True when the list holds more than the three entries the mode bits stand for.
bool isExtended(const std::vector<ACLEntry>& entries);

} // namespace AccessControlList

} // namespace sorvel::platform
