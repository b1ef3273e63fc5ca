// getdents64 through syscall(2) (glibc 2.36 has no wrapper in <dirent.h> for every build), statx and
// readlinkat, all relative to one directory descriptor so that a listing resolves the folder once.
#include "SorvelPlatform/Dirent/DirectoryReader.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace sorvel::platform {

std::uint64_t StatxRecord::device() const
{
    return makedev(deviceMajor, deviceMinor);
}

namespace DirectoryReader {

UniqueFd open(const std::string& path, int& error)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    error = fd < 0 ? errno : 0;
    return UniqueFd(fd);
}

int readAll(int dirFd, std::vector<DirectoryEntry>& entries)
{
    // Left uninitialised: the kernel writes what it returns, so a small folder touches one page of it.
    constexpr std::size_t size = 256 * 1024;
    auto buffer = std::make_unique_for_overwrite<char[]>(size);
    return forEachEntry(dirFd, std::span<char>(buffer.get(), size), [&](const LentDirectoryEntry& entry) {
        entries.push_back({std::string(entry.name), entry.inode, entry.type});
    });
}

long readBatch(int dirFd, std::span<char> buffer)
{
    for (;;) {
        long n = syscall(SYS_getdents64, dirFd, buffer.data(), buffer.size());
        if (n >= 0)
            return n;
        if (errno != EINTR)
            return -errno;
    }
}

namespace {

void fillRecord(const struct statx& sx, StatxRecord& out)
{
    out.mode = sx.stx_mode;
    out.uid = sx.stx_uid;
    out.gid = sx.stx_gid;
    out.nlink = sx.stx_nlink;
    out.inode = sx.stx_ino;
    out.size = sx.stx_size;
    out.blocks = sx.stx_blocks;
    out.accessed = {sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec};
    out.modified = {sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec};
    out.changed = {sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec};
    if (sx.stx_mask & STATX_BTIME)
        out.born = FileTime{sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec};
    else
        out.born.reset();
    out.immutable = (sx.stx_attributes_mask & STATX_ATTR_IMMUTABLE) && (sx.stx_attributes & STATX_ATTR_IMMUTABLE);
    out.appendOnly = (sx.stx_attributes_mask & STATX_ATTR_APPEND) && (sx.stx_attributes & STATX_ATTR_APPEND);
    out.deviceMajor = sx.stx_dev_major;
    out.deviceMinor = sx.stx_dev_minor;
    if (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
        out.mountRoot = (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    else
        out.mountRoot.reset();
}

int statxWith(int dirFd, const char* name, int flags, unsigned mask, StatxRecord& out)
{
    struct statx sx;
    if (name[0] == '\0')
        flags |= AT_EMPTY_PATH;
    if (::statx(dirFd, name, flags, mask, &sx) != 0)
        return errno;
    fillRecord(sx, out);
    return 0;
}

} // namespace

int statxAt(int dirFd, const char* name, bool follow, StatxRecord& out)
{
    return statxWith(dirFd, name, AT_STATX_SYNC_AS_STAT | (follow ? 0 : AT_SYMLINK_NOFOLLOW),
                     STATX_BASIC_STATS | STATX_BTIME, out);
}

int walkStatAt(int dirFd, const char* name, StatxRecord& out)
{
    return statxWith(dirFd, name, AT_STATX_SYNC_AS_STAT | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                     STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_INO | STATX_SIZE | STATX_BLOCKS, out);
}

std::optional<std::string> readLinkAt(int dirFd, const char* name)
{
    std::string buffer(256, '\0');
    for (;;) {
        ssize_t n = ::readlinkat(dirFd, name, buffer.data(), buffer.size());
        if (n < 0)
            return std::nullopt;
        if (static_cast<std::size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(n));
            return buffer;
        }
        if (buffer.size() > 1 << 20)
            return std::nullopt;
        buffer.resize(buffer.size() * 4);
    }
}

} // namespace DirectoryReader

} // namespace sorvel::platform
