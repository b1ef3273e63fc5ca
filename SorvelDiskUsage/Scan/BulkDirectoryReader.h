// Lists a directory many entries at a time for the scanner: getdents64 into one buffer the reader
// owns, then statx of each entry at the directory's descriptor, never following a link. Names are lent
// from the buffer, so nothing is copied for the files that only add to their folder's totals.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SorvelPlatform/Dirent/DirectoryReader.h"

namespace sorvel::diskusage {

// The kernel's file types, numbered as the scanner's records have always numbered them.
enum class BulkObjectType : std::uint32_t {
    none = 0,
    regular = 1,
    directory = 2,
    block = 3,
    character = 4,
    symlink = 5,
    socket = 6,
    fifo = 7,
    bad = 8,
};

// None for a value above `bad`.
std::optional<BulkObjectType> bulkObjectTypeFromRaw(std::uint32_t raw);

struct BulkEntry {
    // Lent from the reader's buffer: valid only while the entry is being handled.
    std::string_view nameBytes;
    BulkObjectType objectType = BulkObjectType::none;
    // The 64-bit device number of the entry's file system.
    std::uint64_t deviceID = 0;
    std::uint64_t fileID = 0;
    // The errno of the entry's statx (gone since the listing, refused), 0 when it was examined.
    std::uint32_t error = 0;
    // The entry is where another file system is mounted (a bind mount too).
    bool isMountPoint = false;
    // Files only: directories keep a link count of 1 and no sizes, since no folder's own size counts.
    std::uint32_t linkCount = 1;
    std::int64_t allocatedSize = 0;
    std::int64_t dataLength = 0;

    // The name decoded as UTF-8 with invalid sequences replaced.
    std::string name() const;
    bool isDirectory() const { return objectType == BulkObjectType::directory; }
    bool isRegularFile() const { return objectType == BulkObjectType::regular; }
    bool isSymlink() const { return objectType == BulkObjectType::symlink; }
    std::optional<std::string> lowercasedExtension() const { return lowercasedExtension(nameBytes); }

    // At most 15 bytes after the last "." within the name's last 16 bytes, ASCII letters lowered; none
    // for a name under 3 bytes, a dot at index 0 or a name ending in a dot.
    static std::optional<std::string> lowercasedExtension(std::string_view nameBytes);
    // The same into a caller's 16-byte buffer, without decoding: the length written, 0 for none.
    static std::size_t lowercasedExtensionBytes(std::string_view nameBytes, char (&out)[16]);
};

class BulkReadError : public std::exception {
public:
    explicit BulkReadError(std::int32_t code);

    std::int32_t code() const { return code_; }
    // EPERM and EACCES: the directory was refused, not broken.
    bool isPermissionDenied() const;
    // "errno N (message)".
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    bool operator==(const BulkReadError& other) const { return code_ == other.code_; }

private:
    std::int32_t code_;
    std::string description_;
};

class BulkDirectoryReader {
public:
    static constexpr std::size_t scannerBufferSize = 262'144;

    explicit BulkDirectoryReader(std::size_t bufferSize = scannerBufferSize);
    BulkDirectoryReader(const BulkDirectoryReader&) = delete;
    BulkDirectoryReader& operator=(const BulkDirectoryReader&) = delete;

    std::size_t bufferSize() const { return bufferSize_; }

    // O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC; BulkReadError with the errno on failure.
    static platform::UniqueFd openDirectory(const std::string& path);

    // Every entry of the open directory, in the kernel's order; BulkReadError when a listing call
    // fails, after the entries of the batches before it were handed on.
    template <typename Visit> void read(int fd, Visit&& visit)
    {
        int error = platform::DirectoryReader::forEachEntry(
            fd, std::span<char>(buffer_.get(), bufferSize_),
            [&](const platform::LentDirectoryEntry& lent) { visit(decode(fd, lent)); });
        if (error != 0) {
            throw BulkReadError(error);
        }
    }

    // Examines one listed entry at its directory's descriptor.
    static BulkEntry decode(int dirFd, const platform::LentDirectoryEntry& lent);

private:
    // Left uninitialised: the kernel writes what it lists, so a worker that only meets small folders
    // never touches most of its buffer's pages.
    std::unique_ptr<char[]> buffer_;
    std::size_t bufferSize_;
};

} // namespace sorvel::diskusage
