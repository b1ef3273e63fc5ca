#include "SorvelPlatform/Copy/FileCopy.h"

#include <algorithm>
#include <limits>
#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <cstdlib>
#include <memory>
#include <new>
#include <span>
#include <vector>

namespace sorvel::platform {

namespace {

constexpr std::size_t rangeChunk = 64 * 1024 * 1024;
// What one sendfile moves: large enough that the calls cost nothing, small enough for steady progress.
constexpr std::size_t sendChunk = 8 * 1024 * 1024;
constexpr std::size_t bufferSize = 128 * 1024;
// Reads and writes of a file whose size is known: up to a mebibyte at a time, which moves a large
// file's data across volumes faster than smaller reads do, and no more than a small file needs.
constexpr std::size_t largestBuffer = 1024 * 1024;
constexpr std::size_t smallestBuffer = 64 * 1024;

struct FreeBuffer {
    void operator()(char* p) const { std::free(p); }
};

// The kernel copies into and out of a buffer that starts on a page boundary at about 1.5 times the
// speed of one that does not (a vector's storage starts 16 bytes past one), and a thread that copies
// many files pays the buffer's allocation and first page faults once instead of once per file. Only
// the pages a copy touches become resident, so a small file costs no more than before.
std::span<char> copyBuffer(std::size_t size)
{
    thread_local std::unique_ptr<char, FreeBuffer> buffer;
    if (!buffer) {
        const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        buffer.reset(static_cast<char*>(std::aligned_alloc(page, largestBuffer)));
        if (!buffer) {
            throw std::bad_alloc();
        }
    }
    return {buffer.get(), std::min(size, largestBuffer)};
}

bool errnoOnlyAWriterMeets(int code)
{
    return code == ENOSPC || code == EDQUOT || code == EFBIG || code == EROFS;
}

// copy_file_range errors that mean "not between these two", not "the data failed".
bool rangeCopyUnsupported(int code)
{
    return code == EXDEV || code == EINVAL || code == ENOSYS || code == EOPNOTSUPP || code == ENOTSUP ||
           code == EBADF || code == ETXTBSY;
}

bool report(const DataCopyOptions& options, std::int64_t bytes)
{
    return !options.progress || options.progress(bytes);
}

bool isAttributeUnsupported(int code)
{
    return code == ENOTSUP || code == EOPNOTSUPP;
}

bool carriedAttribute(std::string_view name)
{
    return name.starts_with("user.") || name == "system.posix_acl_access" || name == "system.posix_acl_default";
}

// Lists and copies attributes with the given calls; the source's list decides what is carried.
template <typename List, typename Get, typename Set>
void copyAttributesWith(MetadataResult& result, List list, Get get, Set set)
{
    std::vector<char> names(4096);
    ssize_t length = 0;
    for (;;) {
        length = list(names.data(), names.size());
        if (length >= 0) {
            break;
        }
        if (errno != ERANGE) {
            if (!isAttributeUnsupported(errno) && result.firstErrno == 0) {
                result.firstErrno = errno;
            }
            return;
        }
        names.resize(names.size() * 4);
    }
    std::vector<char> value(4096);
    for (ssize_t at = 0; at < length;) {
        std::string name(names.data() + at);
        at += static_cast<ssize_t>(name.size()) + 1;
        if (!carriedAttribute(name)) {
            continue;
        }
        ssize_t size = 0;
        for (;;) {
            size = get(name.c_str(), value.data(), value.size());
            if (size >= 0 || errno != ERANGE) {
                break;
            }
            ssize_t needed = get(name.c_str(), nullptr, 0);
            value.resize(needed > 0 ? static_cast<std::size_t>(needed) : value.size() * 4);
        }
        if (size < 0) {
            if (result.firstErrno == 0) {
                result = {errno, name};
            }
            continue;
        }
        if (set(name.c_str(), value.data(), static_cast<std::size_t>(size)) != 0) {
            int code = errno;
            bool acl = name.starts_with("system.");
            if (acl && isAttributeUnsupported(code)) {
                continue;
            }
            if (result.firstErrno == 0) {
                result = {code, name};
            }
        }
    }
}

void noteFailure(MetadataResult& result, int code, const char* what)
{
    if (result.firstErrno == 0) {
        result = {code, what};
    }
}

bool ownerRefusalIgnored(int code)
{
    return code == EPERM && ::geteuid() != 0;
}

// The mode to give a copy whose owner change failed: a set-user-ID or set-group-ID bit is kept only
// where the copy still has the source's owner or group, never lent to someone else's file.
mode_t modeForOwnerKept(const struct stat& st, bool ownerFailed, const struct stat* now)
{
    mode_t mode = st.st_mode & 07777;
    if (!ownerFailed) {
        return mode;
    }
    if (now == nullptr || now->st_uid != st.st_uid) {
        mode &= ~mode_t{S_ISUID};
    }
    if (now == nullptr || now->st_gid != st.st_gid) {
        mode &= ~mode_t{S_ISGID};
    }
    return mode;
}

} // namespace

std::string_view methodName(DataMethod method)
{
    switch (method) {
    case DataMethod::clone:
        return "clone";
    case DataMethod::copyRange:
        return "copy_file_range";
    case DataMethod::readWrite:
        return "read/write";
    }
    return "read/write";
}

DataCopyError::DataCopyError(int code, FailedSide side, std::int64_t bytesDone)
    : std::system_error(code, std::generic_category()), side_(side), bytesDone_(bytesDone)
{
}

namespace {

// Writes `length` bytes of `source` from `offset` to the same offset of `destination`: in the kernel
// where cloning is allowed (a range copy may share extents), else through the buffer. Answers the
// bytes written, fewer at the source's end of file.
std::int64_t copyRange(int source, int destination, off_t offset, std::int64_t length, bool inKernel,
                       std::span<char> buffer, bool& usedKernel, std::int64_t done,
                       const DataCopyOptions& options, bool& stopped)
{
    std::int64_t copied = 0;
    while (copied < length) {
        off_t in = offset + copied;
        if (inKernel) {
            off_t out = in;
            auto chunk = static_cast<std::size_t>(std::min<std::int64_t>(length - copied, rangeChunk));
            ssize_t n = ::copy_file_range(source, &in, destination, &out, chunk, 0);
            if (n > 0) {
                usedKernel = true;
                copied += n;
                if (!report(options, done + copied)) {
                    stopped = true;
                    return copied;
                }
                continue;
            }
            if (n == 0) {
                return copied;
            }
            int code = errno;
            if (code == EINTR) {
                continue;
            }
            if (!rangeCopyUnsupported(code)) {
                throw DataCopyError(code, errnoOnlyAWriterMeets(code) ? FailedSide::destination : FailedSide::unknown,
                                    done + copied);
            }
            inKernel = false;
        }
        auto chunk = static_cast<std::size_t>(std::min<std::int64_t>(length - copied, std::ssize(buffer)));
        ssize_t n = ::pread(source, buffer.data(), chunk, in);
        if (n == 0) {
            return copied;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw DataCopyError(errno, FailedSide::source, done + copied);
        }
        for (ssize_t written = 0; written < n;) {
            ssize_t w = ::pwrite(destination, buffer.data() + written, static_cast<std::size_t>(n - written),
                                 in + written);
            if (w < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throw DataCopyError(errno, FailedSide::destination, done + copied + written);
            }
            written += w;
        }
        copied += n;
        if (!report(options, done + copied)) {
            stopped = true;
            return copied;
        }
    }
    return copied;
}

// A file with holes: only its data extents are read and written, so the copy keeps the holes (and
// takes no more room than the original). Progress counts the holes as done. False, with nothing
// written, where the file system cannot tell data from holes.
bool copyExtents(int source, int destination, off_t size, const DataCopyOptions& options, DataCopyResult& result)
{
    const std::span<char> buffer = copyBuffer(bufferSize);
    bool usedKernel = false;
    off_t position = 0;
    while (position < size) {
        off_t data = ::lseek(source, position, SEEK_DATA);
        if (data < 0) {
            int code = errno;
            if (code == ENXIO) {
                break; // only a hole up to the end
            }
            if (position == 0 && (code == EINVAL || code == ENOTSUP || code == EOPNOTSUPP)) {
                return false;
            }
            throw DataCopyError(code, FailedSide::source, position);
        }
        off_t hole = ::lseek(source, data, SEEK_HOLE);
        if (hole < 0) {
            throw DataCopyError(errno, FailedSide::source, data);
        }
        bool stopped = false;
        std::int64_t copied = copyRange(source, destination, data, hole - data, options.allowClone, buffer,
                                        usedKernel, data, options, stopped);
        position = data + copied;
        if (stopped) {
            result.stopped = true;
            result.bytes = position;
            return true;
        }
        if (copied < hole - data) {
            break; // the file ended early: it shrank while being read
        }
    }
    // Whatever was appended while the extents were copied follows them; a hole up to the old end of
    // file stays a hole.
    position = std::max(position, size);
    bool stopped = false;
    position += copyRange(source, destination, position, std::numeric_limits<std::int64_t>::max() - position,
                          false, buffer, usedKernel, position, options, stopped);
    if (::ftruncate(destination, position) != 0) {
        throw DataCopyError(errno, FailedSide::destination, position);
    }
    result.method = usedKernel ? DataMethod::copyRange : DataMethod::readWrite;
    result.bytes = position;
    result.stopped = stopped || !report(options, position);
    return true;
}

bool sendUnsupported(int code)
{
    return code == EINVAL || code == ENOSYS || code == EOPNOTSUPP || code == ENOTSUP;
}

// Copies from the descriptors' offsets to the source's end with `step`, a call that moves up to a chunk
// in the kernel and answers how much. True once the copy is done or stopped (`result` says which);
// false where the call cannot serve these two, or moved nothing at the very start (a file system such
// as procfs that reports size 0, where reads tell the truth), and reads and writes go on from there.
template <typename Step, typename Unsupported>
bool copyInKernel(Step step, Unsupported unsupported, const DataCopyOptions& options, DataCopyResult& result)
{
    for (;;) {
        const ssize_t n = step();
        if (n == 0) {
            return result.bytes != 0;
        }
        if (n < 0) {
            const int code = errno;
            if (code == EINTR) {
                continue;
            }
            if (unsupported(code)) {
                return false;
            }
            throw DataCopyError(code, errnoOnlyAWriterMeets(code) ? FailedSide::destination : FailedSide::unknown,
                                result.bytes);
        }
        result.bytes += n;
        if (!report(options, result.bytes)) {
            result.stopped = true;
            return true;
        }
    }
}

} // namespace

DataCopyResult copyData(int source, int destination, const DataCopyOptions& options)
{
    DataCopyResult result;
    struct stat st{};
    const bool known = options.source != nullptr ? (st = *options.source, true) : ::fstat(source, &st) == 0;
    if (options.allowClone && ::ioctl(destination, FICLONE, source) == 0) {
        result.method = DataMethod::clone;
        result.bytes = known ? st.st_size : 0;
        result.stopped = !report(options, result.bytes);
        return result;
    }
    // Fewer blocks than the size: the file has holes.
    if (known && S_ISREG(st.st_mode) && st.st_size > 0 &&
        static_cast<std::int64_t>(st.st_blocks) * 512 < static_cast<std::int64_t>(st.st_size) &&
        copyExtents(source, destination, st.st_size, options, result)) {
        return result;
    }

    // A range copy may share extents with the source, so it stands in for a clone only where one is
    // allowed.
    result.method = DataMethod::copyRange;
    if (options.allowClone &&
        copyInKernel([&] { return ::copy_file_range(source, nullptr, destination, nullptr, rangeChunk, 0); },
                     rangeCopyUnsupported, options, result)) {
        return result;
    }
    if (result.bytes == 0) {
        result.method = DataMethod::readWrite;
    }
    // Read-ahead twice as far, as for any file read from start to end; only a hint.
    ::posix_fadvise(source, 0, 0, POSIX_FADV_SEQUENTIAL);
    // Between regular files on different volumes the kernel moves the data from the source's cache
    // into the destination's itself, without the copy into and out of a buffer of ours. It never
    // shares extents, so it serves where cloning is not allowed as well.
    if (known && S_ISREG(st.st_mode) &&
        copyInKernel([&] { return ::sendfile(destination, source, nullptr, sendChunk); }, sendUnsupported, options,
                     result)) {
        return result;
    }
    const std::span<char> buffer =
        copyBuffer(known ? std::clamp<std::size_t>(static_cast<std::size_t>(std::max<off_t>(st.st_size, 0)) + 1,
                                                   smallestBuffer, largestBuffer)
                         : bufferSize);
    for (;;) {
        ssize_t n = ::read(source, buffer.data(), buffer.size());
        if (n == 0) {
            return result;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw DataCopyError(errno, FailedSide::source, result.bytes);
        }
        for (ssize_t written = 0; written < n;) {
            ssize_t w = ::write(destination, buffer.data() + written, static_cast<std::size_t>(n - written));
            if (w < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throw DataCopyError(errno, FailedSide::destination, result.bytes + written);
            }
            written += w;
        }
        result.bytes += n;
        if (!report(options, result.bytes)) {
            result.stopped = true;
            return result;
        }
    }
}

MetadataResult copyMetadata(int source, int destination, const struct stat& st, unsigned parts)
{
    MetadataResult result;
    bool ownerFailed = false;
    // A copy made by its source's owner mostly has that owner already; giving it again would still
    // cost the file system a journalled inode update per file.
    struct stat created{};
    const bool ownerChange = (parts & ownerPart) && (::fstat(destination, &created) != 0 ||
                                                     created.st_uid != st.st_uid || created.st_gid != st.st_gid);
    if (ownerChange && ::fchown(destination, st.st_uid, st.st_gid) != 0) {
        ownerFailed = true;
        if (!ownerRefusalIgnored(errno)) {
            noteFailure(result, errno, "owner");
        }
    }
    if (parts & attributesPart) {
        copyAttributesWith(
            result, [&](char* list, std::size_t size) { return ::flistxattr(source, list, size); },
            [&](const char* name, void* value, std::size_t size) { return ::fgetxattr(source, name, value, size); },
            [&](const char* name, const void* value, std::size_t size) {
                return ::fsetxattr(destination, name, value, size, 0);
            });
    }
    // After the owner (chown clears set-id bits) and the ACL (which rewrites the group bits).
    if (parts & modePart) {
        struct stat now{};
        bool known = !ownerFailed || ::fstat(destination, &now) == 0;
        if (::fchmod(destination, modeForOwnerKept(st, ownerFailed, known ? &now : nullptr)) != 0) {
            noteFailure(result, errno, "mode");
        }
    }
    if (parts & timesPart) {
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        if (::futimens(destination, times) != 0) {
            noteFailure(result, errno, "times");
        }
    }
    return result;
}

MetadataResult copyAttributesAt(const std::string& source, const std::string& destination)
{
    MetadataResult result;
    copyAttributesWith(
        result, [&](char* list, std::size_t size) { return ::llistxattr(source.c_str(), list, size); },
        [&](const char* name, void* value, std::size_t size) {
            return ::lgetxattr(source.c_str(), name, value, size);
        },
        [&](const char* name, const void* value, std::size_t size) {
            return ::lsetxattr(destination.c_str(), name, value, size, 0);
        });
    return result;
}

MetadataResult copyMetadataAt(const std::string& source, const std::string& destination, const struct stat& st,
                              unsigned parts)
{
    MetadataResult result;
    const char* dst = destination.c_str();
    bool ownerFailed = false;
    if ((parts & ownerPart) && ::fchownat(AT_FDCWD, dst, st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW) != 0) {
        ownerFailed = true;
        if (!ownerRefusalIgnored(errno)) {
            noteFailure(result, errno, "owner");
        }
    }
    bool link = S_ISLNK(st.st_mode);
    // Linux keeps "user." attributes on regular files and folders only.
    if ((parts & attributesPart) && !link && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
        MetadataResult attributes = copyAttributesAt(source, destination);
        if (result.firstErrno == 0) {
            result = attributes;
        }
    }
    if ((parts & modePart) && !link) {
        struct stat now{};
        bool known = !ownerFailed || ::lstat(dst, &now) == 0;
        if (::fchmodat(AT_FDCWD, dst, modeForOwnerKept(st, ownerFailed, known ? &now : nullptr), 0) != 0) {
            noteFailure(result, errno, "mode");
        }
    }
    if (parts & timesPart) {
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        if (::utimensat(AT_FDCWD, dst, times, AT_SYMLINK_NOFOLLOW) != 0) {
            noteFailure(result, errno, "times");
        }
    }
    return result;
}

NodeCopyResult copySpecialNode(const std::string& source, const std::string& destination, const struct stat& st)
{
    if (!S_ISLNK(st.st_mode)) {
        if (::mknod(destination.c_str(), st.st_mode & (S_IFMT | 07777), st.st_rdev) != 0) {
            return {errno, FailedSide::destination};
        }
        return {};
    }
    // st_size is the target's length, except on file systems that report 0 for links.
    std::vector<char> target(static_cast<std::size_t>(std::max<off_t>(st.st_size, 255)) + 1);
    ssize_t n = ::readlink(source.c_str(), target.data(), target.size());
    if (n < 0) {
        return {errno, FailedSide::source};
    }
    if (::symlink(std::string(target.data(), static_cast<std::size_t>(n)).c_str(), destination.c_str()) != 0) {
        return {errno, FailedSide::destination};
    }
    return {};
}

} // namespace sorvel::platform
