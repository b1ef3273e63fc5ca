// An upload plan carried out with SFTP requests only, in four phases that never overlap: what must give
// way is parked under a hidden name, the folders are made level by level, the files and links are
// written (many at a time and with pipelined writes when `pipelined`), and the folders get their modes
// and times deepest first. Each entry's step runs inside the transfer's recovery, so one failure is
// reported and its entry (or subtree) left out. Nothing an upload replaces is lost before its
// replacement has arrived: a parked item is removed only once its item arrived complete, else put back;
// a file or link over an existing one is written beside it and renamed into place.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "SorvelBase/Model/Bytes.h"
#include "SorvelPlatform/Copy/UniqueFd.h"
#include "SorvelSFTP/Session/AsyncLimiter.h"
#include "SorvelSFTP/Transfer/TransferBookkeeping.h"
#include "SorvelSFTP/Upload/UploadPlan.h"
#include "SorvelSFTP/Wire/SFTPPacket.h"

namespace sorvel {
class ActionToken;
}

namespace sorvel::sftp {

class SFTPConnection;
class ProgressReporter;
class TransferRecovery;

class SFTPUploader {
public:
    // The hidden name a file or link is written under beside the one it replaces.
    static constexpr const char* replacementPrefix = ".sorvel-upload-";
    // The hidden name of an item set aside until its replacement has arrived.
    static constexpr const char* parkedPrefix = ".sorvel-old-";

    std::shared_ptr<SFTPConnection> conn;
    // Several entries and many writes at a time; one request after another when false.
    bool pipelined = true;
    std::int64_t maxInFlight = 16;
    // Bytes of one write.
    std::int64_t chunkSize = 32'768;
    // The server's handle limit; 0 when it announced none.
    std::uint64_t maxOpenHandles = 0;
    ProgressReporter& progress;
    ActionToken& token;
    TransferRecovery& recovery;
    TransferOutcome& outcome;
    // The server offers "posix-rename@openssh.com", which replaces a file or link in one step.
    bool posixRename = false;

    // Throws the first error a step lets through (cancellation, an abort, a lost connection, any failure
    // without an issue channel); what was parked is put back first.
    void run(const UploadPlan& plan);

    // Files written at once: 1 sequentially; else the in-flight limit, held to the server's handle
    // limit less 4 (1 when that leaves none).
    static std::int64_t fileLimit(bool pipelined, std::int64_t maxInFlight, std::uint64_t maxOpenHandles);
    // Requests one tree removal keeps going at once.
    std::int64_t treeConcurrency() const;

    // One attempt at one regular file: the local open checked against the scan, the remote open (a new
    // file exclusively, beside an existing one), the writes, modes and times, the close and, beside an
    // existing file, the rename into place. A failure removes only what this attempt created.
    void uploadFile(const LocalEntry& entry, const std::string& to, AsyncLimiter& dataLimiter,
                    FileByteCounter& counter) const;
    // Makes a folder; one that stands there already counts as made.
    void makeDirectory(const std::string& path, std::uint32_t permissions) const;
    // Makes a link; a file or link in the way is replaced by one made beside it, a folder never.
    void uploadSymlink(const LocalEntry& entry, const std::string& to) const;

    // Opens a scanned regular file for reading without following a link, and refuses it when what is
    // there now is not the file the scan saw (another device, inode or type). The tar stream reads
    // through it too.
    static platform::UniqueFd openSource(const LocalEntry& entry);
    // Up to `count` bytes at `offset`, fewer only at the end of the file; EINTR is retried.
    static Bytes readChunk(int fd, std::int64_t offset, std::int64_t count, const std::string& path);

private:
    struct Run;
    struct RemoteFile;

    // Parks what stands at the item's path, or leaves the item out where a merge meets the other kind.
    void removeExisting(const PlannedItem& item, std::size_t index, Run& run) const;
    void placeFolder(const PlannedItem& item, const LocalEntry& entry, std::size_t index, Run& run) const;
    void placeEntry(const PlannedItem& item, const LocalEntry& entry, std::size_t index, Run& run,
                    AsyncLimiter& dataLimiter) const;
    void applyFolderAttributes(const PlannedItem& item, const LocalEntry& entry, Run& run) const;
    // Removes the parked items whose item arrived complete and puts the others back; after a failed
    // run every parked item goes back.
    void settleParked(const UploadPlan& plan, Run& run, bool failed) const;
    // What refused a new file or link at `to`: a file or link to replace; a folder is a conflict, and
    // nothing there leaves the refusal as it was.
    SFTPAttributes inTheWay(const SFTPResponse& refusal, const std::string& to) const;
    RemoteFile openRemote(const LocalEntry& entry, const std::string& to) const;
    // Replaces what stands at `to` by `from`, which this upload made beside it.
    void renameIntoPlace(const std::string& from, const std::string& to) const;
};

} // namespace sorvel::sftp
