// An upload plan carried out with SFTP requests only, in four phases that never overlap: the folders
// are made level by level, the files and links are written (many at a time and with pipelined writes
// when `pipelined`), the folders get their modes and times deepest first, and the items that replace
// something are swapped into place. Each entry's step runs inside the transfer's recovery, so one
// failure is reported and its entry (or subtree) left out. Nothing an upload replaces is touched before
// its replacement has arrived: such an item is written under a hidden temporary name beside the old
// one and swapped in at the end (RemoteSwap); a file or link over an existing one is written beside it
// and renamed into place.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "SorvelBase/Model/Bytes.h"
#include "SorvelPlatform/Copy/UniqueFd.h"
#include "SorvelSFTP/Session/AsyncLimiter.h"
#include "SorvelSFTP/Session/SFTPConnection.h"
#include "SorvelSFTP/Transfer/TransferBookkeeping.h"
#include "SorvelSFTP/Upload/UploadPlan.h"
#include "SorvelSFTP/Wire/SFTPPacket.h"

namespace sorvel {
class ActionToken;
}

namespace sorvel::sftp {

class ProgressReporter;
class TransferRecovery;

class SFTPUploader {
public:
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
    // Makes a folder; one that stands there already counts as made. One whose making was not answered is
    // settled, and `unsettled` told when it may stand all the same.
    void makeDirectory(const std::string& path, std::uint32_t permissions,
                       const SFTPConnection::Unsettled& unsettled = {}) const;
    // Makes a link; a file or link in the way is replaced by one made beside it, a folder never.
    void uploadSymlink(const LocalEntry& entry, const std::string& to) const;

    // Opens a scanned regular file for reading without following a link, and refuses it when what is
    // there now is not the file the scan saw (another device, inode or type), or, with `sameSize`, when
    // its size differs from the scan's. The tar stream reads through it too.
    static platform::UniqueFd openSource(const LocalEntry& entry, bool sameSize = true);
    // The readSource failure of a file whose size is `now` where the scan found another.
    [[noreturn]] static void sizeChanged(const LocalEntry& entry, std::int64_t now);
    // Up to `count` bytes at `offset`, fewer only at the end of the file; EINTR is retried.
    static Bytes readChunk(int fd, std::int64_t offset, std::int64_t count, const std::string& path);

private:
    struct Run;
    struct RemoteFile;
    struct FileAttempt;

    // Where an entry is written: under the item's hidden temporary name when it replaces something.
    static std::string writePath(const PlannedItem& item, const LocalEntry& entry, std::size_t index,
                                 const Run& run);
    // Gives an item that replaces what stands at its path a hidden temporary name beside it, or leaves
    // the item out where a merge meets the other kind.
    void stageReplacement(const PlannedItem& item, std::size_t index, Run& run) const;
    void placeFolder(const PlannedItem& item, const LocalEntry& entry, std::size_t index, Run& run) const;
    void placeEntry(const PlannedItem& item, const LocalEntry& entry, std::size_t index, Run& run,
                    AsyncLimiter& dataLimiter) const;
    void applyFolderAttributes(const PlannedItem& item, const LocalEntry& entry, std::size_t index,
                               Run& run) const;
    // Swaps each item that arrived whole into its place and removes what it replaced; an item that did
    // not, and every item after a failed run, is removed from its temporary name, the old one untouched.
    void settleStaged(const UploadPlan& plan, Run& run, bool failed) const;
    // The swap of one staged item; true when the staged tree is to stay (it stands in place, or beside an
    // old item that could not go back).
    bool swapIn(const PlannedItem& item, const std::string& staged) const;
    void discardStaged(const PlannedItem& item, const std::string& staged) const;
    // What refused a new file or link at `to`: a file or link to replace; a folder is a conflict, and
    // nothing there leaves the refusal as it was.
    SFTPAttributes inTheWay(const SFTPResponse& refusal, const std::string& to) const;
    RemoteFile openRemote(const LocalEntry& entry, const std::string& to) const;
    // An item at its own name whose creation is not answered may stand there: the transfer names it so.
    SFTPConnection::Unsettled mayStand(const std::string& path) const;
    // Makes `beside`, a hidden sibling for `forItem`: noted as the transfer's hidden item while it is
    // sent, and forgotten again once a creation that was not answered is settled as having made nothing.
    SFTPResponse createBeside(SFTPRequest request, SFTPConnection::Creation made, const std::string& beside,
                              const std::string& forItem) const;
    // The writes of one file, many at once, then its attributes and close, all awaited.
    void sendPipelined(FileAttempt& attempt, AsyncLimiter& dataLimiter, FileByteCounter& counter) const;
    // The same one request after another.
    void sendSequentially(FileAttempt& attempt, FileByteCounter& counter) const;
    // A refused fsetstat fails the file, or is kept for a report when the transfer goes on after errors.
    void applyAttributeRule(FileAttempt& attempt, const SFTPResponse& reply,
                            const std::optional<std::string>& errorPath) const;
    // Closes what the attempt opened, waits for its writes and removes what it created.
    void abandon(FileAttempt& attempt) const;
    // Replaces what stands at `to` by `from`, which this upload made beside it.
    void renameIntoPlace(const std::string& from, const std::string& to) const;
};

} // namespace sorvel::sftp
