// Which of the rights a write needs an access control list takes away from a user. On Linux a POSIX
// ACL has no deny entries: an entry that applies to the user and lacks the needed bits is the denial.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "SorvelPlatform/Acl/AccessControlList.h"

namespace sorvel::core {

enum class ACLPermission { writeData, appendData, deleteItem, deleteChild, addFile, addSubdirectory };

// The name shown in a finding: "write", "append", "delete", "delete_child", "add_file", "add_subdirectory".
std::string_view name(ACLPermission permission);

struct ACLIdentity {
    std::uint32_t uid = 0;
    std::set<std::uint32_t> groups;
    // The real user id and the process's groups.
    static ACLIdentity current();
};

namespace ACLInspector {

// The members of `relevant` an entry of the path's own access ACL denies to the identity, in the
// order of `relevant`. Only the entries beyond the mode bits count (named users, groups and the
// mask); the owner and other classes are the mode bits, which the permission check reads itself.
// Root is denied nothing. No list, an unreadable one or a symbolic link: nothing.
std::vector<ACLPermission> deniedPermissions(const std::string& path,
                                             const std::vector<ACLPermission>& relevant,
                                             const ACLIdentity& identity = ACLIdentity::current());

// The same decision over entries already read, for an item with the given owner and group.
std::vector<ACLPermission> deniedPermissions(const std::vector<platform::ACLEntry>& entries,
                                             std::uint32_t ownerUID, std::uint32_t ownerGID,
                                             const std::vector<ACLPermission>& relevant,
                                             const ACLIdentity& identity);

} // namespace ACLInspector

} // namespace sorvel::core
