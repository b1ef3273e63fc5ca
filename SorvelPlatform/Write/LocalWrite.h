// The local-write kit: the one place that decides how this program writes into local folders, so that no
// writer loses an item it did not make and none shows a half-written file under its final name. Every
// writer goes through it: the local and the network copies, downloads, extraction and compression, the
// Trash, and the program's own documents (state, preferences, grants, snapshots, host keys).
//
//   renameNoReplace(At)  a rename that never replaces anything, with the one rule for FUSE volumes
//   exchangeItems        two items trading places in one step, so that neither name is ever empty
//   workingName          the hidden names of items in progress (".sorvel-part-…", ".sorvel-replace-…",
//                        ".sorvel-rename-…"); serverWorkingName those made on a server
//   NewFile              a file written where no one sees it under a final name until it is whole
//   copyRegularFile(At)  the copy of one regular file, data and metadata, through a NewFile
//   writeDocument        the atomic replacement of one of the program's own documents
//   readDocument         one of those documents read back, bounded in bytes
//   splitPath            a path's folder and name, as the writers above take them
//   isAcceptableName     the check of a name that comes from outside (a server, an archive)
//
// Nothing here truncates or removes an item that the caller did not create through it.
#pragma once

#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

#include "SorvelPlatform/Copy/FileCopy.h"

namespace sorvel::platform {

// ---- Renames that never replace -------------------------------------------------------------------

using Renameat2Function = int (*)(int, const char*, int, const char*, unsigned);

// Renames `from` (relative to the folder descriptor `fromFolder`, or AT_FDCWD) to `to` (likewise)
// without ever replacing what stands there: renameat2(RENAME_NOREPLACE). Where the file system refuses
// the flag, a non-folder is linked under the new name and unlinked under the old one, and a folder fails
// with ENOTSUP. On a FUSE volume that refuses both (exFAT or NTFS through FUSE) the new name is looked up
// and the item renamed only when it is free; that narrow race is accepted on such volumes alone and
// logged once per volume. Answers 0 or the errno (EEXIST when the name is taken, EXDEV across volumes).
// `renameat2Call` stands in for the system call in tests.
int renameNoReplaceAt(int fromFolder, const std::string& from, int toFolder, const std::string& to,
                      Renameat2Function renameat2Call = nullptr);
// The same by path.
int renameNoReplace(const std::string& source, const std::string& destination,
                    Renameat2Function renameat2Call = nullptr);

// Puts the item at `first` where `second` stands and that one where `first` stood, in one step:
// renameat2(RENAME_EXCHANGE). Both must exist, on one volume; nothing is replaced or removed, and no
// moment passes in which either name is empty, so a crash leaves both items whole under one of the two
// names. Answers 0 or the errno; isExchangeRefused tells a volume that has no such step (FUSE volumes
// such as exFAT, older kernels) from any other failure. Nothing changed when it fails.
int exchangeItems(const std::string& first, const std::string& second,
                  Renameat2Function renameat2Call = nullptr);
// Whether exchangeItems's answer means the volume refuses the exchange itself.
bool isExchangeRefused(int code);

// ---- Working and set-aside names -------------------------------------------------------------------

enum class WorkingKind {
    // ".sorvel-part-": a file or folder still being written (a copy, a download, an extraction, an
    // archive, a document); it holds only part of what its final name will hold.
    part,
    // ".sorvel-replace-": an existing item set aside by a replacement until the new one stands; it may be
    // all that holds the old data.
    replaced,
    // ".sorvel-rename-": an item parked by a batch rename while names pass between its items; the rename
    // journal brings it back, so the set-aside listing leaves it out.
    renamed,
};

inline constexpr std::string_view partPrefix = ".sorvel-part-";
inline constexpr std::string_view replacedPrefix = ".sorvel-replace-";
inline constexpr std::string_view renamedPrefix = ".sorvel-rename-";

// A fresh name of the kind: its prefix and a new UUID in upper case (49 or 52 bytes, so it fits in any
// folder whatever the final name is).
std::string workingName(WorkingKind kind);
// The kind of a name made by workingName (a prefix followed by exactly an upper-case UUID); none for any
// other name, a user's "x.sorvel-part-notes" included.
std::optional<WorkingKind> workingKindOf(std::string_view name);

// The hidden names of items in progress on a server, made by an upload or a replacement there: the same
// rule of a prefix and a UUID, with the UUID in lower case, so that the two families never meet.
enum class ServerWorkingKind {
    // ".sorvel-upload-": an item written beside the one it replaces, under this name until it is whole.
    upload,
    // ".sorvel-tmp-": a folder that receives a new tree before it takes its place.
    temporary,
    // ".sorvel-old-": an existing item set aside until its replacement stands; it may be all that holds
    // the old data.
    parked,
};

inline constexpr std::string_view serverUploadPrefix = ".sorvel-upload-";
inline constexpr std::string_view serverTemporaryPrefix = ".sorvel-tmp-";
inline constexpr std::string_view serverParkedPrefix = ".sorvel-old-";

// A fresh name of the kind: its prefix and a new UUID in lower case.
std::string serverWorkingName(ServerWorkingKind kind);
// The kind of a name made by serverWorkingName (a prefix followed by exactly a lower-case UUID); none
// for any other name.
std::optional<ServerWorkingKind> serverWorkingKindOf(std::string_view name);

// ---- New files -------------------------------------------------------------------------------------

// A regular file being written into a folder that nobody sees under its final name before it is whole.
// Where the file system offers unnamed files (O_TMPFILE) it has no name at all until `place` links it
// (a crash leaves nothing); elsewhere, or when asked, it lies under a hidden working name
// (".sorvel-part-" and a UUID) created with O_EXCL|O_NOFOLLOW, which no user's item can be and which
// the set-aside listing finds after a crash. The object owns the descriptor; the working file goes with
// the object unless it was placed.
class NewFile {
public:
    enum class Naming {
        unnamedWhereSupported, // O_TMPFILE, else a hidden working name
        hidden,                // always a hidden working name: for files another run may look for
    };

    // Creates the file in `folder`, a folder descriptor (names relative to it, `folderPath` then only
    // for messages) or AT_FDCWD (names relative to `folderPath`). The mode is subject to the umask, as
    // for open(2). A failure leaves nothing and answers an object whose `error()` is the errno.
    static NewFile create(int folder, const std::string& folderPath, mode_t mode,
                          Naming naming = Naming::unnamedWhereSupported);

    NewFile() = default;
    NewFile(NewFile&& other) noexcept;
    NewFile& operator=(NewFile&& other) noexcept;
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile() { discard(); }

    explicit operator bool() const { return fd_ >= 0; }
    int error() const { return error_; }
    // Open for writing until the file is placed or discarded.
    int fd() const { return fd_; }
    bool isUnnamed() const { return workingName_.empty(); }
    // The hidden name in its folder; empty for an unnamed file.
    const std::string& workingName() const { return workingName_; }

    // Gives the whole file `name` in its folder, never replacing anything, and closes it (a late write
    // error of the close fails the placing). Answers 0 or the errno: EEXIST when the name is taken, in
    // which case the file is still whole and ours, and another name may be tried.
    int place(const std::string& name);
    // The same, replacing what stands at `name` in one rename: for a document of ours and for a
    // replacement the caller decided on. Never replaces a folder (EISDIR).
    int placeReplacing(const std::string& name);
    // Closes the file and removes its working name; nothing else is touched. Idempotent.
    void discard() noexcept;

private:
    int closeForPlacing();
    std::string at(const std::string& name) const { return prefix_ + name; }

    int folder_ = AT_FDCWD;
    std::string prefix_; // what names are joined to: "" beside a descriptor, "<folderPath>/" by path
    int fd_ = -1;
    bool closed_ = false;
    int error_ = 0;
    std::string workingName_;
};

// ---- Paths ------------------------------------------------------------------------------------------

struct FolderAndName {
    std::string folder;
    std::string name;
};
// The folder that holds the item `path` names ("." for a bare name, "/" for an item at the root) and the
// item's name in it: where a writer makes the new file that takes that name.
FolderAndName splitPath(const std::string& path);

// ---- The copy of one regular file --------------------------------------------------------------------

struct FileCopyOptions {
    bool allowClone = true;
    // Called with the bytes copied so far; answering false stops the copy and leaves nothing behind.
    std::function<bool(std::int64_t)> progress;
    // What of the source's metadata goes with the data (MetadataParts).
    unsigned metadataParts = allParts;
    // Only the permission bits of the mode (no set-ID or sticky bit): what a network volume is given.
    bool permissionBitsOnly = false;
};

struct FileCopyResult {
    // 0 once the file stands whole under its name; otherwise the errno, and nothing of this copy is left.
    int code = 0;
    // Which side failed: the source (it could not be read, it went away, it ended early) or the
    // destination (everything else).
    FailedSide side = FailedSide::unknown;
    // The progress callback stopped the copy.
    bool stopped = false;
    DataMethod method = DataMethod::readWrite;
    // Bytes copied; at a failure, how far the data came.
    std::int64_t bytes = 0;
    // The source as it was opened (zero until it opened).
    struct stat source {};
    // The first attribute not carried over; that never fails the copy.
    MetadataResult metadata;
};

// Copies the regular file `source` to `destination`, which it never replaces (EEXIST): the data into a
// NewFile beside the destination, then the metadata, then the name. At no moment is anything short
// visible under `destination`.
FileCopyResult copyRegularFile(const std::string& source, const std::string& destination,
                               const FileCopyOptions& options = {});
// The same with each side's name relative to a folder descriptor (or AT_FDCWD): what a tree copy that
// holds its folders open calls, so that no path is resolved again for every file.
FileCopyResult copyRegularFileAt(int sourceFolder, const std::string& sourceName, int destinationFolder,
                                 const std::string& destinationName, const FileCopyOptions& options = {});

// ---- The program's own documents -----------------------------------------------------------------------

// A file that can be made again (a cache's) is written `unsynced`: still whole or absent for a reader,
// but without waiting for the disk, which would dominate writing thousands of small files.
enum class Durability { synced, unsynced };

// Writes `bytes` as the whole new content of `path`: into a hidden working file beside it (created with
// `mode`, exclusively, without following a link), synced, renamed over `path`, and the folder synced so
// the rename survives a crash. On disk there is always the old document or the whole new one. Throws
// SorvelError (a POSIX identity naming `path`) after removing the working file; `path` is then unchanged.
void writeDocument(const std::string& path, std::string_view bytes, mode_t mode = 0600,
                   Durability durability = Durability::synced);

// What `readDocument` found: the whole content, or the errno of the open or the read (ENOENT where there
// is no document), EFBIG where it holds more than the limit, EISDIR where a folder stands in its place
// and EINVAL where anything else but a regular file does (a FIFO, a device).
struct DocumentRead {
    std::string bytes;
    int error = 0;
};
// Reads the whole of `path` when it holds at most `limit` bytes; `openFlags` are added to the open's
// (O_NOFOLLOW, say). No more than the limit and one read's worth is ever held, however large the file.
DocumentRead readDocument(const std::string& path, std::size_t limit, int openFlags = 0);

// ---- Names from outside ---------------------------------------------------------------------------------

// The one rule for a name that comes from outside (a server's listing, an archive member, a peer) before
// it becomes one path component: not empty, not "." or "..", no "/" and no NUL, and at most `maxBytes`
// bytes: 255 for a local path; a name that only ever names an item on its server (a remote listing, a
// copy or removal on the server) is bounded by what the server sends, `serverNameMax`.
inline constexpr std::size_t localNameMax = 255;
inline constexpr std::size_t serverNameMax = static_cast<std::size_t>(-1);
bool isAcceptableName(std::string_view name, std::size_t maxBytes = localNameMax);
// Throws SorvelError::invalidName for a name isAcceptableName refuses.
void checkName(const std::string& name);

} // namespace sorvel::platform

namespace sorvel::FileNameValidator {
// A name the user gives an item: acceptable as above, and not blank (nothing but white space and line
// breaks, as the user sees it). Throws SorvelError::invalidName(name) otherwise.
void validate(const std::string& name);
} // namespace sorvel::FileNameValidator
