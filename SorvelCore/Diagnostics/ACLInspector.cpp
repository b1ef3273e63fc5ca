// The access check of acl(5) applied to one user, reduced to the question whether the named-user or
// group class entry that decides for the user lacks the bits a permission needs.
#include "SorvelCore/Diagnostics/ACLInspector.h"

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

#include "SorvelCore/Util/POSIX.h"

namespace sorvel::core {

using platform::ACLEntry;

namespace {

// The mode bits a permission needs. Linux has no right to delete an item itself: that is the
// enclosing folder's write and search right, so `deleteItem` needs nothing of the item.
std::uint8_t neededBits(ACLPermission permission)
{
    switch (permission) {
    case ACLPermission::writeData:
    case ACLPermission::appendData:
        return ACLEntry::write;
    case ACLPermission::deleteItem:
        return 0;
    case ACLPermission::deleteChild:
    case ACLPermission::addFile:
    case ACLPermission::addSubdirectory:
        return ACLEntry::write | ACLEntry::execute;
    }
    return 0;
}

// Whether the entries grant `bits` to the identity; nothing when the owner or other class decides.
std::optional<bool> groupClassGrants(const std::vector<ACLEntry>& entries, std::uint32_t ownerUID,
                                     std::uint32_t ownerGID, std::uint8_t bits, const ACLIdentity& identity)
{
    std::uint8_t mask = ACLEntry::read | ACLEntry::write | ACLEntry::execute;
    for (const auto& e : entries) {
        if (e.tag == ACLEntry::Tag::mask)
            mask = e.permissions;
    }
    if (identity.uid == ownerUID)
        return std::nullopt;
    for (const auto& e : entries) {
        if (e.tag == ACLEntry::Tag::user && e.qualifier == identity.uid)
            return (e.permissions & mask & bits) == bits;
    }
    bool matched = false;
    for (const auto& e : entries) {
        bool applies = (e.tag == ACLEntry::Tag::groupObj && identity.groups.count(ownerGID)) ||
                       (e.tag == ACLEntry::Tag::group && identity.groups.count(e.qualifier));
        if (!applies)
            continue;
        matched = true;
        if ((e.permissions & mask & bits) == bits)
            return true;
    }
    if (matched)
        return false;
    return std::nullopt;
}

} // namespace

std::string_view name(ACLPermission permission)
{
    switch (permission) {
    case ACLPermission::writeData:
        return "write";
    case ACLPermission::appendData:
        return "append";
    case ACLPermission::deleteItem:
        return "delete";
    case ACLPermission::deleteChild:
        return "delete_child";
    case ACLPermission::addFile:
        return "add_file";
    case ACLPermission::addSubdirectory:
        return "add_subdirectory";
    }
    return "perm";
}

ACLIdentity ACLIdentity::current()
{
    return {::getuid(), POSIX::currentGroups()};
}

namespace ACLInspector {

std::vector<ACLPermission> deniedPermissions(const std::vector<ACLEntry>& entries, std::uint32_t ownerUID,
                                             std::uint32_t ownerGID,
                                             const std::vector<ACLPermission>& relevant,
                                             const ACLIdentity& identity)
{
    std::vector<ACLPermission> denied;
    if (identity.uid == 0 || !platform::AccessControlList::isExtended(entries))
        return denied;
    for (auto permission : relevant) {
        auto bits = neededBits(permission);
        if (bits == 0)
            continue;
        auto grants = groupClassGrants(entries, ownerUID, ownerGID, bits, identity);
        if (grants && !*grants)
            denied.push_back(permission);
    }
    return denied;
}

std::vector<ACLPermission> deniedPermissions(const std::string& path,
                                             const std::vector<ACLPermission>& relevant,
                                             const ACLIdentity& identity)
{
    if (relevant.empty())
        return {};
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return {};
    auto entries = platform::AccessControlList::read(path);
    if (!entries)
        return {};
    return deniedPermissions(*entries, st.st_uid, st.st_gid, relevant, identity);
}

} // namespace ACLInspector

} // namespace sorvel::core
