// Decoding a listed entry: the name is the kernel's record's own bytes, the rest comes from one statx
// relative to the directory, so a listing resolves its folder once.
#include "SorvelDiskUsage/Scan/BulkDirectoryReader.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "SorvelBase/Errors/ErrorIdentity.h"
#include "SorvelBase/Text/DisplayText.h"

namespace sorvel::diskusage {

namespace {

BulkObjectType typeOfMode(std::uint32_t mode)
{
    switch (mode & S_IFMT) {
    case S_IFREG:
        return BulkObjectType::regular;
    case S_IFDIR:
        return BulkObjectType::directory;
    case S_IFBLK:
        return BulkObjectType::block;
    case S_IFCHR:
        return BulkObjectType::character;
    case S_IFLNK:
        return BulkObjectType::symlink;
    case S_IFSOCK:
        return BulkObjectType::socket;
    case S_IFIFO:
        return BulkObjectType::fifo;
    default:
        return BulkObjectType::bad;
    }
}

// The listing's own type, for an entry that vanished before it could be examined.
BulkObjectType typeOfDirent(unsigned char type)
{
    return type == DT_UNKNOWN ? BulkObjectType::none : typeOfMode(DTTOIF(type));
}

std::int64_t clampToInt64(std::uint64_t value)
{
    return value > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(value);
}

} // namespace

std::optional<BulkObjectType> bulkObjectTypeFromRaw(std::uint32_t raw)
{
    if (raw > static_cast<std::uint32_t>(BulkObjectType::bad)) {
        return std::nullopt;
    }
    return static_cast<BulkObjectType>(raw);
}

std::string BulkEntry::name() const
{
    return DisplayText::lossyUTF8(nameBytes);
}

std::size_t BulkEntry::lowercasedExtensionBytes(std::string_view nameBytes, char (&out)[16])
{
    const std::size_t length = nameBytes.size();
    if (length < 3) {
        return 0;
    }
    const std::size_t lowest = std::max<std::size_t>(1, length >= 16 ? length - 16 : 0);
    for (std::size_t i = length - 1;; --i) {
        if (nameBytes[i] == '.') {
            if (i == length - 1) {
                return 0;
            }
            std::size_t n = length - i - 1;
            for (std::size_t k = 0; k < n; ++k) {
                char c = nameBytes[i + 1 + k];
                out[k] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
            }
            return n;
        }
        if (i == lowest) {
            return 0;
        }
    }
}

std::optional<std::string> BulkEntry::lowercasedExtension(std::string_view nameBytes)
{
    char buffer[16];
    std::size_t n = lowercasedExtensionBytes(nameBytes, buffer);
    if (n == 0) {
        return std::nullopt;
    }
    return DisplayText::lossyUTF8(std::string_view(buffer, n));
}

BulkReadError::BulkReadError(std::int32_t code)
    : code_(code), description_("errno " + std::to_string(code) + " (" + POSIXText::message(code) + ")")
{
}

bool BulkReadError::isPermissionDenied() const
{
    return code_ == EPERM || code_ == EACCES;
}

BulkDirectoryReader::BulkDirectoryReader(std::size_t bufferSize)
    : buffer_(std::make_unique_for_overwrite<char[]>(bufferSize)), bufferSize_(bufferSize)
{
}

platform::UniqueFd BulkDirectoryReader::openDirectory(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        throw BulkReadError(errno);
    }
    return platform::UniqueFd(fd);
}

BulkEntry BulkDirectoryReader::decode(int dirFd, const platform::LentDirectoryEntry& lent)
{
    BulkEntry entry;
    entry.nameBytes = lent.name;
    entry.fileID = lent.inode;
    entry.objectType = typeOfDirent(lent.type);
    // The name is NUL-terminated in the kernel's record, so it can be passed as it lies.
    platform::StatxRecord st;
    if (int error = platform::DirectoryReader::walkStatAt(dirFd, lent.name.data(), st)) {
        entry.error = static_cast<std::uint32_t>(error);
        return entry;
    }
    entry.objectType = typeOfMode(st.mode);
    entry.deviceID = st.device();
    entry.fileID = st.inode;
    entry.isMountPoint = st.mountRoot.value_or(false);
    if (entry.objectType != BulkObjectType::directory) {
        entry.linkCount = static_cast<std::uint32_t>(std::min<std::uint64_t>(st.nlink, UINT32_MAX));
        std::uint64_t allocated = 0;
        entry.allocatedSize = __builtin_mul_overflow(st.blocks, 512u, &allocated) ? INT64_MAX : clampToInt64(allocated);
        entry.dataLength = clampToInt64(st.size);
    }
    return entry;
}

} // namespace sorvel::diskusage
