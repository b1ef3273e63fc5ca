#include "SorvelCore/Engine/Helpers/RelayFolder.h"

#include <cerrno>
#include <cstdlib>
#include <sys/statvfs.h>
#include <system_error>

#include "SorvelBase/Paths/AppPaths.h"
#include "SorvelCore/Local/Removal/RemovalWalk.h"

namespace sorvel::core {

std::string RelayFolder::parentFolder()
{
    const char* cache = std::getenv("XDG_CACHE_HOME");
    std::string base = cache && *cache ? cache : RealHome::path() + "/.cache";
    return base + "/Sorvel";
}

RelayFolder::RelayFolder(std::int64_t bytesNeeded)
{
    const auto parent = parentFolder();
    if (!AppPaths::makeDirectories(parent)) {
        throw std::system_error(errno ? errno : EACCES, std::generic_category(), parent);
    }
    struct statvfs volume {};
    if (bytesNeeded > 0 && ::statvfs(parent.c_str(), &volume) == 0 &&
        static_cast<unsigned long long>(volume.f_bavail) * volume.f_frsize <
            static_cast<unsigned long long>(bytesNeeded)) {
        throw std::system_error(ENOSPC, std::generic_category(), parent);
    }
    // mkdtemp gives a name nobody else holds, with mode 0700.
    std::string pattern = parent + "/Sorvel-relay-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), parent);
    }
    path_ = pattern;
}

RelayFolder::~RelayFolder()
{
    // Our own: folders a download closed inside it are opened to be removed.
    RemovalWalk::removeOwnTree(path_);
}

} // namespace sorvel::core
