#include "SorvelCore/Local/Removal/FolderChain.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace sorvel::core {

namespace {
constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
} // namespace

FolderChain::FolderChain(platform::UniqueFd top)
{
    struct stat st {};
    if (top) {
        ::fstat(top.get(), &st);
    }
    levels_.push_back({{}, st.st_dev, st.st_ino, std::move(top)});
}

bool FolderChain::enter(const std::string& name)
{
    const int parent = current();
    if (parent < 0) {
        return false;
    }
    platform::UniqueFd fd(::openat(parent, name.c_str(), folderFlags));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0) {
        return false;
    }
    levels_.push_back({name, st.st_dev, st.st_ino, std::move(fd)});
    trim();
    return true;
}

void FolderChain::leave()
{
    if (levels_.size() > 1) {
        levels_.pop_back();
    }
}

int FolderChain::current()
{
    const std::size_t deepest = levels_.size() - 1;
    if (levels_[deepest].fd) {
        return levels_[deepest].fd.get();
    }
    if (!levels_.front().fd) {
        errno = EBADF;
        return -1;
    }
    std::size_t held = deepest;
    while (!levels_[held].fd) {
        --held;
    }
    // Down again from the nearest folder still held, keeping what the climb back up will want next.
    for (std::size_t level = held + 1; level <= deepest; ++level) {
        Level& here = levels_[level];
        here.fd.reset(::openat(levels_[level - 1].fd.get(), here.name.c_str(), folderFlags));
        struct stat st {};
        if (!here.fd || ::fstat(here.fd.get(), &st) != 0) {
            here.fd.reset();
            return -1;
        }
        if (st.st_dev != here.device || st.st_ino != here.inode) {
            here.fd.reset();
            errno = ESTALE;
            return -1;
        }
        if (level > 1 && level - 1 + heldLevels < deepest) {
            levels_[level - 1].fd.reset();
        }
    }
    return levels_[deepest].fd.get();
}

void FolderChain::trim()
{
    const std::size_t deepest = levels_.size() - 1;
    if (deepest > heldLevels) {
        levels_[deepest - heldLevels].fd.reset();
    }
}

} // namespace sorvel::core
