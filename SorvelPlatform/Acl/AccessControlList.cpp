// libacl's entry walk into plain values; every libacl object is freed before returning.
#include "SorvelPlatform/Acl/AccessControlList.h"

#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/stat.h>

namespace sorvel::platform::AccessControlList {

namespace {

std::optional<ACLEntry::Tag> tagOf(acl_tag_t tag)
{
    switch (tag) {
    case ACL_USER_OBJ:
        return ACLEntry::Tag::userObj;
    case ACL_USER:
        return ACLEntry::Tag::user;
    case ACL_GROUP_OBJ:
        return ACLEntry::Tag::groupObj;
    case ACL_GROUP:
        return ACLEntry::Tag::group;
    case ACL_MASK:
        return ACLEntry::Tag::mask;
    case ACL_OTHER:
        return ACLEntry::Tag::other;
    default:
        return std::nullopt;
    }
}

struct ACLHandle {
    acl_t acl;
    ~ACLHandle()
    {
        if (acl)
            acl_free(acl);
    }
};

} // namespace

std::optional<std::vector<ACLEntry>> read(const std::string& path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode))
        return std::nullopt;
    ACLHandle handle{acl_get_file(path.c_str(), ACL_TYPE_ACCESS)};
    if (!handle.acl)
        return std::nullopt;

    std::vector<ACLEntry> entries;
    acl_entry_t entry;
    for (int which = ACL_FIRST_ENTRY; acl_get_entry(handle.acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
        acl_tag_t rawTag;
        if (acl_get_tag_type(entry, &rawTag) != 0)
            continue;
        auto tag = tagOf(rawTag);
        if (!tag)
            continue;
        ACLEntry value{*tag, 0, 0};
        if (*tag == ACLEntry::Tag::user || *tag == ACLEntry::Tag::group) {
            void* qualifier = acl_get_qualifier(entry);
            // A named entry whose id cannot be read names nobody we could match: leave it out.
            if (!qualifier)
                continue;
            value.qualifier = *static_cast<std::uint32_t*>(qualifier);
            acl_free(qualifier);
        }
        acl_permset_t permset;
        if (acl_get_permset(entry, &permset) == 0) {
            if (acl_get_perm(permset, ACL_READ) == 1)
                value.permissions |= ACLEntry::read;
            if (acl_get_perm(permset, ACL_WRITE) == 1)
                value.permissions |= ACLEntry::write;
            if (acl_get_perm(permset, ACL_EXECUTE) == 1)
                value.permissions |= ACLEntry::execute;
        }
        entries.push_back(value);
    }
    return entries;
}

bool isExtended(const std::vector<ACLEntry>& entries)
{
    for (const auto& e : entries) {
        if (e.tag == ACLEntry::Tag::user || e.tag == ACLEntry::Tag::group || e.tag == ACLEntry::Tag::mask)
            return true;
    }
    return false;
}

} // namespace sorvel::platform::AccessControlList
