/*
 * Uploads a scanned plan in ordered phases: items that replace something get a hidden staged name,
 * folders are made from the top down, files and links are sent, folder attributes are set from the
 * deepest level up, and staged items are swapped in. A shared run state carries staged names,
 * incomplete flags and skipped paths between the phases. Each entry's remote work goes through the
 * recovery object, where a false result means it was left out. A file's bytes belong to one
 * attempt, which either completes or is undone.
 */
#include "SorvelSFTP/Upload/SFTPUploader.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Errors/IsCancellation.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelLog/Logger/ActionToken.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelLog/Logger/SorvelLogger.h"
#include "SorvelSFTP/Concurrency/ConcurrentIteration.h"
#include "SorvelSFTP/Errors/SFTPError.h"
#include "SorvelSFTP/Errors/TransferErrors.h"
#include "SorvelSFTP/Session/SFTPConnection.h"
#include "SorvelSFTP/Transfer/ProgressReporter.h"
#include "SorvelSFTP/Transfer/TransferRecovery.h"
#include "SorvelSFTP/Tree/RemoteTree.h"
#include "SorvelSFTP/Upload/RemoteSwap.h"

namespace sorvel::sftp {

namespace {

using Stage = TransferIssue::Stage;

constexpr std::uint32_t maxWireTime = std::numeric_limits<std::uint32_t>::max();

// Clamps a time to the unsigned 32-bit seconds of the attributes instead of letting it wrap: -5
// becomes 0 and 5000000000 becomes 4294967295.
std::uint32_t wireTime(std::int64_t seconds)
{
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(seconds, 0, maxWireTime));
}

// A reply without a status code counts as not ok, so a caller that expects a handle must look for
// the handle first.
bool isOK(const SFTPResponse& reply)
{
    auto code = reply.statusCode();
    return code && *code == SFTPStatusCode::ok;
}

// Carries the times as well as the mode, so it is sent after an item's content: a write to a file
// or a new entry in a folder would move the modification time again.
SFTPAttributes finalAttributes(const LocalEntry& entry)
{
    SFTPAttributes attrs;
    attrs.permissions = entry.permissions;
    attrs.accessTime = wireTime(entry.atimeSeconds);
    attrs.modificationTime = wireTime(entry.mtimeSeconds);
    return attrs;
}

// For creation requests: times set at that point would be overwritten by the writes that follow.
SFTPAttributes modeOnly(std::uint32_t permissions)
{
    SFTPAttributes attrs;
    attrs.permissions = permissions;
    return attrs;
}

// The conflict of a folder and a file or link standing in each other's way: never solved by removing.
[[noreturn]] void throwOtherKind(const std::string& path)
{
    throw StagedError(Stage::replaceExisting,
                      std::make_exception_ptr(SorvelError::alreadyExists(RemotePath::lastComponent(path))));
}

// A source that is not what the scan saw: never sent cut short or padded, reported as a failed read.
[[noreturn]] void throwChanged(const LocalEntry& entry, const std::string& what)
{
    throw StagedError(Stage::readSource,
                      std::make_exception_ptr(SorvelError::io(entry.localPath + " " + what)));
}

[[noreturn]] void throwSizeChanged(const LocalEntry& entry, std::int64_t now)
{
    throwChanged(entry, "changed size during the upload (" + std::to_string(entry.size) +
                            " bytes when scanned, " + std::to_string(now) + " now)");
}

// Asks the open descriptor, not the path, so the answer is about the file being read even if
// another one has taken its name.
std::int64_t currentSize(int fd, const LocalEntry& entry)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        throw LocalFileError(errno, entry.localPath);
    }
    return static_cast<std::int64_t>(info.st_size);
}

// One folder or file of the plan with the item it belongs to.
struct Pair {
    // Index into both plan.items and Run::items, which run in parallel.
    std::size_t item;
    // Points into the plan's scanned entries, so the plan must stay unchanged while the phases
    // run.
    const LocalEntry* entry;
};

} // namespace

// What one run shares between its steps.
struct SFTPUploader::Run {
    struct ItemState {
        // Some entry of the item was left out: it never takes the old item's place.
        Flag incomplete;
        // Where the item is written when something stands at its path: a hidden temporary name beside
        // it, which takes the old item's place once the item has arrived whole.
        std::optional<std::string> staged;
    };

    explicit Run(std::size_t items) : items(items) {}

    // Remote paths that were left out. The folder and file steps ask it first and return without
    // an attempt when their path is covered.
    SkippedTrees skipped;
    // One state per planned item, at the same index as in the plan.
    std::vector<ItemState> items;
};

// Where one attempt at a file writes.
struct SFTPUploader::RemoteFile {
    SFTPHandle handle;
    // The path the handle writes to: the hidden sibling when `beside` is set, otherwise the
    // destination given to openRemote.
    std::string writePath;
    // A hidden sibling that replaces the destination once it is complete.
    bool beside = false;
    // Made by this attempt, so removed when it fails; an existing file written in place is not.
    bool created = true;
    // What the server acknowledged of the bytes sent, for a new file at its final name.
    std::shared_ptr<SentBytes> sent;
};

// How many files may be under way at once. Four handles are kept out of the server's limit: with
// 16 in flight, a limit of 10 gives 6 files and a limit of 64 gives 16. A limit of 0 does not
// restrict the number, and one of 1 to 4 leaves a single file at a time.
std::int64_t SFTPUploader::fileLimit(bool pipelined, std::int64_t maxInFlight, std::uint64_t maxOpenHandles)
{
    if (!pipelined) {
        return 1;
    }
    const std::int64_t lanes = std::max<std::int64_t>(1, maxInFlight);
    if (maxOpenHandles == 0) {
        return lanes;
    }
    if (maxOpenHandles <= 4) {
        return 1;
    }
    // Caps the unsigned limit at the largest signed value first, so that a huge one does not turn
    // negative in the subtraction.
    const auto handles = static_cast<std::int64_t>(std::min<std::uint64_t>(
        maxOpenHandles, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
    return std::min(handles - 4, lanes);
}

std::int64_t SFTPUploader::treeConcurrency() const
{
    // The outer max keeps the result at 1 or more when maxInFlight is zero or negative.
    return pipelined ? std::max<std::int64_t>(1, 2 * maxInFlight) : 1;
}

// The order of the phases matters. A folder has to exist before its entries, and its final mode
// and times come last, because a mode without write permission would refuse new entries and each
// new entry changes the folder's modification time. Staged items are settled on both ways out,
// with or without an error.
void SFTPUploader::run(const UploadPlan& plan)
{
    Run state(plan.items.size());
    try {
        for (std::size_t i = 0; i < plan.items.size(); ++i) {
            if (plan.items[i].mustRemoveExisting()) {
                stageReplacement(plan.items[i], i, state);
            }
        }

        std::vector<Pair> files;
        // Sorted by depth: walked forwards it gives parents before children, walked backwards
        // children before parents. Folders of one depth never contain each other, so a level can
        // be worked on concurrently.
        std::map<std::int64_t, std::vector<Pair>> levels;
        std::size_t folderCount = 0;
        for (std::size_t i = 0; i < plan.items.size(); ++i) {
            for (const auto& entry : plan.items[i].scanned.entries) {
                if (entry.kind == LocalEntry::Kind::directory) {
                    levels[entry.depth].push_back({i, &entry});
                    ++folderCount;
                } else {
                    files.push_back({i, &entry});
                }
            }
        }
        const std::int64_t folderLimit = pipelined ? std::max<std::int64_t>(1, 2 * maxInFlight) : 1;
        for (const auto& [depth, pairs] : levels) {
            forEachBounded(pairs, folderLimit, [&](const Pair& pair) {
                placeFolder(plan.items[pair.item], *pair.entry, pair.item, state);
            });
        }
        token.note("folders created", LogLevel::info, {{"count", std::to_string(folderCount)}});

        // One limiter shared by all files, so the number of unanswered chunks stays within
        // maxInFlight however many files are open. It is declared out here because the write
        // callbacks of every file release it.
        AsyncLimiter dataLimiter(std::max<std::int64_t>(1, maxInFlight));
        forEachBounded(files, fileLimit(pipelined, maxInFlight, maxOpenHandles), [&](const Pair& pair) {
            placeEntry(plan.items[pair.item], *pair.entry, pair.item, state, dataLimiter);
        });
        token.note("files written", LogLevel::info, {{"count", std::to_string(files.size())}});

        progress.setPhase(TransferPhase::finalizing);
        for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
            std::vector<Pair> pairs;
            for (const auto& pair : level->second) {
                // The root of a merge is a folder that was on the server before, so its own mode
                // and times are left alone.
                if (pair.entry->depth != 0 || !plan.items[pair.item].mergesIntoExistingDirectory()) {
                    pairs.push_back(pair);
                }
            }
            forEachBounded(pairs, folderLimit, [&](const Pair& pair) {
                applyFolderAttributes(plan.items[pair.item], *pair.entry, pair.item, state);
            });
        }
        token.note("folder attributes set", LogLevel::info, {{"count", std::to_string(folderCount)}});
    } catch (...) {
        // With `true` nothing is swapped in: the staged trees are withdrawn, the old items keep
        // their places, and the error then goes on to the caller.
        settleStaged(plan, state, true);
        throw;
    }
    settleStaged(plan, state, false);
}

// Tells where an entry is written now, as opposed to where it will end up. In an item staged at
// /d/.tmp, the entry sub/a.txt is written to /d/.tmp/sub/a.txt, and the root, whose subPath is
// empty, to /d/.tmp itself. The steps go on using the final path for reports and for the skip
// check.
std::string SFTPUploader::writePath(const PlannedItem& item, const LocalEntry& entry, std::size_t index,
                                    const Run& run)
{
    const auto& staged = run.items[index].staged;
    if (!staged) {
        return item.remotePathFor(entry);
    }
    return entry.subPath.empty() ? *staged : LocalScanner::joinPath(*staged, entry.subPath);
}

void SFTPUploader::stageReplacement(const PlannedItem& item, std::size_t index, Run& run) const
{
    const auto& root = item.root();
    const auto entries = static_cast<std::int64_t>(item.scanned.entries.size());
    if (item.mergeMeetsOtherKind()) {
        // A merge adds to what is there; it never trades a folder for a file or link, or the reverse.
        recovery.leaveOutConflict(
            root.localPath, item.remotePath, [entries] { return entries; },
            [&item] { return item.scanned.bytes(); }, true);
        // The root's path stands for the whole item, so its entries are passed over later. No
        // staged name is set, so settleStaged passes the item by as well.
        run.skipped.insert(item.remotePath);
        return;
    }
    // The old item stays under its name, untouched, until the new one stands whole beside it.
    const auto staged = SFTPConnection::hiddenSibling(item.remotePath, platform::ServerWorkingKind::temporary);
    token.note("replacing existing destination through a temporary name", LogLevel::info,
               {{"path", item.remotePath},
                {"resolution", std::string(rawValue(item.resolution))},
                {"staged", staged}});
    // From here on writePath places every entry of this item under the hidden name.
    run.items[index].staged = staged;
}

// Creates one folder, or records it as left out together with what lies below it. Its parent was
// handled in an earlier level, so a parent that failed is already in `skipped` when the child
// comes up.
void SFTPUploader::placeFolder(const PlannedItem& item, const LocalEntry& entry, std::size_t index,
                               Run& run) const
{
    const auto path = item.remotePathFor(entry);
    if (run.skipped.covers(path)) {
        return;
    }
    // This folder already stands and is only added to, so it counts as done without a request.
    if (entry.depth == 0 && item.mergesIntoExistingDirectory()) {
        progress.addItem();
        return;
    }
    TransferRecovery::Attempt how;
    how.stage = Stage::createFolder;
    how.source = entry.localPath;
    how.destination = path;
    // A folder that cannot be made takes its whole subtree with it, so the count and the bytes are
    // those of the subtree. They are computed in lambdas, only when asked for.
    how.affected = [&] { return item.subtree(entry.subPath, recovery.subtrees()).count; };
    how.plannedBytes = [&] { return item.subtree(entry.subPath, recovery.subtrees()).bytes; };
    how.counted = true;
    const auto at = writePath(item, entry, index, run);
    how.space = [&]() -> std::optional<TransferRecovery::SpaceCheck> {
        return TransferRecovery::SpaceCheck{RemotePath::parent(at),
                                            item.subtree(entry.subPath, recovery.subtrees()).bytes};
    };
    how.gated = true;
    // Only the root of a staged item is noted as hidden, since removing it removes everything
    // below it.
    if (entry.depth == 0 && at != path) {
        recovery.madeHidden(at, path);
    }
    // A root at its own name; one under its working name is named by that name's note, and a folder
    // inside by its root.
    const auto unsettled = entry.depth == 0 && at == path ? mayStand(path) : SFTPConnection::Unsettled{};
    // The owner's bits are added so that entries can be created inside: 0555 is made as 0755 here,
    // and applyFolderAttributes sets 0555 once the folder is filled.
    if (recovery.attempt(how, [&] { makeDirectory(at, entry.permissions | 0700, unsettled); })) {
        // A staged root does not enter the outcome here but in swapIn, once it stands at its final
        // path.
        if (entry.depth == 0 && at == path) {
            outcome.insert(path);
        }
        progress.addItem();
        return;
    }
    // The first line keeps the entries below from being tried, the second keeps a staged item with
    // a gap in it from replacing the old one.
    run.skipped.insert(path);
    run.items[index].incomplete.set();
}

// Sends one file or link. Unlike a folder, an entry left out here adds nothing to `skipped`, as
// nothing lies below it; it only marks its item as incomplete.
void SFTPUploader::placeEntry(const PlannedItem& item, const LocalEntry& entry, std::size_t index, Run& run,
                              AsyncLimiter& dataLimiter) const
{
    const auto path = item.remotePathFor(entry);
    if (run.skipped.covers(path)) {
        return;
    }
    // Declared outside the attempt's lambda so that it outlives a repeated attempt. uploadFile
    // restarts it each time, and only the positive differences it returns are added to the
    // progress.
    FileByteCounter counter;
    const bool file = entry.kind == LocalEntry::Kind::file;
    TransferRecovery::Attempt how;
    how.stage = Stage::writeDestination;
    how.localStage = Stage::readSource;
    how.source = entry.localPath;
    how.destination = path;
    how.plannedBytes = [&] { return entry.size; };
    how.counted = true;
    const auto at = writePath(item, entry, index, run);
    how.space = [&]() -> std::optional<TransferRecovery::SpaceCheck> {
        return TransferRecovery::SpaceCheck{RemotePath::parent(at), entry.size};
    };
    how.gated = true;
    if (entry.depth == 0 && at != path) {
        recovery.madeHidden(at, path);
    }
    if (file) {
        how.facts = [&]() -> std::map<std::string, std::string> {
            return {{"fileSize", std::to_string(entry.size)},
                    {"bytesDoneInFile", std::to_string(counter.attempt())}};
        };
    }
    // The lambda can run again after a failure, so what it calls has to clean up after itself
    // before it throws.
    const bool done = recovery.attempt(how, [&] {
        if (file) {
            uploadFile(entry, at, dataLimiter, counter);
        } else if (entry.kind == LocalEntry::Kind::symlink) {
            uploadSymlink(entry, at);
        }
    });
    if (!done) {
        run.items[index].incomplete.set();
        return;
    }
    if (entry.depth == 0 && at == path) {
        outcome.insert(path);
    }
}

void SFTPUploader::applyFolderAttributes(const PlannedItem& item, const LocalEntry& entry, std::size_t index,
                                         Run& run) const
{
    const auto path = item.remotePathFor(entry);
    if (run.skipped.covers(path)) {
        return;
    }
    // Staged items have not been swapped in yet at this phase, so the attributes go to the hidden
    // path while reports name the final one.
    const auto at = writePath(item, entry, index, run);
    TransferRecovery::Attempt how;
    how.stage = Stage::setAttributes;
    how.source = entry.localPath;
    how.destination = path;
    // The folder and its content are already there, so a failure here leaves no item out.
    how.affected = [] { return std::int64_t{0}; };
    how.counted = true;
    how.gated = true;
    // A folder whose attributes could not be set keeps the mode it was made with; nothing else changes.
    recovery.attempt(how, [&] { conn->ok(SFTPRequest::setstat(at, finalAttributes(entry))); });
}

// Swaps in or withdraws every staged item and throws only at the end. Once a swap throws, the
// remaining items are no longer swapped, but their staged trees are still removed. With three
// staged items and an error in the second swap, the first stays replaced and the third is
// withdrawn before the error goes on.
void SFTPUploader::settleStaged(const UploadPlan& plan, Run& run, bool failed) const
{
    std::exception_ptr stop;
    for (std::size_t i = 0; i < plan.items.size(); ++i) {
        const auto& staged = run.items[i].staged;
        if (!staged) {
            continue;
        }
        const auto& item = plan.items[i];
        // True means the staged name must not be removed.
        bool keep = false;
        // An incomplete item is never swapped in, so an old item is not traded for a tree that
        // lacks entries.
        if (!failed && !stop && !run.items[i].incomplete.isSet()) {
            try {
                keep = swapIn(item, *staged);
            } catch (...) {
                stop = std::current_exception();
                // With the connection gone nobody knows which names the swap left: nothing is removed,
                // and what remains is reported as left over.
                keep = conn->sessionFailure() != nullptr;
            }
        }
        if (!keep) {
            discardStaged(item, *staged);
        }
    }
    if (stop) {
        std::rethrow_exception(stop);
    }
}

// The result tells settleStaged whether to leave the staged name alone. It is true after a
// completed swap, and also when the old item could not be put back; it is false when the item was
// left out and the old one still stands. An error that ends the transfer is thrown instead.
bool SFTPUploader::swapIn(const PlannedItem& item, const std::string& staged) const
{
    const auto entries = static_cast<std::int64_t>(item.scanned.entries.size());
    TransferRecovery::Attempt how;
    how.stage = Stage::replaceExisting;
    how.source = item.root().localPath;
    how.destination = item.remotePath;
    how.affected = [entries] { return entries; };
    how.plannedBytes = [&item] { return item.scanned.bytes(); };
    how.counted = true;
    // Chosen once, outside the attempt, so that removeParked below gets the same name the swap
    // parked under.
    const auto parked = SFTPConnection::hiddenSibling(item.remotePath, platform::ServerWorkingKind::parked);
    bool stranded = false;
    // Two renames that belong together: a cancellation waits until both are done or undone, as long as
    // the server answers.
    const bool placed = recovery.attempt(how, [&] {
        conn->tidyingUp([&] {
            RemoteSwap::swap(
                *conn, {staged, item.remotePath, parked}, token, recovery.continuesOnError(),
                [&](const std::string& path) { recovery.madeHidden(path, item.remotePath); },
                [&](const std::string& path) { recovery.goneHidden(path); },
                [&](const RemoteSwap::Stranded&) { stranded = true; });
        });
    });
    if (!placed) {
        // The new tree stays beside an old item that could not go back, so that neither is lost.
        return stranded;
    }
    // The staged name was renamed to the target, so there is nothing left to note under it.
    recovery.goneHidden(staged);
    outcome.insert(item.remotePath);
    // The old item is removed only now that the new one stands at the path. A successful swap does
    // not call `settled`, so the note about the parked name is still in force at this point.
    recovery.removeParked(parked, item.remotePath, item.existing, treeConcurrency());
    return true;
}

// Errors are logged and not thrown, so that settleStaged can go on with the next item. It also
// handles an item whose staged root was never created: the lookup finds nothing and only the note
// is dropped.
void SFTPUploader::discardStaged(const PlannedItem& item, const std::string& staged) const
{
    conn->tidyingUp([&] {
        try {
            if (auto made = conn->lstatIfExists(staged)) {
                RemoteTree::removeTree(*conn, staged, made, treeConcurrency(), SorvelLogger::shared());
            }
            // Reached only when nothing is left under the hidden name; a removal that throws skips
            // this, and the note goes on naming the leftover.
            recovery.goneHidden(staged);
            token.note("replacement withdrawn, existing item kept", LogLevel::info, {{"path", item.remotePath}});
        } catch (...) {
            token.note("temporary item not removed", LogLevel::warning,
                       {{"path", item.remotePath},
                        {"staged", staged},
                        {"error", errorText(std::current_exception())}});
        }
    });
}

// A folder that already stands at the path counts as success, even if this call did not make it.
// That makes a repeated mkdir harmless when the first one succeeded but its answer was lost.
void SFTPUploader::makeDirectory(const std::string& path, std::uint32_t permissions,
                                 const SFTPConnection::Unsettled& unsettled) const
{
    auto reply = conn->create(SFTPRequest::mkdir(path, modeOnly(permissions)),
                              SFTPConnection::Creation::folder, path, unsettled);
    if (isOK(reply)) {
        return;
    }
    try {
        // lstat does not follow links, so a link that points to a folder is not accepted as one.
        if (conn->lstat(path).isDirectory()) {
            return;
        }
    } catch (...) {
        // A failed lookup is dropped in favour of mkdir's own refusal, which says more; only a
        // cancellation must get through.
        if (isCancellation(std::current_exception())) {
            throw;
        }
    }
    throw SFTPConnection::error(reply, path);
}

void SFTPUploader::renameIntoPlace(const std::string& from, const std::string& to) const
{
    conn->rename(from, to, true, posixRename, &token);
}

// Finds out whether a refused create met an existing item. A file or link at `to` is returned for
// the caller to replace, and a folder is a conflict that throws. When nothing stands there the
// refusal had another reason, and the server's own error is thrown.
SFTPAttributes SFTPUploader::inTheWay(const SFTPResponse& refusal, const std::string& to) const
{
    if (!refusal.as<SFTPResponse::Status>()) {
        throw SFTPConnection::error(refusal, to);
    }
    auto existing = conn->lstatIfExists(to);
    if (!existing) {
        throw SFTPConnection::error(refusal, to);
    }
    if (existing->isDirectory()) {
        throwOtherKind(to);
    }
    return *existing;
}

// Tries the final name first and takes the longer way, a hidden link renamed over the old item,
// only when something stands there. The progress counts the link once, on whichever way succeeds.
void SFTPUploader::uploadSymlink(const LocalEntry& entry, const std::string& to) const
{
    const auto target = entry.linkTarget.value_or("");
    auto reply =
        conn->create(SFTPRequest::symlink(target, to), SFTPConnection::Creation::link, to, mayStand(to));
    if (isOK(reply)) {
        progress.addItem();
        return;
    }
    inTheWay(reply, to);
    // Made beside what stands there and renamed over it, so the old item stays until the new one exists.
    const auto beside = SFTPConnection::hiddenSibling(to, platform::ServerWorkingKind::upload);
    auto second =
        createBeside(SFTPRequest::symlink(target, beside), SFTPConnection::Creation::link, beside, to);
    // A refused request made nothing under the hidden name, so its note is dropped before the
    // error is thrown.
    if (!isOK(second)) {
        recovery.goneHidden(beside);
        throw SFTPConnection::error(second, to);
    }
    try {
        renameIntoPlace(beside, to);
        recovery.goneHidden(beside);
    } catch (...) {
        auto error = std::current_exception();
        // The hidden link is removed even if the task was cancelled. If that fails the note stays,
        // and the rename's error is still the one thrown.
        conn->tidyingUp([&] {
            try {
                conn->ok(SFTPRequest::remove(beside));
                recovery.goneHidden(beside);
            } catch (...) {
            }
        });
        // A cancellation keeps its own type; wrapped in a StagedError it would look like a failed
        // replacement.
        if (isCancellation(error)) {
            std::rethrow_exception(error);
        }
        throw StagedError(Stage::replaceExisting, error);
    }
    progress.addItem();
}

// Opens first and checks the descriptor afterwards, so the file that was checked is the one that
// is read, whatever happens to the path in between. O_NOFOLLOW makes the open fail if a link has
// taken the file's name.
platform::UniqueFd SFTPUploader::openSource(const LocalEntry& entry, bool sameSize)
{
    // O_NONBLOCK: a FIFO put in the file's place must not block the open; a regular file ignores it.
    platform::UniqueFd fd(::open(entry.localPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd) {
        throw LocalFileError(errno, entry.localPath);
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        throw LocalFileError(errno, entry.localPath);
    }
    if (!S_ISREG(info.st_mode)) {
        throwChanged(entry, "is no longer a regular file");
    }
    // Device and inode together identify the file. One that an editor saved by renaming a new copy
    // over it has the same path but another inode, and is not sent under the old scan's size and
    // times.
    if (static_cast<std::uint64_t>(info.st_dev) != entry.device ||
        static_cast<std::uint64_t>(info.st_ino) != entry.inode) {
        throwChanged(entry, "was replaced by another file after it was scanned");
    }
    if (sameSize && static_cast<std::int64_t>(info.st_size) != entry.size) {
        throwSizeChanged(entry, static_cast<std::int64_t>(info.st_size));
    }
    return fd;
}

void SFTPUploader::sizeChanged(const LocalEntry& entry, std::int64_t now)
{
    throwSizeChanged(entry, now);
}

// Returns fewer bytes than asked for when the file ends first: 32768 bytes requested at offset
// 65536 of a 70000-byte file give 4464. It is up to the caller to decide whether that is an error;
// nextChunk treats it as a changed source.
Bytes SFTPUploader::readChunk(int fd, std::int64_t offset, std::int64_t count, const std::string& path)
{
    Bytes buffer(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)));
    const ssize_t total = platform::readFullyAt(fd, buffer, offset);
    if (total < 0) {
        throw LocalFileError(errno, path);
    }
    buffer.resize(static_cast<std::size_t>(total));
    return buffer;
}

// Tries three ways in turn: a new file at `to`, a hidden sibling that is later renamed over what
// stands there, and, if the folder refuses a new name, the existing regular file itself. The flags
// in the result tell uploadFile whether a rename is due and abandon what it may remove.
SFTPUploader::RemoteFile SFTPUploader::openRemote(const LocalEntry& entry, const std::string& to) const
{
    // Exclusive makes the server refuse a name that exists, so an existing item is found by the
    // refusal and not opened for writing.
    const auto exclusive = SFTPOpenFlags::write | SFTPOpenFlags::create | SFTPOpenFlags::exclusive;
    auto reply = conn->create(SFTPRequest::open(to, exclusive, modeOnly(entry.permissions)),
                              SFTPConnection::Creation::file, to, mayStand(to));
    if (const auto* opened = reply.as<SFTPResponse::Handle>()) {
        // Written at its final name: until it is whole, a failure that cannot remove it leaves it short
        // there, and says so.
        auto sent = recovery.madeUnfinished(to, entry.localPath, entry.size);
        return {opened->handle, to, false, true, std::move(sent)};
    }
    const auto existing = inTheWay(reply, to);
    // Written beside the file or link it replaces, with the old file's mode while it is incomplete.
    const auto beside = SFTPConnection::hiddenSibling(to, platform::ServerWorkingKind::upload);
    // Only the permission bits are taken over: an old file with mode 0100600 gives 0600, so a
    // private file's new content is not readable by others while it is being written. A link has
    // no useful mode of its own, so the source's is used.
    const auto mode = existing.isRegularFile() && existing.permissions ? (*existing.permissions & 07777)
                                                                       : entry.permissions;
    auto second = createBeside(SFTPRequest::open(beside, exclusive, modeOnly(mode)),
                               SFTPConnection::Creation::file, beside, to);
    if (const auto* opened = second.as<SFTPResponse::Handle>()) {
        return {opened->handle, beside, true, true, nullptr};
    }
    recovery.goneHidden(beside);
    auto code = second.statusCode();
    // Limited to regular files, because opening a link by its path would write to the file it
    // points to.
    if (code && *code == SFTPStatusCode::permissionDenied && existing.isRegularFile()) {
        // A folder that takes no new name: the file is written over where it stands.
        token.note("writing over an existing file in place", LogLevel::info, {{"path", to}});
        auto handle = conn->open(to, SFTPOpenFlags::write | SFTPOpenFlags::create | SFTPOpenFlags::truncate);
        return {handle, to, false, false, nullptr};
    }
    throw SFTPConnection::error(second, to);
}

// The path is copied into the callback, so it does not depend on the caller's string; the uploader
// itself is held by pointer and has to outlive it.
SFTPConnection::Unsettled SFTPUploader::mayStand(const std::string& path) const
{
    return
        [this, path](std::chrono::steady_clock::duration unanswered) { recovery.mayStand(path, unanswered); };
}

// Creates something under a hidden name and keeps the note about that name truthful. A refusal
// comes back as a reply, and the caller then drops the note; only a thrown error is dealt with
// here.
SFTPResponse SFTPUploader::createBeside(SFTPRequest request, SFTPConnection::Creation made,
                                        const std::string& beside, const std::string& forItem) const
{
    // Noted before it is sent: a session that fails meanwhile leaves the note naming it.
    recovery.madeHidden(beside, forItem);
    bool unsettled = false;
    try {
        return conn->create(std::move(request), made, beside, [&](auto) { unsettled = true; });
    } catch (...) {
        // If create reported the request as unsettled, the name may exist on the server and the
        // note has to stay.
        if (!unsettled) {
            recovery.goneHidden(beside);
        }
        throw;
    }
}

// One attempt at one file while its bytes go out: what the attempt opened and sent, so that a failure
// undoes exactly that.
struct SFTPUploader::FileAttempt {
    FileAttempt(const LocalEntry& entry, const std::string& to, platform::UniqueFd fd, RemoteFile file)
        : entry(entry), to(to), fd(std::move(fd)), file(std::move(file))
    {
    }

    // This and `to` refer to the caller's objects, so an attempt must not outlive the uploadFile
    // call that made it.
    const LocalEntry& entry;
    const std::string& to;
    platform::UniqueFd fd;
    RemoteFile file;
    // Set when the close goes out, not when it is answered, so that abandon does not send a second
    // one for the same handle.
    bool handleClosed = false;
    // Where the next chunk is read and written. The pipelined way moves it once a write is sent,
    // the sequential way only once it is acknowledged.
    std::int64_t offset = 0;
    // The pipelined writes, kept so that their replies can be collected and abandon can wait for
    // them.
    std::vector<std::shared_ptr<SFTPPending>> writes;
    // Filled by the write callbacks and read by the sending loop; each callback holds its own
    // share of it.
    std::shared_ptr<FailureFlag> failure = std::make_shared<FailureFlag>();
    // A refused fsetstat, reported after the file is whole when the transfer goes on after errors.
    std::optional<SFTPError> keptAttributeError;

    // The next `length` bytes at `offset`; a file that ends before them changed under the upload.
    Bytes nextChunk(std::int64_t length) const
    {
        auto bytes = readChunk(fd.get(), offset, length, entry.localPath);
        if (static_cast<std::int64_t>(bytes.size()) < length) {
            throwSizeChanged(entry, offset + static_cast<std::int64_t>(bytes.size()));
        }
        return bytes;
    }
    // What the write of `bytes` at the offset may add to the record of what was sent; none without one.
    std::shared_ptr<const SentBytes::Taken> take(const Bytes& bytes) const
    {
        return file.sent ? std::make_shared<const SentBytes::Taken>(SentBytes::take(offset, bytes)) : nullptr;
    }
    // The source's size is still the scan's once every byte was read.
    void checkFinalSize() const
    {
        // A file that shrank shows up as a short chunk, but one that grew would go unnoticed
        // without this, since nothing past the scanned size is read.
        if (auto now = currentSize(fd.get(), entry); now != entry.size) {
            throwSizeChanged(entry, now);
        }
    }
};

// Decides what a refused fsetstat means for the file. If the transfer goes on after errors, the
// refusal is kept for uploadFile to report and the content still counts. Otherwise, or if the
// reply is not a status at all, the attempt fails.
void SFTPUploader::applyAttributeRule(FileAttempt& attempt, const SFTPResponse& reply,
                                      const std::optional<std::string>& errorPath) const
{
    if (isOK(reply)) {
        return;
    }
    if (recovery.continuesOnError() && reply.as<SFTPResponse::Status>()) {
        attempt.keptAttributeError = SFTPConnection::error(reply, attempt.to);
        return;
    }
    throw SFTPConnection::error(reply, errorPath);
}

// Sends all chunks without waiting for answers, puts fsetstat and close right behind them, and
// only then collects the replies. A refusal that arrives early stops the loop through `failure`; a
// later one is found while collecting.
void SFTPUploader::sendPipelined(FileAttempt& attempt, AsyncLimiter& dataLimiter, FileByteCounter& counter) const
{
    const auto& entry = attempt.entry;
    // At least 1, because a chunk of 0 bytes would never move the offset and the loop would not
    // end.
    const auto chunk = std::max<std::int64_t>(1, chunkSize);
    while (attempt.offset < entry.size) {
        checkCancellation();
        recovery.gate();
        if (auto error = attempt.failure->error()) {
            std::rethrow_exception(error);
        }
        // The last chunk is cut to what is left: 70000 bytes in chunks of 32768 go out as 32768,
        // 32768 and 4464.
        const auto length = std::min(entry.size - attempt.offset, chunk);
        // Acquired before the read, so the limit also bounds the chunks held in memory. Each
        // acquire needs exactly one release: the callback does it once the write was started, the
        // catch block when reading or starting threw.
        dataLimiter.acquire();
        // The callback refers to the limiter, the counter and the progress without owning them,
        // which is why no write may still be open when uploadFile returns or throws.
        std::shared_ptr<SFTPPending> pending;
        try {
            auto bytes = attempt.nextChunk(length);
            // Has to come before the request, which moves the bytes away.
            auto taken = attempt.take(bytes);
            // Bytes count once the server has them; a refusal is found by the next pass.
            pending = conn->start(
                SFTPRequest::write(attempt.file.handle, static_cast<std::uint64_t>(attempt.offset),
                                   std::move(bytes)),
                [&dataLimiter, &counter, failure = attempt.failure, reporter = &progress, length,
                 to = attempt.to, sent = attempt.file.sent, taken](const SFTPOutcome& result) {
                    // Released whatever the outcome, or failed writes would use up the limit and
                    // the other files would wait for good.
                    dataLimiter.release();
                    if (!result.succeeded()) {
                        failure->record(result.error());
                    } else if (isOK(*result.response())) {
                        if (sent) {
                            sent->acknowledged(*taken);
                        }
                        if (auto delta = counter.add(length); delta > 0) {
                            reporter->addBytes(delta);
                        }
                    } else {
                        failure->record(std::make_exception_ptr(SFTPConnection::error(*result.response(), to)));
                    }
                });
        } catch (...) {
            dataLimiter.release();
            throw;
        }
        attempt.writes.push_back(std::move(pending));
        attempt.offset += length;
    }
    // Checked before fsetstat and close are sent, so a file that changed is not given its final
    // times.
    attempt.checkFinalSize();
    auto attributes = conn->start(SFTPRequest::fsetstat(attempt.file.handle, finalAttributes(entry)));
    auto closing = conn->start(SFTPRequest::close(attempt.file.handle));
    attempt.handleClosed = true;
    // Write replies are looked at first, so that a refused chunk is the error reported, not a
    // later complaint about attributes or the close.
    for (auto& write : attempt.writes) {
        auto reply = write->takeValue();
        if (!isOK(reply)) {
            throw SFTPConnection::error(reply, attempt.to);
        }
    }
    if (auto error = attempt.failure->error()) {
        std::rethrow_exception(error);
    }
    applyAttributeRule(attempt, attributes->takeValue(), attempt.to);
    auto closed = closing->takeValue();
    if (!isOK(closed)) {
        throw SFTPConnection::error(closed, attempt.to);
    }
}

// Waits for each answer before the next chunk, so it needs neither the limiter nor the list of
// writes, and a refusal is thrown at the chunk it belongs to.
void SFTPUploader::sendSequentially(FileAttempt& attempt, FileByteCounter& counter) const
{
    const auto& entry = attempt.entry;
    const auto chunk = std::max<std::int64_t>(1, chunkSize);
    while (attempt.offset < entry.size) {
        checkCancellation();
        recovery.gate();
        const auto length = std::min(entry.size - attempt.offset, chunk);
        auto bytes = attempt.nextChunk(length);
        const auto taken = attempt.take(bytes);
        auto reply = conn->send(SFTPRequest::write(
            attempt.file.handle, static_cast<std::uint64_t>(attempt.offset), std::move(bytes)));
        if (!isOK(reply)) {
            throw SFTPConnection::error(reply, std::nullopt);
        }
        if (attempt.file.sent) {
            attempt.file.sent->acknowledged(*taken);
        }
        if (auto delta = counter.add(length); delta > 0) {
            progress.addBytes(delta);
        }
        attempt.offset += length;
    }
    attempt.checkFinalSize();
    applyAttributeRule(attempt, conn->send(SFTPRequest::fsetstat(attempt.file.handle, finalAttributes(entry))),
                       std::nullopt);
    // Set before the call, so that a close that throws is not sent again by abandon.
    attempt.handleClosed = true;
    conn->close(attempt.file.handle, attempt.to);
}

// Undoes a failed attempt in a fixed order: the handle is closed, the outstanding writes are
// waited for, and the file this attempt created is removed. A note is dropped only when the server
// confirmed the removal; otherwise it goes on naming what was left behind.
void SFTPUploader::abandon(FileAttempt& attempt) const
{
    if (!attempt.handleClosed) {
        conn->tidyUp(SFTPRequest::close(attempt.file.handle));
    }
    // Every write's callback has run before the data window it releases can go away; a server that
    // stops answering fails the session, which ends them all.
    for (auto& write : attempt.writes) {
        conn->tidyUp(write);
    }
    if (attempt.file.created) {
        auto removed = conn->tidyUp(SFTPRequest::remove(attempt.file.writePath));
        if (removed && isOK(*removed)) {
            if (attempt.file.beside) {
                recovery.goneHidden(attempt.file.writePath);
            } else {
                recovery.goneUnfinished(attempt.file.writePath);
            }
        }
    }
}

// Runs one attempt from opening the source to the final rename. Any failure after the remote file
// was opened goes through abandon before it is thrown again, so a further attempt can begin from
// the start.
void SFTPUploader::uploadFile(const LocalEntry& entry, const std::string& to, AsyncLimiter& dataLimiter,
                              FileByteCounter& counter) const
{
    checkCancellation();
    counter.startAttempt();
    progress.setCurrentFile(entry.displayPath);
    // The source is opened and checked before anything is created on the server, so a missing or
    // changed source leaves nothing to clean up there.
    auto fd = openSource(entry);
    FileAttempt attempt(entry, to, std::move(fd), openRemote(entry, to));
    try {
        if (pipelined) {
            sendPipelined(attempt, dataLimiter, counter);
        } else {
            sendSequentially(attempt, counter);
        }
        // Every byte has been written and the handle closed by now, so refused attributes are
        // reported as a minor issue and the file still counts as uploaded.
        if (attempt.keptAttributeError) {
            recovery.reportMinor(std::make_exception_ptr(*attempt.keptAttributeError), Stage::setAttributes,
                                 entry.localPath, to);
        }
        // Until this rename the old item stands untouched under its name. If the rename fails,
        // abandon removes the hidden file.
        if (attempt.file.beside) {
            renameIntoPlace(attempt.file.writePath, to);
            recovery.goneHidden(attempt.file.writePath);
        }
        recovery.goneUnfinished(to);
    } catch (...) {
        auto error = std::current_exception();
        abandon(attempt);
        if (!isCancellation(error)) {
            token.note("file upload failed", LogLevel::error, {{"path", to}, {"error", errorText(error)}});
        }
        std::rethrow_exception(error);
    }
    conn->logger().log(LogLevel::debug, LogCategory::transfer, "file uploaded", std::nullopt, std::nullopt,
                       LogParams{{"path", to}, {"bytes", std::to_string(attempt.offset)}});
    // Counted only after the rename, so a file that failed at the last step is not shown as done.
    progress.addItem();
}

} // namespace sorvel::sftp
