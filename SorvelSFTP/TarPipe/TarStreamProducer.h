// Turns the local entries of an upload into the bytes of one archive, handed in order to a sink that
// may wait (back-pressure) or fail. File contents are read in pieces, so any archive is made with
// bounded memory. Every file carries exactly the size the scan found, whatever happens to it while it
// is read: a file that shrank is filled with zeros and one that grew is cut, so the stream stays
// well-formed; such a file is named to `onChanged`, and its unpacked copy must not be used.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "SorvelBase/Model/Bytes.h"
#include "SorvelSFTP/TarPipe/TarWriter.h"
#include "SorvelSFTP/Upload/LocalScanner.h"

namespace sorvel::sftp {

TarEntry tarEntry(const LocalEntry& local, const std::string& archiveRoot);

struct TarStreamProducer {
    struct Member {
        LocalEntry entry;
        // The archive path of the upload item the entry belongs to.
        std::string archiveRoot;
    };

    struct Callbacks {
        // Once per regular file, before it is opened.
        std::function<void(const LocalEntry&)> onFileStart;
        // The length of each piece of content read from disk, before it is emitted.
        std::function<void(std::int64_t)> onBytes;
        // Once per member, after all its bytes were emitted.
        std::function<void(const LocalEntry&)> onEntryDone;
        // A file whose size differed from the scan while it was read, and its size then.
        std::function<void(const LocalEntry&, std::int64_t)> onChanged;
    };

    std::int64_t pieceSize = 65536;

    // The archive bytes emitted, trailer included. Throws a cancellation, the LocalFileError of a file
    // that cannot be opened or read (or is no longer the file the scan found), or the error of `sink`.
    std::int64_t produce(const std::vector<Member>& members, const std::function<void(Bytes)>& sink,
                         const Callbacks& callbacks = {}) const;
};

namespace TarArchiver {
// A complete archive of the local paths in a file; its length. Kept as a harness of the format: the
// program itself never writes archives this way.
std::int64_t writeArchive(const std::vector<std::string>& paths, const std::string& archivePath,
                          std::int64_t pieceSize);
} // namespace TarArchiver

} // namespace sorvel::sftp
