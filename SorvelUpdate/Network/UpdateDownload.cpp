/*
 * Streams an HTTPS response into a new file and gives it its final name at the end. download
 * checks the free space, then passes UpdateHTTPS::get two callbacks: the first judges the response
 * head and opens the file, the second counts and buffers the body. Full buffers go through flush,
 * which writes them and checks the space again. After get returns, the remaining bytes are flushed
 * and the file is placed, so an exception before that step leaves the destination name untouched.
 */
#include "SorvelUpdate/Network/UpdateDownload.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

#include "SorvelBase/Concurrency/Clocks.h"
#include "SorvelBase/Format/Format.h"
#include "SorvelBase/Text/Localization.h"
#include "SorvelCore/Util/ErrorCaseIdentity.h"
#include "SorvelCore/Util/SorvelErrors.h"
#include "SorvelPlatform/Write/LocalWrite.h"

namespace sorvel::update {

// errorDescription reads needed_ and available_, so description_ has to stay declared after them
// in the class: members are initialized in declaration order.
UpdateDownloadError::UpdateDownloadError(Case kind, std::int64_t needed, std::int64_t available)
    : kind_(kind), needed_(needed), available_(available), description_(errorDescription())
{
}

UpdateDownloadError UpdateDownloadError::notEnoughSpace(std::int64_t needed, std::int64_t available)
{
    return UpdateDownloadError(Case::notEnoughSpace, needed, available);
}

std::string UpdateDownloadError::errorDescription() const
{
    return L("Not enough free space to download the update (%@ needed, %@ free).", Format::bytes(needed_),
             Format::bytes(available_));
}

ErrorIdentity UpdateDownloadError::issueIdentity() const
{
    // The numeric value of the case is part of the identity, so reordering Case would change it.
    return core::errorCaseIdentity("SorvelUpdate.UpdateDownloadError", static_cast<std::int64_t>(kind_),
                                   errorDescription());
}

namespace UpdateDownload {

namespace {

// What an unprivileged writer may still use of the volume (root's own reserve left out).
std::int64_t availableBytes(const struct statvfs& volume)
{
    // f_bavail counts units of f_frsize, not f_bsize. Both are widened before multiplying:
    // 1,000,000 units of 4096 bytes give 4,096,000,000, too much for 32 bits.
    return static_cast<std::int64_t>(volume.f_bavail) * static_cast<std::int64_t>(volume.f_frsize);
}

// Throws notEnoughSpace, naming what the `remaining` bytes and the reserve need, when the volume has
// less than `least` free; a volume that cannot tell is not held against the download.
void checkSpace(int statResult, const struct statvfs& volume, std::int64_t remaining, std::int64_t least)
{
    if (statResult != 0) {
        return;
    }
    const auto available = availableBytes(volume);
    if (available < least) {
        // The figure named can exceed the limit tested. With 60 MiB of an archive still to come,
        // flush fails below 256 MiB free, yet the error says 316 MiB are needed.
        throw UpdateDownloadError::notEnoughSpace(remaining + freeSpaceReserve, available);
    }
}

void writeAll(int fd, const std::uint8_t* data, std::size_t size, const std::string& path)
{
    // write may take fewer bytes than asked, so the loop moves on by what was taken; a call
    // interrupted by a signal is repeated with the same bytes.
    while (size > 0) {
        const auto n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw core::SorvelErrors::posix(errno, path);
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

} // namespace

void download(const std::string& url, const std::string& destination, std::int64_t expectedBytes,
              const std::string& userAgent, const UpdateSession& session, const Progress& progress)
{
    const auto [folder, name] = platform::splitPath(destination);
    struct statvfs volume {};
    // volume is passed by reference, so checkSpace sees what statvfs filled in, whichever argument
    // is evaluated first.
    checkSpace(::statvfs(folder.c_str(), &volume), volume, expectedBytes, expectedBytes + freeSpaceReserve);

    platform::NewFile file;
    std::vector<std::uint8_t> buffer;
    buffer.reserve(blockSize);
    std::int64_t received = 0;
    std::int64_t total = expectedBytes;
    std::optional<UptimeClock::time_point> lastReport;

    const auto report = [&](double fraction) {
        // Calling an empty std::function would throw, so a caller may pass no progress handler.
        if (progress) {
            progress(std::min(fraction, 1.0));
        }
    };
    const auto open = [&] {
        file = platform::NewFile::create(AT_FDCWD, folder, 0600);
        if (!file) {
            throw core::SorvelErrors::posix(file.error(), destination);
        }
    };
    const auto flush = [&] {
        // Writing comes before the check, and fstatvfs asks about the volume that holds the open
        // file.
        writeAll(file.fd(), buffer.data(), buffer.size(), destination);
        buffer.clear();
        // Another writer may be filling the volume too: the reserve holds whatever the manifest said.
        checkSpace(::fstatvfs(file.fd(), &volume), volume,
                   std::max<std::int64_t>(0, expectedBytes - received), freeSpaceReserve);
    };

    UpdateHTTPS::get(
        url, {}, userAgent, session,
        [&](const HTTPSResponse& head) {
            if (head.status != 200) {
                throw UpdateNetworkError::httpStatus(head.status);
            }
            if (head.contentLength && *head.contentLength > expectedBytes) {
                throw UpdateNetworkError::tooLarge();
            }
            total = std::max(expectedBytes, head.contentLength.value_or(-1));
            // Opened only once status and announced length are accepted, so a refused response
            // creates no file.
            open();
        },
        [&](const char* data, std::size_t size) {
            // Tested before the bytes are buffered. received never exceeds expectedBytes, so the
            // subtraction cannot overflow as a sum might. With 90 of 100 bytes received, a chunk
            // of 10 passes and one of 11 throws.
            if (static_cast<std::int64_t>(size) > expectedBytes - received) {
                throw UpdateNetworkError::tooLarge();
            }
            received += static_cast<std::int64_t>(size);
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
            buffer.insert(buffer.end(), bytes, bytes + size);
            // A chunk is appended whole, so a write can exceed blockSize: 60,000 bytes held plus a
            // chunk of 16,384 go out as 76,384.
            if (buffer.size() < blockSize) {
                return;
            }
            flush();
            const auto now = UptimeClock::now();
            // An empty lastReport lets the first written block report at once; later ones wait for
            // the interval. The test of total also guards the division.
            if (total > 0 && (!lastReport || now - *lastReport >= progressInterval)) {
                report(static_cast<double>(received) / static_cast<double>(total));
                lastReport = now;
            }
        });

    // Covers a get that returned without the head callback having opened the file, since placing
    // needs one.
    if (!file) {
        open();
    }
    // Writes the tail that never filled a block. An empty body skips this and places an empty
    // file.
    if (!buffer.empty()) {
        flush();
    }
    if (const int code = file.placeReplacing(name); code != 0) {
        throw core::SorvelErrors::posix(code, destination);
    }
    // A block that completes the total may already have reported 1 before the file was placed, so
    // a handler can see 1 twice; download returning is the sign of completion.
    report(1.0);
}

} // namespace UpdateDownload

} // namespace sorvel::update
