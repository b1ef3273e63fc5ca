// Reading a folder the fast way: getdents64 on a directory descriptor for the names and entry types,
// statx relative to that descriptor for each entry's metadata (with birth time where the file system
// keeps one).
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "SorvelPlatform/Copy/UniqueFd.h"

namespace sorvel::platform {

struct DirectoryEntry {
    std::string name;
    std::uint64_t inode = 0;
    unsigned char type = 0; // DT_* of the kernel; DT_UNKNOWN when the file system does not say
};

// An entry whose name is lent from the caller's buffer: valid only until the next batch is read.
struct LentDirectoryEntry {
    std::string_view name;
    std::uint64_t inode = 0;
    unsigned char type = 0;
};

struct FileTime {
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
    bool operator==(const FileTime&) const = default;
};

struct StatxRecord {
    std::uint32_t mode = 0;
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    std::uint64_t nlink = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::uint64_t blocks = 0; // 512-byte units
    FileTime accessed;
    FileTime modified;
    FileTime changed;
    std::optional<FileTime> born; // only where the file system records it
    bool immutable = false;       // STATX_ATTR_IMMUTABLE
    bool appendOnly = false;
    std::uint32_t deviceMajor = 0;
    std::uint32_t deviceMinor = 0;
    // The entry is the root of a mount (STATX_ATTR_MOUNT_ROOT); none where the kernel does not say.
    std::optional<bool> mountRoot;

    // The 64-bit device number of the file system that holds the entry.
    std::uint64_t device() const;
};

namespace DirectoryReader {

// Opens a folder for reading (following links); answers the descriptor or sets `error`.
UniqueFd open(const std::string& path, int& error);
// Every entry but "." and "..", in the file system's order. Answers 0 or the errno of the failed call.
int readAll(int dirFd, std::vector<DirectoryEntry>& entries);
// One getdents64 call into `buffer`: the bytes filled (0 at the end of the folder), or -errno.
long readBatch(int dirFd, std::span<char> buffer);
// Every entry but "." and "..", batch by batch through the caller's buffer, with the names lent from
// it and nothing copied. Answers 0 or the errno of the failed call; entries of the batches read before
// a failure have been visited.
template <typename Visit> int forEachEntry(int dirFd, std::span<char> buffer, Visit&& visit);
// statx of `name` relative to `dirFd` (AT_FDCWD for a path); `follow` false examines a link itself.
int statxAt(int dirFd, const char* name, bool follow, StatxRecord& out);
// The lean statx a tree walk needs: type, links, inode, sizes, device and the mount-root flag, of the
// entry itself (no link followed, no automount triggered); the times are left out. An empty name
// examines `dirFd` itself.
int walkStatAt(int dirFd, const char* name, StatxRecord& out);
// The text of a link relative to `dirFd`; none when it cannot be read.
std::optional<std::string> readLinkAt(int dirFd, const char* name);

namespace detail {
// The kernel's linux_dirent64 header (ino, off, reclen, type); the name follows at byte 19.
inline constexpr std::size_t direntNameOffset = 19;
inline constexpr std::size_t direntRecordLengthOffset = 16;
inline constexpr std::size_t direntTypeOffset = 18;
} // namespace detail

template <typename Visit> int forEachEntry(int dirFd, std::span<char> buffer, Visit&& visit)
{
    for (;;) {
        long n = readBatch(dirFd, buffer);
        if (n < 0)
            return static_cast<int>(-n);
        if (n == 0)
            return 0;
        for (long at = 0; at < n;) {
            const char* record = buffer.data() + at;
            unsigned short length = 0;
            std::memcpy(&length, record + detail::direntRecordLengthOffset, sizeof length);
            if (length <= detail::direntNameOffset || at + length > n)
                return EIO;
            at += length;
            const char* name = record + detail::direntNameOffset;
            std::size_t nameLength = strnlen(name, length - detail::direntNameOffset);
            // The kernel ends every name with a NUL inside its record; callers rely on it.
            if (nameLength == length - detail::direntNameOffset)
                return EIO;
            if (name[0] == '.' && (nameLength == 1 || (nameLength == 2 && name[1] == '.')))
                continue;
            LentDirectoryEntry entry;
            std::memcpy(&entry.inode, record, sizeof entry.inode);
            entry.type = static_cast<unsigned char>(record[detail::direntTypeOffset]);
            entry.name = std::string_view(name, nameLength);
            visit(entry);
        }
    }
}

} // namespace DirectoryReader

} // namespace sorvel::platform
