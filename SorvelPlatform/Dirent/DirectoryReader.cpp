// getdents64 through syscall(2) (glibc 2.36 has no wrapper in <dirent.h> for every build), statx and
// readlinkat, all relative to one directory descriptor so that a listing resolves the folder once.
#include "SorvelPlatform/Dirent/DirectoryReader.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace sorvel::platform {

namespace DirectoryReader {

namespace {
// The kernel's linux_dirent64 header; the name follows it in the record.
struct LinuxDirent64 {
    std::uint64_t d_ino;
    std::int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
};
constexpr std::size_t nameOffset = 19;
} // namespace

UniqueFd open(const std::string& path, int& error)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    error = fd < 0 ? errno : 0;
    return UniqueFd(fd);
}

int readAll(int dirFd, std::vector<DirectoryEntry>& entries)
{
    std::vector<char> buffer(256 * 1024);
    for (;;) {
        long n = syscall(SYS_getdents64, dirFd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return 0;
        for (long at = 0; at < n;) {
            LinuxDirent64 header;
            std::memcpy(&header, buffer.data() + at, sizeof header);
            const auto* d = &header;
            if (d->d_reclen <= nameOffset || at + d->d_reclen > n)
                return EIO;
            const char* name = buffer.data() + at + nameOffset;
            std::size_t limit = d->d_reclen - nameOffset;
            std::size_t len = strnlen(name, limit);
            at += d->d_reclen;
            if ((len == 1 && name[0] == '.') || (len == 2 && name[0] == '.' && name[1] == '.'))
                continue;
            entries.push_back({std::string(name, len), d->d_ino, d->d_type});
        }
    }
}

int statxAt(int dirFd, const char* name, bool follow, StatxRecord& out)
{
    struct statx sx;
    int flags = AT_STATX_SYNC_AS_STAT | (follow ? 0 : AT_SYMLINK_NOFOLLOW);
    if (name[0] == '\0')
        flags |= AT_EMPTY_PATH;
    unsigned mask = STATX_BASIC_STATS | STATX_BTIME;
    if (::statx(dirFd, name, flags, mask, &sx) != 0)
        return errno;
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
    return 0;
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
