// The primitives every local copy is built from: a file's data (clone, in-kernel range copy, or plain
// reads and writes), its metadata (owner, mode, nanosecond times, user attributes, POSIX ACLs), and the
// special nodes. The renames that never replace and the copy of a whole file are the local-write kit's
// (SorvelPlatform/Write/LocalWrite.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <system_error>

namespace sorvel::platform {

enum class DataMethod { clone, copyRange, readWrite };
// "clone", "copy_file_range", "read/write".
std::string_view methodName(DataMethod method);

enum class FailedSide { source, destination, unknown };

// A failure of the data copy; `side` says which descriptor failed when the call tells (a range copy
// does not, except for errors only a writer can meet).
class DataCopyError : public std::system_error {
public:
    DataCopyError(int code, FailedSide side, std::int64_t bytesDone);
    FailedSide side() const { return side_; }
    std::int64_t bytesDone() const { return bytesDone_; }

private:
    FailedSide side_;
    std::int64_t bytesDone_;
};

struct DataCopyOptions {
    bool allowClone = true;
    // Called after each chunk with the bytes copied so far; answering false stops the copy.
    std::function<bool(std::int64_t)> progress;
    // The source as the caller examined it (fstat of the open descriptor), which spares a look-up.
    const struct stat* source = nullptr;
};

struct DataCopyResult {
    DataMethod method = DataMethod::readWrite;
    std::int64_t bytes = 0;
    bool stopped = false; // the progress callback asked to stop
};

// Copies the whole content of `source` into the empty `destination`, both open. A clone is tried
// first (when allowed), then copy_file_range (only where cloning is allowed: it may share extents),
// then reads and writes from where the range copy stopped. A file with holes has only its data extents
// copied (SEEK_DATA/SEEK_HOLE), so the copy keeps the holes; progress and `bytes` count the logical
// size. Throws DataCopyError.
DataCopyResult copyData(int source, int destination, const DataCopyOptions& options = {});

// The first attribute that could not be carried over, for the log; copying metadata never fails a copy.
struct MetadataResult {
    int firstErrno = 0;
    std::string firstName;
};

enum MetadataParts : unsigned {
    ownerPart = 1,
    modePart = 2,
    attributesPart = 4, // "user." attributes and POSIX ACLs
    timesPart = 8,
    allParts = 15,
};

// Carries the metadata of `source` (described by `st`) to the open `destination`. An owner change
// refused with EPERM is ignored for a process that is not root; ACLs are skipped where the destination
// does not support them.
MetadataResult copyMetadata(int source, int destination, const struct stat& st, unsigned parts = allParts);
// The same for objects that cannot be opened for it (links, FIFOs, sockets, devices), by path without
// following a link.
MetadataResult copyMetadataAt(const std::string& source, const std::string& destination, const struct stat& st,
                              unsigned parts = allParts);
// Only the "user." attributes and ACLs, by path without following links.
MetadataResult copyAttributesAt(const std::string& source, const std::string& destination);

struct NodeCopyResult {
    int code = 0; // 0 or the errno
    FailedSide side = FailedSide::unknown;
};
// Recreates an object that holds no data of its own (a symbolic link with its target, a FIFO, socket or
// device node) at `destination`, which it never replaces; the metadata is the caller's next step.
NodeCopyResult copySpecialNode(const std::string& source, const std::string& destination, const struct stat& st);

} // namespace sorvel::platform
