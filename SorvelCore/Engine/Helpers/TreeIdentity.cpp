#include "SorvelCore/Engine/Helpers/TreeIdentity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvel::core::TreeIdentity {

namespace {
// No real tree is deeper; the bound keeps a broken file system from looping forever.
constexpr int maxDepth = 4096;
} // namespace

bool isAtOrInside(const std::string& folder, const std::string& ancestor)
{
    struct stat target {};
    if (::stat(ancestor.c_str(), &target) != 0 || !S_ISDIR(target.st_mode)) {
        return false;
    }
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool inside = false;
    // ".." from each level walks the parents the kernel knows, across mount points, whatever path
    // led to the folder.
    for (int depth = 0; depth < maxDepth; ++depth) {
        struct stat here {};
        if (::fstat(fd, &here) != 0) {
            break;
        }
        if (here.st_dev == target.st_dev && here.st_ino == target.st_ino) {
            inside = true;
            break;
        }
        int parent = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (parent < 0) {
            break;
        }
        struct stat up {};
        bool atRoot = ::fstat(parent, &up) == 0 && up.st_dev == here.st_dev && up.st_ino == here.st_ino;
        ::close(fd);
        fd = parent;
        if (atRoot) {
            break;
        }
    }
    ::close(fd);
    return inside;
}

} // namespace sorvel::core::TreeIdentity
