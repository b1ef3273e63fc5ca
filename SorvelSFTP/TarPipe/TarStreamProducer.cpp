/*
 * Walks the members in order and sends each one's header, then for a regular file its content in
 * pieces and the zero padding, and at the end the trailer. A running total of the bytes sent is
 * kept, because the trailer's length depends on it. The header has already promised the scanned
 * size when the content is read, so that size, not what the disk gives, drives the content loop.
 * writeArchive feeds a scan of local paths through the same producer into a file stream.
 */
#include "SorvelSFTP/TarPipe/TarStreamProducer.h"

#include <cerrno>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelSFTP/Errors/TransferErrors.h"
#include "SorvelSFTP/Upload/SFTPUploader.h"

namespace sorvel::sftp {

namespace {

TarEntry::Kind tarKind(LocalEntry::Kind kind)
{
    // A kind outside the three enumerators also ends up as a file, through the return after the
    // switch.
    switch (kind) {
    case LocalEntry::Kind::directory:
        return TarEntry::Kind::directory;
    case LocalEntry::Kind::symlink:
        return TarEntry::Kind::symlink;
    case LocalEntry::Kind::file:
        break;
    }
    return TarEntry::Kind::file;
}

} // namespace

TarEntry tarEntry(const LocalEntry& local, const std::string& archiveRoot)
{
    TarEntry entry;
    // An empty subPath is the upload item itself, which takes archiveRoot as its whole path. With
    // archiveRoot "docs", the subPath "a/b.txt" becomes "docs/a/b.txt".
    entry.path = local.subPath.empty() ? archiveRoot : archiveRoot + "/" + local.subPath;
    entry.kind = tarKind(local.kind);
    entry.size = local.size;
    entry.permissions = local.permissions;
    entry.mtimeSeconds = local.mtimeSeconds;
    entry.mtimeNanoseconds = local.mtimeNanoseconds;
    entry.uid = local.uid;
    entry.gid = local.gid;
    entry.linkTarget = local.linkTarget;
    return entry;
}

std::int64_t TarStreamProducer::produce(const std::vector<Member>& members, const std::function<void(Bytes)>& sink,
                                        const Callbacks& callbacks) const
{
    const auto call = [](const auto& callback, const auto& value) {
        if (callback) {
            callback(value);
        }
    };
    std::int64_t total = 0;
    for (const auto& member : members) {
        checkCancellation();
        const auto& entry = member.entry;
        auto header = TarWriter::header(tarEntry(entry, member.archiveRoot));
        // Counted before the move below, after which the size of header can no longer be relied
        // on.
        total += static_cast<std::int64_t>(header.size());
        sink(std::move(header));
        if (entry.kind == LocalEntry::Kind::file) {
            call(callbacks.onFileStart, entry);
            // Its size is not held against it here: a change is made good in the stream and reported.
            auto fd = SFTPUploader::openSource(entry, false);
            bool changed = false;
            std::int64_t offset = 0;
            // With entry.size 100000 and pieceSize 65536 the pieces are 65536 and 34464 bytes. An
            // empty file skips the loop and sends only its header. pieceSize has to be positive
            // for offset to advance.
            while (offset < entry.size) {
                checkCancellation();
                const auto count = std::min(entry.size - offset, pieceSize);
                auto piece = SFTPUploader::readChunk(fd.get(), offset, count, entry.localPath);
                if (piece.empty()) {
                    // Shorter than the scan found: zeros keep the sizes already sent true.
                    changed = true;
                    piece.assign(static_cast<std::size_t>(count), 0);
                } else {
                    // A short piece marks the file as changed even if the next turn, which goes on
                    // from the new offset, reads the rest.
                    if (static_cast<std::int64_t>(piece.size()) < count) {
                        changed = true;
                    }
                    call(callbacks.onBytes, static_cast<std::int64_t>(piece.size()));
                }
                const auto length = static_cast<std::int64_t>(piece.size());
                sink(std::move(piece));
                offset += length;
                total += length;
            }
            struct stat after {};
            // The loop stops at the scanned size and cannot notice growth, so the size is asked
            // once more. If fstat fails, offset is used, which the loop has brought up to
            // entry.size, so that failure alone reports no change.
            const std::int64_t now = ::fstat(fd.get(), &after) == 0 ? static_cast<std::int64_t>(after.st_size) : offset;
            changed = changed || now != entry.size;
            if (const auto pad = TarWriter::padding(entry.size); pad > 0) {
                sink(Bytes(static_cast<std::size_t>(pad), 0));
                total += pad;
            }
            if (changed && callbacks.onChanged) {
                callbacks.onChanged(entry, now);
            }
        }
        call(callbacks.onEntryDone, entry);
    }
    // total has to include headers, content and padding by now, or the archive would not end on a
    // record boundary.
    const auto end = TarWriter::trailer(total);
    sink(Bytes(static_cast<std::size_t>(end), 0));
    return total + end;
}

namespace TarArchiver {

std::int64_t writeArchive(const std::vector<std::string>& paths, const std::string& archivePath,
                          std::int64_t pieceSize)
{
    try {
        std::vector<TransferItem> items;
        for (const auto& path : paths) {
            items.emplace_back(path, RemotePath::lastComponent(path), ConflictResolution::merge);
        }
        auto scan = LocalScanner::scan(items, std::nullopt, nullptr);
        std::vector<TarStreamProducer::Member> members;
        for (const auto& scanned : scan.items) {
            for (const auto& entry : scanned.entries) {
                members.push_back({entry, scanned.item.destinationName});
            }
        }
        // Opened after the scan, so a scan that throws leaves an existing file at archivePath
        // untouched.
        std::ofstream out(archivePath, std::ios::binary | std::ios::trunc);
        if (!out) {
            throw LocalFileError(errno, archivePath);
        }
        return TarStreamProducer{pieceSize}.produce(members, [&](Bytes piece) {
            out.write(reinterpret_cast<const char*>(piece.data()), static_cast<std::streamsize>(piece.size()));
            if (!out) {
                // Thrown inside the sink, this passes through produce and ends the archive at the
                // current piece.
                throw LocalFileError(EIO, archivePath);
            }
        });
    } catch (...) {
        std::rethrow_exception(sorvelError(std::current_exception()));
    }
}

} // namespace TarArchiver

} // namespace sorvel::sftp
