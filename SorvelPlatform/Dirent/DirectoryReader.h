// Reading a folder the fast way: getdents64 on a directory descriptor for the names and entry types,
// statx relative to that descriptor for each entry's metadata (with birth time where the file system
// keeps one).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "SorvelPlatform/Copy/UniqueFd.h"

namespace sorvel::platform {

struct DirectoryEntry {
    std::string name;
    std::uint64_t inode = 0;
    unsigned char type = 0; // DT_* of the kernel; DT_UNKNOWN when the file system does not say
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
};

namespace DirectoryReader {

// Opens a folder for reading (following links); answers the descriptor or sets `error`.
UniqueFd open(const std::string& path, int& error);
// Every entry but "." and "..", in the file system's order. Answers 0 or the errno of the failed call.
int readAll(int dirFd, std::vector<DirectoryEntry>& entries);
// statx of `name` relative to `dirFd` (AT_FDCWD for a path); `follow` false examines a link itself.
int statxAt(int dirFd, const char* name, bool follow, StatxRecord& out);
// The text of a link relative to `dirFd`; none when it cannot be read.
std::optional<std::string> readLinkAt(int dirFd, const char* name);

} // namespace DirectoryReader

} // namespace sorvel::platform
