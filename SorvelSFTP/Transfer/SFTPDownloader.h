// The download of remote items into a local folder: the scan that reads every source and walks its
// folders, and the run that writes folders, links and files one entry at a time, each file with several
// reads in flight into a partial file beside its place (a hidden working file of the local-write kit,
// ".sorvel-part-" and a UUID, given its name by a rename that never replaces; nothing that stands beside
// the place is opened, truncated or removed). Every local write goes relative to a folder
// descriptor opened without following links, so no name from the server and no link (not even one this
// download made) can lead a write outside the destination; what stood at a name is replaced only where
// the plan says so, and a merge never removes an item of the other kind.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SorvelBase/Model/Bytes.h"
#include "SorvelBase/Model/FileKind.h"
#include "SorvelBase/Transfer/TransferTypes.h"
#include "SorvelSFTP/Errors/TransferErrors.h"
#include "SorvelSFTP/Transfer/TransferBookkeeping.h"
#include "SorvelSFTP/Transfer/TransferRecovery.h"
#include "SorvelSFTP/Tree/RemoteTree.h"
#include "SorvelSFTP/Types/SFTPHandle.h"

namespace sorvel {
class ActionToken;
}

namespace sorvel::platform {
class NewFile;
}

namespace sorvel::sftp {

class ProgressReporter;

class SFTPDownloader {
public:
    struct RemoteItem {
        TransferItem item;
        // The source itself, read without following a link: relative path "", depth 0.
        RemoteEntry root;
        // Everything below a folder source, in walk order; empty for anything else.
        std::vector<RemoteEntry> children;
        // The local folder joined with the local name.
        std::string localPath;
        // The name the item takes in the local folder.
        std::string localName;
        // What lies at `localPath`, found by the planning pass.
        std::optional<FileKind> existing;

        // The listed sizes of the regular files among the root and its children.
        std::int64_t bytes() const;
        // Entries and bytes of the subtree at `entry`; one entry and 0 bytes for one the item lacks.
        SubtreeIndex::Size subtree(const RemoteEntry& entry, SubtreeIndex& index) const;
    };

    std::shared_ptr<SFTPConnection> conn;
    // Bytes asked for by one read: between 1 and 261,120.
    std::int64_t chunkSize = 32'768;
    // Reads kept in flight for one file.
    int readWindow = 4;
    ProgressReporter& progress;
    ActionToken& token;
    TransferRecovery& recovery;
    TransferOutcome& outcome;

    // One item per source, in request order; a source that cannot be read is reported and left out
    // when the transfer goes on after errors, else the scan throws.
    static std::vector<RemoteItem> scan(const std::vector<TransferItem>& items, SFTPConnection& conn,
                                        const std::string& localDirectory, TransferRecovery& recovery);

    // Writes the items into `localDirectory` (where every item's `localPath` lies), in order.
    void run(const std::string& localDirectory, const std::vector<RemoteItem>& items);

    // What lies at a local path, a link described itself; none when nothing can be seen there.
    static std::optional<FileKind> localKind(const std::string& path);
    static LocalFileError localError(const std::string& path, std::int32_t code);
    // Whether a relative path is one of the roots or lies below one; the empty root covers every path.
    static bool isInside(const std::string& path, const std::vector<std::string>& roots);
    // The local path of a name in a folder, with one "/" between them.
    static std::string joinLocal(const std::string& folder, const std::string& name);

private:
    struct Target;
    class Folders;
    struct FileJob;
    struct EntryRun;
    struct Placement;
    // The partial file a download writes, and its path for errors.
    struct PartialFile {
        int fd;
        std::string path;
    };

    void runItem(Folders& folders, const RemoteItem& item);
    // Writes the item's entries in walk order, the files below its root several at a time, then gives
    // the folders it made their modes and times. `rootDone` tells, even when it throws, whether the
    // item's root was made; a throw takes back the folders made that are still empty.
    void processEntries(Folders& folders, const RemoteItem& item, bool merged, bool replacesRoot, bool& rootDone);
    static Placement placementOf(const EntryRun& run, const RemoteEntry& entry);
    // One entry, by its kind; nothing below a folder that could not be made.
    void handleEntry(EntryRun& run, const RemoteEntry& entry);
    void makeFolder(EntryRun& run, const RemoteEntry& entry, TransferRecovery::Attempt how,
                    const std::function<Target()>& target);
    // The root's file at once; one below it joins the batch, which runs when full.
    void takeFile(EntryRun& run, const RemoteEntry& entry, const TransferRecovery::Attempt& how,
                  const std::function<Target()>& target);
    void runFiles(EntryRun& run);
    void takeBackEmptyFolders(EntryRun& run) noexcept;
    // Deepest first; a mode that cannot be set is a minor issue.
    void applyFolderAttributes(EntryRun& run);
    // One file inside the recovery; counts it done when it arrived.
    bool fileStep(const RemoteEntry& entry, const std::string& display, TransferRecovery::Attempt how,
                  const std::function<Target()>& target);
    // Into a partial file beside the place, which takes the place's name once complete.
    void downloadFile(const RemoteEntry& entry, const Target& target, const std::string& display,
                      FileByteCounter& counter);
    // Reads the file's bytes into the partial file with up to `readWindow` reads in flight; the bytes
    // written.
    std::int64_t receiveFile(const RemoteEntry& entry, const SFTPHandle& handle, const PartialFile& file,
                             FileByteCounter& counter);
    static void writeAt(const PartialFile& file, const Bytes& data, std::uint64_t offset);
    // Checks the size, sets mode and times, and gives the partial file its name.
    void finishFile(const RemoteEntry& entry, const Target& place, platform::NewFile& partial, std::int64_t total);
    // Discards the partial file, closes the remote handle outside cancellation and rethrows `error`.
    [[noreturn]] void abandonFile(const RemoteEntry& entry, platform::NewFile& partial,
                                  const std::optional<SFTPHandle>& handle, std::exception_ptr error);
    void makeLink(const RemoteEntry& entry, const Target& target);
};

} // namespace sorvel::sftp
