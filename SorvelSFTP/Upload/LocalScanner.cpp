/*
 * Walks the local sources of an upload and builds one flat list of entries per source. `scan`
 * handles the sources themselves and `Walk::folder` recurses below them. Both pass each file
 * system step through `Probe`, which lets a failure end the scan or hands it to the shared
 * `TransferRecovery`, after which the item is dropped. An item is examined with lstat, made into
 * an entry, tested for read access and appended; a folder is listed only after that. Special files
 * found inside folders are noted in `skipped`, but one named as a source counts as a failure.
 */
#include "SorvelSFTP/Upload/LocalScanner.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Model/Coding/Hasher.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelPlatform/Copy/UniqueFd.h"
#include "SorvelPlatform/Dirent/DirectoryReader.h"
#include "SorvelSFTP/Errors/TransferErrors.h"
#include "SorvelSFTP/Transfer/TransferRecovery.h"
#include "SorvelSFTP/Tree/RemoteTree.h"

namespace sorvel::sftp {

namespace {

using Stage = TransferIssue::Stage;

// Decides for every step of the scan whether its failure is reported and the item left out, or ends
// the scan.
struct Probe {
    // Not owned. Null means there is no recovery, so failures leave the scan as exceptions.
    TransferRecovery* recovery = nullptr;

    bool absorbs() const { return recovery && recovery->continuesOnError(); }

    // Returns whether the caller may go on with the item. On false it must leave the item out,
    // because the variables the step was to fill may not hold a result.
    template <typename Step>
    bool run(Stage stage, const std::string& source, const std::optional<std::string>& destination,
             Step&& step) const
    {
        if (!absorbs()) {
            step();
            return true;
        }
        TransferRecovery::Attempt how;
        how.stage = stage;
        how.source = source;
        how.destination = destination;
        return recovery->attempt(how, [&] { step(); });
    }

    // Only where failures are absorbed: without that the item fails when it is read.
    bool readable(const LocalEntry& entry, const std::optional<std::string>& remote) const
    {
        // access follows links, so it would test the target; a link needs only its text, which
        // `makeEntry` has already read.
        if (!absorbs() || entry.kind == LocalEntry::Kind::symlink) {
            return true;
        }
        const bool file = entry.kind == LocalEntry::Kind::file;
        return run(file ? Stage::readSource : Stage::scanSource, entry.localPath, remote, [&] {
            // Listing a folder takes read permission, and reaching the items in it takes search
            // permission (X_OK) as well. A file needs only read.
            if (::access(entry.localPath.c_str(), file ? R_OK : (R_OK | X_OK)) != 0) {
                throw LocalFileError(errno, entry.localPath);
            }
        });
    }
};

// lstat describes a link itself; stat would report its target and the walk would then follow
// links.
struct stat lstatEntry(const std::string& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        throw LocalFileError(errno, path);
    }
    return info;
}

std::string readLinkText(const std::string& path)
{
    // readlink cuts a long text silently and adds no terminator, so a result that fills the buffer
    // may be incomplete. A 300-byte target fills 256, is read again with 512 and trimmed to 300.
    std::string buffer(256, '\0');
    for (;;) {
        auto n = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0) {
            throw LocalFileError(errno, path);
        }
        if (static_cast<std::size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(n));
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// None for a special file.
std::optional<LocalEntry> makeEntry(const struct stat& info, const std::string& path, std::string display,
                                    std::string sub, std::int64_t depth)
{
    LocalEntry entry;
    switch (info.st_mode & S_IFMT) {
    case S_IFREG:
        entry.kind = LocalEntry::Kind::file;
        entry.size = static_cast<std::int64_t>(info.st_size);
        break;
    case S_IFDIR:
        entry.kind = LocalEntry::Kind::directory;
        break;
    case S_IFLNK:
        entry.kind = LocalEntry::Kind::symlink;
        // This can throw, which is why callers run `makeEntry` as a probed step.
        entry.linkTarget = readLinkText(path);
        break;
    default:
        return std::nullopt;
    }
    entry.localPath = path;
    entry.displayPath = std::move(display);
    entry.subPath = std::move(sub);
    entry.depth = depth;
    // Keeps the set-user-ID, set-group-ID and sticky bits besides the nine rwx bits; the file type
    // is dropped, as `kind` holds it.
    entry.permissions = static_cast<std::uint32_t>(info.st_mode & 07777);
    entry.mtimeSeconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
    entry.mtimeNanoseconds = static_cast<std::int64_t>(info.st_mtim.tv_nsec);
    entry.atimeSeconds = static_cast<std::int64_t>(info.st_atim.tv_sec);
    entry.uid = info.st_uid;
    entry.gid = info.st_gid;
    entry.device = static_cast<std::uint64_t>(info.st_dev);
    entry.inode = static_cast<std::uint64_t>(info.st_ino);
    return entry;
}

// Every name in the folder, sorted by the code points of their canonical composition, as the remote
// walk orders its entries. The folder is read whole and closed before anything below it is opened.
std::vector<std::string> sortedNames(const std::string& folder)
{
    // The path may have changed since its lstat: O_DIRECTORY and O_NOFOLLOW make the open fail if
    // its last component is now a file or a link.
    platform::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        throw LocalFileError(errno, folder);
    }
    std::vector<platform::DirectoryEntry> listed;
    // The reader returns its error code, so that value is thrown and not errno.
    if (int code = platform::DirectoryReader::readAll(fd.get(), listed); code != 0) {
        throw LocalFileError(code, folder);
    }
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(listed.size());
    for (auto& entry : listed) {
        // The key is computed once per name, not per comparison. The name is moved only inside
        // emplace_back, after the key exists.
        keyed.emplace_back(RemoteTree::sortKey(entry.name), std::move(entry.name));
    }
    // Names with equal keys, such as composed and decomposed spellings of one text, are ordered by
    // their bytes, so the result does not depend on the listing order.
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::string> names;
    names.reserve(keyed.size());
    for (auto& [key, name] : keyed) {
        names.push_back(std::move(name));
    }
    return names;
}

// Without a destination, every item below has no remote path either.
std::optional<std::string> joinRemote(const std::optional<std::string>& folder, const std::string& name)
{
    if (!folder) {
        return std::nullopt;
    }
    return LocalScanner::joinPath(*folder, name);
}

// Holds references only: `entries` belongs to one source, while `skipped` is shared by the whole
// scan.
struct Walk {
    const Probe& probe;
    std::vector<LocalEntry>& entries;
    std::vector<std::string>& skipped;

    // False only when the folder's own listing failed and the failure was absorbed.
    bool folder(const std::string& path, const std::string& display, const std::string& sub,
                std::int64_t depth, const std::optional<std::string>& remote)
    {
        // Outside the probe, so a cancellation is not absorbed as the failure of one item.
        checkCancellation();
        std::vector<std::string> names;
        if (!probe.run(Stage::scanSource, path, remote, [&] { names = sortedNames(path); })) {
            return false;
        }
        for (const auto& name : names) {
            const auto childPath = LocalScanner::joinPath(path, name);
            const auto childRemote = joinRemote(remote, name);
            // The test avoids a leading "/" on the first level. For the source /srv/docs, the file
            // sub/a.txt gets the subPath "sub/a.txt", the displayPath "docs/sub/a.txt" and depth
            // 2.
            const auto childSub = sub.empty() ? name : sub + "/" + name;
            struct stat info {};
            if (!probe.run(Stage::scanSource, childPath, childRemote,
                           [&] { info = lstatEntry(childPath); })) {
                continue;
            }
            std::optional<LocalEntry> entry;
            if (!probe.run(Stage::scanSource, childPath, childRemote, [&] {
                    entry = makeEntry(info, childPath, display + "/" + name, childSub, depth);
                })) {
                continue;
            }
            // The step succeeded but made no entry: a special file, which is noted and not treated
            // as an error.
            if (!entry) {
                skipped.push_back(childPath);
                continue;
            }
            if (!probe.readable(*entry, childRemote)) {
                continue;
            }
            // Both values are taken before the entry is moved away. They are copies because pushes
            // deeper down can reallocate the vector and invalidate references into it.
            const bool isFolder = entry->kind == LocalEntry::Kind::directory;
            const auto childDisplay = entry->displayPath;
            // Appended before the descent, so a folder always precedes its contents.
            entries.push_back(std::move(*entry));
            if (isFolder && !folder(childPath, childDisplay, childSub, depth + 1, childRemote)) {
                // A folder that cannot be listed appended nothing below itself: it goes whole.
                entries.pop_back();
            }
        }
        // Also true when some children were dropped; the folder itself stays in the list.
        return true;
    }
};

} // namespace

bool LocalEntry::operator==(const LocalEntry& other) const
{
    return kind == other.kind && localPath == other.localPath && displayPath == other.displayPath &&
           subPath == other.subPath && depth == other.depth && size == other.size &&
           permissions == other.permissions && mtimeSeconds == other.mtimeSeconds &&
           mtimeNanoseconds == other.mtimeNanoseconds && atimeSeconds == other.atimeSeconds &&
           uid == other.uid && gid == other.gid && linkTarget == other.linkTarget;
}

std::string_view rawValue(LocalEntry::Kind kind)
{
    switch (kind) {
    case LocalEntry::Kind::file:
        return "file";
    case LocalEntry::Kind::directory:
        return "directory";
    case LocalEntry::Kind::symlink:
        return "symlink";
    }
    // Reached only for a value outside the enum.
    return "file";
}

std::optional<LocalEntry::Kind> localEntryKindFromRaw(std::string_view raw)
{
    // Compares with the output of `rawValue`, so both directions agree; the match is exact and any
    // other text gives nothing.
    for (auto kind : {LocalEntry::Kind::file, LocalEntry::Kind::directory, LocalEntry::Kind::symlink}) {
        if (rawValue(kind) == raw) {
            return kind;
        }
    }
    return std::nullopt;
}

std::int64_t ScannedItem::bytes() const
{
    std::int64_t total = 0;
    for (const auto& entry : entries) {
        if (entry.kind == LocalEntry::Kind::file) {
            total += entry.size;
        }
    }
    return total;
}

std::int64_t LocalScan::totalBytes() const
{
    std::int64_t total = 0;
    for (const auto& item : items) {
        total += item.bytes();
    }
    return total;
}

std::int64_t LocalScan::totalEntries() const
{
    std::int64_t total = 0;
    for (const auto& item : items) {
        // Counts folders, links and the sources themselves, while `totalBytes` adds up files only.
        total += static_cast<std::int64_t>(item.entries.size());
    }
    return total;
}

namespace LocalScanner {

std::string joinPath(const std::string& folder, const std::string& name)
{
    // "/" and "etc" give "/etc", not "//etc". An empty folder gives "/etc" too.
    if (!folder.empty() && folder.back() == '/') {
        return folder + name;
    }
    return folder + "/" + name;
}

LocalScan scan(const std::vector<TransferItem>& items, const std::optional<std::string>& destination,
               TransferRecovery* recovery)
{
    LocalScan result;
    const Probe probe{recovery};
    for (const auto& item : items) {
        checkCancellation();
        const auto& source = item.sourcePath;
        const auto display = RemotePath::lastComponent(source);
        const auto remote = joinRemote(destination, item.destinationName);
        struct stat info {};
        if (!probe.run(Stage::scanSource, source, remote, [&] { info = lstatEntry(source); })) {
            continue;
        }
        std::optional<LocalEntry> entry;
        if (!probe.run(Stage::scanSource, source, remote, [&] {
                entry = makeEntry(info, source, display, "", 0);
                // Thrown inside the step so that it takes the same route as other failures. It
                // also ensures that `entry` is set once the step has succeeded.
                if (!entry) {
                    throw LocalFileError(ENOTSUP, source, SorvelError::unsupported("special file " + source));
                }
            })) {
            continue;
        }
        if (!probe.readable(*entry, remote)) {
            continue;
        }
        ScannedItem scanned{item, {std::move(*entry)}};
        // The front entry is the source itself; a link to a folder has the kind symlink and is not
        // descended into.
        if (scanned.entries.front().kind == LocalEntry::Kind::directory) {
            Walk walk{probe, scanned.entries, result.skipped};
            // If the source's own listing fails, `scanned` is discarded here with the source's
            // entry, so no partial item reaches the result.
            if (!walk.folder(source, display, "", 1, remote)) {
                continue;
            }
        }
        result.items.push_back(std::move(scanned));
    }
    return result;
}

} // namespace LocalScanner

} // namespace sorvel::sftp

std::size_t
std::hash<sorvel::sftp::LocalEntry>::operator()(const sorvel::sftp::LocalEntry& entry) const noexcept
{
    // Covers the same fields as equality. Adding `device` or `inode` here would give equal entries
    // different hashes.
    return sorvel::Hasher()
        .add(std::string(sorvel::sftp::rawValue(entry.kind)))
        .add(entry.localPath)
        .add(entry.displayPath)
        .add(entry.subPath)
        .add(entry.depth)
        .add(entry.size)
        .add(entry.permissions)
        .add(entry.mtimeSeconds)
        .add(entry.mtimeNanoseconds)
        .add(entry.atimeSeconds)
        .add(entry.uid)
        .add(entry.gid)
        .add(entry.linkTarget)
        .value();
}
