#include "SorvelCore/Util/POSIX.h"

#include <grp.h>
#include <map>
#include <pwd.h>
#include <unistd.h>

#include <QString>

#include "SorvelBase/Concurrency/Locked.h"
#include "SorvelBase/Errors/SorvelError.h"

namespace sorvel::core::POSIX {

namespace {

struct NameCache {
    std::map<std::uint32_t, std::string> users;
    std::map<std::uint32_t, std::string> groups;
};

Locked<NameCache>& nameCache()
{
    static Locked<NameCache> cache;
    return cache;
}

// Looks an id up in one of the cache's maps, calling the database outside the lock on a miss.
template <typename Lookup>
std::string cachedName(std::uint32_t id, std::map<std::uint32_t, std::string> NameCache::*table, Lookup lookup)
{
    auto hit = nameCache().withLock([&](NameCache& c) -> std::optional<std::string> {
        auto it = (c.*table).find(id);
        return it == (c.*table).end() ? std::nullopt : std::optional<std::string>(it->second);
    });
    if (hit) {
        return *hit;
    }
    std::string name = lookup().value_or(std::to_string(id));
    nameCache().withLock([&](NameCache& c) { (c.*table)[id] = name; });
    return name;
}

} // namespace

std::set<std::uint32_t> currentGroups()
{
    std::set<std::uint32_t> groups{getegid(), getgid()};
    int n = getgroups(0, nullptr);
    if (n > 0) {
        std::vector<gid_t> ids(static_cast<std::size_t>(n), 0);
        int got = getgroups(n, ids.data());
        for (int i = 0; i < got; ++i) {
            groups.insert(ids[static_cast<std::size_t>(i)]);
        }
    }
    return groups;
}

std::string userName(std::uint32_t uid)
{
    return cachedName(uid, &NameCache::users, [uid]() -> std::optional<std::string> {
        std::vector<char> buffer(4096, 0);
        passwd entry{};
        passwd* result = nullptr;
        if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &result) == 0 && result && entry.pw_name) {
            return std::string(entry.pw_name);
        }
        return std::nullopt;
    });
}

std::string groupName(std::uint32_t gid)
{
    return cachedName(gid, &NameCache::groups, [gid]() -> std::optional<std::string> {
        std::vector<char> buffer(4096, 0);
        group entry{};
        group* result = nullptr;
        if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &result) == 0 && result && entry.gr_name) {
            return std::string(entry.gr_name);
        }
        return std::nullopt;
    });
}

std::string string(const std::vector<std::int8_t>& array)
{
    std::size_t length = 0;
    while (length < array.size() && array[length] != 0) {
        ++length;
    }
    return QString::fromUtf8(reinterpret_cast<const char*>(array.data()), static_cast<qsizetype>(length))
        .toStdString();
}

std::optional<std::int32_t> code(const std::string& message) { return SorvelError::errnoInMessage(message); }

} // namespace sorvel::core::POSIX
