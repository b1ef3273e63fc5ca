#include "SorvelSFTP/Transfer/SFTPDownloader.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <deque>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Errors/IsCancellation.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelCore/Local/Removal/RemovalWalk.h"
#include "SorvelLog/Logger/ActionToken.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelLog/Logger/SorvelLogger.h"
#include "SorvelPlatform/Proc/ProcessUmask.h"
#include "SorvelPlatform/Write/LocalWrite.h"
#include "SorvelSFTP/Concurrency/ConcurrentIteration.h"
#include "SorvelSFTP/Errors/SFTPError.h"
#include "SorvelSFTP/Transfer/ProgressReporter.h"
#include "SorvelSFTP/Transfer/TransferRecovery.h"

namespace sorvel::sftp {

namespace {

using Stage = TransferIssue::Stage;

constexpr std::uint32_t typeMask = 0xF000;
constexpr std::uint32_t folderType = 0x4000;
constexpr std::uint32_t linkType = 0xA000;
constexpr std::uint32_t fileType = 0x8000;
// Files below an item's root downloaded at once, and how many wait with their folder open.
constexpr std::int64_t filesInFlight = 8;
constexpr std::size_t filesPerBatch = 64;

enum class EntryKind { folder, link, file, special };

EntryKind kindOf(const SFTPAttributes& attrs)
{
    if (!attrs.permissions) {
        return EntryKind::special;
    }
    switch (*attrs.permissions & typeMask) {
    case folderType:
        return EntryKind::folder;
    case linkType:
        return EntryKind::link;
    case fileType:
        return EntryKind::file;
    default:
        return EntryKind::special;
    }
}

std::int64_t fileBytes(const RemoteEntry& entry)
{
    const auto& attrs = entry.attrs;
    if (attrs.permissions && (*attrs.permissions & typeMask) == fileType && attrs.size) {
        return static_cast<std::int64_t>(std::min<std::uint64_t>(*attrs.size, INT64_MAX));
    }
    return 0;
}

timespec secondsSpec(std::uint32_t seconds)
{
    timespec spec{};
    spec.tv_sec = static_cast<time_t>(seconds);
    return spec;
}

// Access time falls back to the modification time; nothing is set without a modification time.
void applyTimes(int fd, const SFTPAttributes& attrs)
{
    if (!attrs.modificationTime) {
        return;
    }
    timespec times[2] = {secondsSpec(attrs.accessTime.value_or(*attrs.modificationTime)),
                         secondsSpec(*attrs.modificationTime)};
    ::futimens(fd, times);
}

std::optional<FileKind> kindAt(int folder, const std::string& name)
{
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::nullopt;
    }
    if (S_ISDIR(st.st_mode)) {
        return FileKind::directory;
    }
    if (S_ISLNK(st.st_mode)) {
        return FileKind::symlink;
    }
    return S_ISREG(st.st_mode) ? FileKind::regular : FileKind::other;
}

// The conflict of a merge or replacement that would remove a folder for a file or link.
[[noreturn]] void throwOtherKind(const std::string& path)
{
    throw StagedError(Stage::replaceExisting, std::make_exception_ptr(SFTPDownloader::localError(path, EEXIST)));
}

} // namespace

// Where one entry is written: its folder's descriptor, its name there and its full path.
struct SFTPDownloader::Target {
    int folder = -1;
    std::string name;
    std::string path;
    // The plan lets a file or link replace what stands at the name (never a folder).
    bool mayReplace = false;

    std::string partialPath(const std::string& partial) const
    {
        return path.substr(0, path.size() - name.size()) + partial;
    }
};

// The descriptors of the folders of the download, each opened relative to its parent without following
// a link, a bounded number kept open. Relative paths start at the download's local folder.
class SFTPDownloader::Folders {
public:
    explicit Folders(std::string basePath) : basePath_(std::move(basePath))
    {
        base_ = ::open(basePath_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (base_ < 0) {
            throw SFTPDownloader::localError(basePath_, errno);
        }
    }
    ~Folders()
    {
        forgetAll();
        ::close(base_);
    }
    Folders(const Folders&) = delete;
    Folders& operator=(const Folders&) = delete;

    int base() const { return base_; }
    std::string pathOf(const std::string& rel) const { return rel.empty() ? basePath_ : joinLocal(basePath_, rel); }

    // Valid until the next call.
    int at(const std::string& rel)
    {
        if (rel.empty()) {
            return base_;
        }
        if (auto found = open_.find(rel); found != open_.end()) {
            return found->second;
        }
        // Start from the deepest folder on the way that is still open.
        std::size_t from = 0;
        int fd = base_;
        for (auto slash = rel.rfind('/'); slash != std::string::npos && slash > 0; slash = rel.rfind('/', slash - 1)) {
            if (auto found = open_.find(rel.substr(0, slash)); found != open_.end()) {
                fd = found->second;
                from = slash + 1;
                break;
            }
        }
        while (from <= rel.size()) {
            auto end = std::min(rel.find('/', from), rel.size());
            auto name = rel.substr(from, end - from);
            auto prefix = rel.substr(0, end);
            platform::checkName(name);
            int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next < 0) {
                throw SFTPDownloader::localError(pathOf(prefix), errno);
            }
            remember(prefix, next);
            fd = next;
            from = end + 1;
        }
        return fd;
    }

    void forgetAll()
    {
        for (auto& [rel, fd] : open_) {
            ::close(fd);
        }
        open_.clear();
        order_.clear();
    }

private:
    static constexpr std::size_t keptOpen = 64;

    void remember(const std::string& rel, int fd)
    {
        open_[rel] = fd;
        order_.push_back(rel);
        while (order_.size() > keptOpen) {
            auto oldest = std::move(order_.front());
            order_.pop_front();
            if (auto found = open_.find(oldest); found != open_.end() && found->second != fd) {
                ::close(found->second);
                open_.erase(found);
            }
        }
    }

    std::string basePath_;
    int base_ = -1;
    std::map<std::string, int> open_;
    std::deque<std::string> order_;
};

std::int64_t SFTPDownloader::RemoteItem::bytes() const
{
    std::int64_t total = fileBytes(root);
    for (const auto& child : children) {
        total += fileBytes(child);
    }
    return total;
}

SubtreeIndex::Size SFTPDownloader::RemoteItem::subtree(const RemoteEntry& entry, SubtreeIndex& index) const
{
    auto size = index.lookup(item.sourcePath, entry.relPath, [this] {
        std::vector<std::pair<std::string, std::int64_t>> entries;
        entries.reserve(children.size() + 1);
        entries.emplace_back(root.relPath, fileBytes(root));
        for (const auto& child : children) {
            entries.emplace_back(child.relPath, fileBytes(child));
        }
        return entries;
    });
    return size.value_or(SubtreeIndex::Size{1, 0});
}

std::string SFTPDownloader::joinLocal(const std::string& folder, const std::string& name)
{
    if (!folder.empty() && folder.back() == '/') {
        return folder + name;
    }
    return folder + "/" + name;
}

std::optional<FileKind> SFTPDownloader::localKind(const std::string& path)
{
    return kindAt(AT_FDCWD, path);
}

LocalFileError SFTPDownloader::localError(const std::string& path, std::int32_t code)
{
    return LocalFileError(code, path);
}

bool SFTPDownloader::isInside(const std::string& path, const std::vector<std::string>& roots)
{
    for (const auto& root : roots) {
        if (root.empty() || root == path ||
            (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/')) {
            return true;
        }
    }
    return false;
}

std::vector<SFTPDownloader::RemoteItem> SFTPDownloader::scan(const std::vector<TransferItem>& items,
                                                             SFTPConnection& conn, const std::string& localDirectory,
                                                             TransferRecovery& recovery)
{
    std::vector<RemoteItem> result;
    for (const auto& item : items) {
        checkCancellation();
        auto localPath = joinLocal(localDirectory, item.destinationName);
        SFTPAttributes attrs;
        TransferRecovery::Attempt how;
        how.stage = Stage::scanSource;
        how.source = item.sourcePath;
        how.destination = localPath;
        if (!recovery.attempt(how, [&] { attrs = conn.lstat(item.sourcePath); })) {
            continue;
        }
        RemoteItem remote{item, {}, {}, localPath, item.destinationName, std::nullopt};
        remote.root.path = item.sourcePath;
        remote.root.name = RemotePath::lastComponent(item.sourcePath);
        remote.root.attrs = attrs;
        remote.root.depth = 0;
        if (!attrs.isDirectory()) {
            result.push_back(std::move(remote));
            continue;
        }
        Flag rootUnlisted;
        RemoteTree::ListingFailure onFailure;
        if (recovery.continuesOnError()) {
            onFailure = [&](const std::string& folder, const std::exception_ptr& error) {
                std::string rel = RemoteTree::relativePath(item.sourcePath, folder);
                auto localCounterpart = rel.empty() ? localPath : joinLocal(localPath, rel);
                if (isCancellation(error) || isTaskCancelled() || !recovery.continuesOnError()) {
                    std::rethrow_exception(error);
                }
                if (TransferRecovery::isConnectionLoss(error, recovery.conn())) {
                    recovery.reportConnectionLoss(error, folder, localCounterpart);
                    std::rethrow_exception(error);
                }
                std::exception_ptr underlying = error;
                Stage stage = Stage::scanSource;
                try {
                    std::rethrow_exception(error);
                } catch (const StagedError& staged) {
                    underlying = staged.underlying();
                    stage = staged.stage();
                } catch (...) {
                }
                bool download = recovery.direction() == TransferRecovery::Direction::download;
                auto issue = TransferIssue::from(underlying, stage, folder, localCounterpart, download, !download, 1);
                if (issue.domain == IssueDomain::posix && download) {
                    issue = issue.reclassifiedIfLocalDestinationVanished();
                }
                if (auto* probe = recovery.probe(); probe && RemoteProbe::isServerRefusal(issue)) {
                    for (const auto& [key, value] : probe->facts(issue)) {
                        issue.facts.emplace(key, value);
                    }
                }
                issue.isFatal = false;
                recovery.context()->report(issue);
                if (folder == item.sourcePath) {
                    rootUnlisted.set();
                }
            };
        }
        // Going on after errors, a name that cannot be a path is its own issue; the rest of its folder arrives.
        auto children = RemoteTree::walk(conn, item.sourcePath, 1, onFailure, {}, onFailure);
        if (rootUnlisted.isSet()) {
            continue;
        }
        remote.children = std::move(children);
        result.push_back(std::move(remote));
    }
    return result;
}

void SFTPDownloader::run(const std::string& localDirectory, const std::vector<RemoteItem>& items)
{
    if (items.empty()) {
        return;
    }
    Folders folders(localDirectory);
    for (const auto& item : items) {
        runItem(folders, item);
    }
}

void SFTPDownloader::runItem(Folders& folders, const RemoteItem& item)
{
    checkCancellation();
    recovery.gate();
    // A folder replaced or set aside must not be reached through a descriptor kept from before.
    folders.forgetAll();
    const auto remoteKind = kindOf(item.root.attrs);
    const bool merge = item.item.resolution == ConflictResolution::merge;
    bool merged = false;
    bool replacesRoot = false;
    std::optional<std::string> aside;

    TransferRecovery::Attempt removal;
    removal.stage = Stage::replaceExisting;
    removal.source = item.item.sourcePath;
    removal.destination = item.localPath;
    removal.affected = [&] { return static_cast<std::int64_t>(1 + item.children.size()); };
    removal.plannedBytes = [&] { return item.bytes(); };
    removal.counted = true;
    removal.gated = true;

    if (item.existing) {
        const bool existingFolder = *item.existing == FileKind::directory;
        const bool remoteFolder = remoteKind == EntryKind::folder;
        if (existingFolder && remoteFolder && merge) {
            merged = true;
        } else if (!existingFolder && (remoteKind == EntryKind::file || remoteKind == EntryKind::link)) {
            // Same kind: the new file or link takes the name in one rename once it is complete.
            replacesRoot = true;
        } else if (remoteKind == EntryKind::special) {
            // Nothing would be written: what stands there stays.
        } else if (merge) {
            recovery.attempt(removal, [&] { throwOtherKind(item.localPath); });
            return;
        } else {
            token.note("removing existing local item", LogLevel::info, {{"path", item.localPath}});
            bool setAside = recovery.attempt(removal, [&] {
                auto name = platform::workingName(platform::WorkingKind::replaced);
                const int folder = folders.base();
                if (int code = platform::renameNoReplaceAt(folder, item.localName, folder, name); code != 0) {
                    throw localError(item.localPath, code);
                }
                aside = name;
            });
            if (!setAside) {
                return;
            }
        }
    }
    bool rootDone = false;
    if (!aside) {
        processEntries(folders, item, merged, replacesRoot, rootDone);
        return;
    }
    const auto asidePath = folders.pathOf(*aside);
    // Only what this item made goes before the old item returns; a name taken by anyone else keeps the
    // old item aside, where the window finds it.
    auto putBack = [&]() noexcept {
        folders.forgetAll();
        if (rootDone) {
            core::RemovalWalk::removeQuietly(item.localPath);
        }
        if (platform::renameNoReplaceAt(folders.base(), *aside, folders.base(), item.localName) != 0) {
            token.note("could not put back the replaced item", LogLevel::warning,
                       {{"path", item.localPath}, {"setAside", asidePath}});
        }
    };
    try {
        processEntries(folders, item, false, false, rootDone);
    } catch (...) {
        withoutCancellation(putBack);
        throw;
    }
    if (!rootDone) {
        putBack();
        return;
    }
    if (auto failure = core::RemovalWalk::removeKeeping(asidePath)) {
        token.note("could not remove the replaced item", LogLevel::warning,
                   {{"path", failure->second}, {"errno", std::to_string(failure->first)}});
    }
}

// A file below an item's root, waiting with its folder open on a descriptor of its own.
struct SFTPDownloader::FileJob {
    const RemoteEntry* entry;
    std::string display;
    TransferRecovery::Attempt how;
    Target place;
};

// What the entries of one item share while they are written.
struct SFTPDownloader::EntryRun {
    Folders& folders;
    const RemoteItem& item;
    bool merged;
    bool replacesRoot;
    bool& rootDone;
    // Folders that could not be made: nothing below them is tried.
    std::vector<std::string> skipped{};
    std::vector<const RemoteEntry*> madeFolders{};
    std::vector<FileJob> files{};
};

// Where an entry goes: the folder that holds it (relative to the download's local folder), its name
// there, its local path and whether it may replace what stands there.
struct SFTPDownloader::Placement {
    std::string parentRel;
    std::string name;
    std::string localPath;
    bool mayReplace = false;
};

void SFTPDownloader::processEntries(Folders& folders, const RemoteItem& item, bool merged, bool replacesRoot,
                                    bool& rootDone)
{
    rootDone = false;
    EntryRun run{folders, item, merged, replacesRoot, rootDone};
    try {
        handleEntry(run, item.root);
        for (const auto& child : item.children) {
            handleEntry(run, child);
        }
        runFiles(run);
    } catch (...) {
        takeBackEmptyFolders(run);
        throw;
    }
    applyFolderAttributes(run);
}

SFTPDownloader::Placement SFTPDownloader::placementOf(const EntryRun& run, const RemoteEntry& entry)
{
    const auto& item = run.item;
    const bool isRoot = entry.relPath.empty();
    Placement placement{{}, item.localName, isRoot ? item.localPath : joinLocal(item.localPath, entry.relPath),
                        isRoot ? run.replacesRoot : run.merged};
    if (!isRoot) {
        auto slash = entry.relPath.rfind('/');
        placement.parentRel =
            slash == std::string::npos ? item.localName : item.localName + "/" + entry.relPath.substr(0, slash);
        placement.name = slash == std::string::npos ? entry.relPath : entry.relPath.substr(slash + 1);
    }
    return placement;
}

void SFTPDownloader::handleEntry(EntryRun& run, const RemoteEntry& entry)
{
    checkCancellation();
    if (isInside(entry.relPath, run.skipped)) {
        return;
    }
    const auto placement = placementOf(run, entry);
    auto target = [&] {
        platform::checkName(placement.name);
        return Target{run.folders.at(placement.parentRel), placement.name, placement.localPath, placement.mayReplace};
    };
    TransferRecovery::Attempt how;
    how.source = entry.path;
    how.destination = placement.localPath;
    how.counted = true;
    how.gated = true;

    switch (kindOf(entry.attrs)) {
    case EntryKind::folder:
        makeFolder(run, entry, how, target);
        return;
    case EntryKind::link:
        how.stage = Stage::readSource;
        how.localStage = Stage::writeDestination;
        if (recovery.attempt(how, [&] { makeLink(entry, target()); })) {
            if (entry.relPath.empty()) {
                outcome.insert(run.item.localPath);
                run.rootDone = true;
            }
            progress.addItem();
        }
        return;
    case EntryKind::file:
        takeFile(run, entry, how, target);
        return;
    case EntryKind::special:
        token.note("skipping special remote file", LogLevel::notice, {{"path", entry.path}});
        progress.addItem();
        return;
    }
}

void SFTPDownloader::makeFolder(EntryRun& run, const RemoteEntry& entry, TransferRecovery::Attempt how,
                                const std::function<Target()>& target)
{
    const auto& item = run.item;
    const bool isRoot = entry.relPath.empty();
    how.stage = Stage::createFolder;
    how.affected = [&] { return item.subtree(entry, recovery.subtrees()).count; };
    how.plannedBytes = [&] { return item.subtree(entry, recovery.subtrees()).bytes; };
    bool made = recovery.attempt(how, [&] {
        auto place = target();
        if (::mkdirat(place.folder, place.name.c_str(), 0700) != 0) {
            int code = errno;
            // A root is made afresh unless it is merged into: a folder that took its name since the
            // plan is not written into.
            if (code != EEXIST || (isRoot && !run.merged) || kindAt(place.folder, place.name) != FileKind::directory) {
                throw localError(place.path, code);
            }
        }
    });
    if (!made) {
        run.skipped.push_back(entry.relPath);
        return;
    }
    if (!(isRoot && run.merged)) {
        run.madeFolders.push_back(&entry);
        if (isRoot) {
            outcome.insert(item.localPath);
        }
    }
    run.rootDone = run.rootDone || isRoot;
    progress.addItem();
}

void SFTPDownloader::takeFile(EntryRun& run, const RemoteEntry& entry, const TransferRecovery::Attempt& how,
                              const std::function<Target()>& target)
{
    auto display = RemotePath::lastComponent(run.item.item.sourcePath);
    if (entry.relPath.empty()) {
        if (fileStep(entry, display, how, target)) {
            outcome.insert(run.item.localPath);
            run.rootDone = true;
        }
        return;
    }
    display += "/" + entry.relPath;
    // Files below the root go several at a time; their folder is open for them on a descriptor of their
    // own. One whose folder cannot be opened now goes alone, and its step reports why.
    std::optional<Target> place;
    try {
        place = target();
        place->folder = ::fcntl(place->folder, F_DUPFD_CLOEXEC, 0);
    } catch (...) {
        place.reset();
    }
    if (!place || place->folder < 0) {
        fileStep(entry, display, how, target);
        return;
    }
    run.files.push_back({&entry, std::move(display), how, std::move(*place)});
    if (run.files.size() >= filesPerBatch) {
        runFiles(run);
    }
}

void SFTPDownloader::runFiles(EntryRun& run)
{
    auto closeAll = [&]() noexcept {
        for (auto& job : run.files) {
            ::close(job.place.folder);
        }
        run.files.clear();
    };
    try {
        forEachBounded(run.files, filesInFlight, [&](const FileJob& job) {
            fileStep(*job.entry, job.display, job.how, [&] { return job.place; });
        });
    } catch (...) {
        closeAll();
        throw;
    }
    closeAll();
}

void SFTPDownloader::takeBackEmptyFolders(EntryRun& run) noexcept
{
    // A download that ends early takes back the folders it made that are still empty, deepest first; a
    // folder that holds anything stays.
    run.folders.forgetAll();
    for (auto made = run.madeFolders.rbegin(); made != run.madeFolders.rend(); ++made) {
        const auto rel = (*made)->relPath.empty() ? run.item.localName : run.item.localName + "/" + (*made)->relPath;
        ::unlinkat(run.folders.base(), rel.c_str(), AT_REMOVEDIR);
    }
}

void SFTPDownloader::applyFolderAttributes(EntryRun& run)
{
    const auto& item = run.item;
    // A folder's mode and times come after everything inside it: deepest first.
    std::stable_sort(run.madeFolders.begin(), run.madeFolders.end(),
                     [](const RemoteEntry* a, const RemoteEntry* b) { return a->depth > b->depth; });
    for (const auto* entry : run.madeFolders) {
        const auto rel = entry->relPath.empty() ? item.localName : item.localName + "/" + entry->relPath;
        const auto path = entry->relPath.empty() ? item.localPath : joinLocal(item.localPath, entry->relPath);
        int fd = -1;
        int openError = 0;
        try {
            fd = run.folders.at(rel);
        } catch (const LocalFileError& error) {
            openError = error.code();
        } catch (...) {
            openError = EACCES;
        }
        if (entry->attrs.permissions) {
            int code = fd < 0 ? openError : (::fchmod(fd, platform::localModeFrom(*entry->attrs.permissions)) == 0 ? 0 : errno);
            if (code != 0 && recovery.continuesOnError()) {
                recovery.reportMinor(std::make_exception_ptr(localError(path, code)), Stage::setAttributes,
                                     entry->path, path);
            }
        }
        if (fd >= 0) {
            applyTimes(fd, entry->attrs);
        }
    }
}

bool SFTPDownloader::fileStep(const RemoteEntry& entry, const std::string& display, TransferRecovery::Attempt how,
                              const std::function<Target()>& target)
{
    FileByteCounter counter;
    const auto size = static_cast<std::int64_t>(std::min<std::uint64_t>(entry.attrs.size.value_or(0), INT64_MAX));
    how.stage = Stage::readSource;
    how.localStage = Stage::writeDestination;
    how.plannedBytes = [size] { return size; };
    how.facts = [&] {
        return std::map<std::string, std::string>{{"fileSize", std::to_string(size)},
                                                  {"bytesDoneInFile", std::to_string(counter.attempt())}};
    };
    if (!recovery.attempt(how, [&] { downloadFile(entry, target(), display, counter); })) {
        return false;
    }
    progress.addItem();
    return true;
}

void SFTPDownloader::makeLink(const RemoteEntry& entry, const Target& place)
{
    auto target = conn->readlink(entry.path);
    if (!place.mayReplace) {
        // symlink() never replaces: a name taken meanwhile fails with EEXIST.
        if (::symlinkat(target.c_str(), place.folder, place.name.c_str()) != 0) {
            throw localError(place.path, errno);
        }
        return;
    }
    // A replacing link is made under a working name of its own and takes its name in one rename.
    const auto temporary = platform::workingName(platform::WorkingKind::part);
    if (::symlinkat(target.c_str(), place.folder, temporary.c_str()) != 0) {
        throw localError(place.path, errno);
    }
    if (kindAt(place.folder, place.name) == FileKind::directory) {
        ::unlinkat(place.folder, temporary.c_str(), 0);
        throwOtherKind(place.path);
    }
    if (::renameat(place.folder, temporary.c_str(), place.folder, place.name.c_str()) != 0) {
        const int code = errno;
        ::unlinkat(place.folder, temporary.c_str(), 0);
        throw localError(place.path, code);
    }
}

void SFTPDownloader::downloadFile(const RemoteEntry& entry, const Target& place, const std::string& display,
                                  FileByteCounter& counter)
{
    counter.startAttempt();
    progress.setCurrentFile(display);
    if (place.mayReplace && kindAt(place.folder, place.name) == FileKind::directory) {
        throwOtherKind(place.path);
    }
    // The partial file has a hidden name of its own, which no item of the user's can have: nothing that
    // stands beside the place is opened, truncated or removed, and a download cut short leaves a
    // leftover the window lists.
    auto partial = platform::NewFile::create(place.folder, {}, 0600, platform::NewFile::Naming::hidden);
    if (!partial) {
        throw localError(place.path, partial.error());
    }
    const PartialFile file{partial.fd(), place.partialPath(partial.workingName())};
    std::optional<SFTPHandle> handle;
    std::int64_t total = 0;
    try {
        handle = conn->open(entry.path, SFTPOpenFlags::read);
        total = receiveFile(entry, *handle, file, counter);
        auto closing = std::move(*handle);
        handle.reset();
        conn->close(closing, entry.path);
        finishFile(entry, place, partial, total);
    } catch (...) {
        abandonFile(entry, partial, handle, std::current_exception());
    }
    conn->logger().log(LogLevel::debug, LogCategory::transfer, "file downloaded", std::nullopt, std::nullopt,
                       LogParams{{"path", entry.path}, {"bytes", std::to_string(total)}});
}

std::int64_t SFTPDownloader::receiveFile(const RemoteEntry& entry, const SFTPHandle& handle, const PartialFile& file,
                                         FileByteCounter& counter)
{
    struct Read {
        std::uint64_t offset;
        std::uint32_t length;
        std::shared_ptr<SFTPPending> pending;
    };
    std::deque<Read> queue;
    std::uint64_t nextOffset = 0;
    std::int64_t total = 0;
    bool atEnd = false;
    const auto listedSize = entry.attrs.size;
    const auto chunk = static_cast<std::uint32_t>(std::clamp<std::int64_t>(chunkSize, 1, SFTPLimits::maximumChunk));
    const auto window = static_cast<std::size_t>(std::max(readWindow, 1));
    auto send = [&](std::uint64_t offset, std::uint32_t length) {
        queue.push_back({offset, length, conn->start(SFTPRequest::read(handle, offset, length))});
    };
    for (;;) {
        checkCancellation();
        recovery.gate();
        // The read that would cross the listed size ends there, so the read at the size, sent with
        // it, finds the end of the file in the same round trip; past the size one read at a time is
        // out, which still follows a file that grew. The window is refilled once half of it has come,
        // all in one go, so that the session's writer is woken for those reads together rather than
        // once per read.
        const bool refill = queue.size() <= window / 2;
        while (refill && !atEnd && queue.size() < window &&
               (!listedSize || nextOffset <= *listedSize || queue.empty())) {
            std::uint32_t length = chunk;
            if (listedSize && nextOffset < *listedSize && *listedSize - nextOffset < chunk) {
                length = static_cast<std::uint32_t>(*listedSize - nextOffset);
            }
            send(nextOffset, length);
            nextOffset += length;
        }
        if (queue.empty()) {
            return total;
        }
        // Waits once, for the reply that brings the window down to half (replies come in the order
        // asked), and then writes all that have come: one wake of this thread per half window, not per
        // chunk.
        if (!queue.front().pending->isFulfilled()) {
            const std::size_t kept = queue.size() > window / 2 ? window / 2 : queue.size() - 1;
            queue[queue.size() - kept - 1].pending->awaitOutcome();
        }
        auto read = std::move(queue.front());
        queue.pop_front();
        auto reply = read.pending->takeValue();
        if (auto status = reply.as<SFTPResponse::Status>(); status && status->code == SFTPStatusCode::eof) {
            atEnd = true;
            continue;
        }
        const auto* data = reply.as<SFTPResponse::Data>();
        if (!data) {
            throw SFTPConnection::error(reply, entry.path);
        }
        if (data->data.empty()) {
            // A server that answers nothing before the end would be asked for the same bytes forever.
            throw SFTPError(SFTPStatusCode::badMessage, "empty data reply before end of file", entry.path, false,
                            SFTPError::Origin::client);
        }
        SFTPConnection::refuseLongerData(data->data.size(), read.length, entry.path);
        writeAt(file, data->data, read.offset);
        const auto written = data->data.size();
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(written, read.length));
        total += static_cast<std::int64_t>(written);
        progress.addBytes(counter.add(static_cast<std::int64_t>(written)));
        if (n < read.length) {
            send(read.offset + n, read.length - n);
        }
    }
}

void SFTPDownloader::writeAt(const PartialFile& file, const Bytes& data, std::uint64_t offset)
{
    std::size_t written = 0;
    while (written < data.size()) {
        auto n = ::pwrite(file.fd, data.data() + written, data.size() - written, static_cast<off_t>(offset + written));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw localError(file.path, errno);
        }
        written += static_cast<std::size_t>(n);
    }
}

void SFTPDownloader::finishFile(const RemoteEntry& entry, const Target& place, platform::NewFile& partial,
                                std::int64_t total)
{
    const int fd = partial.fd();
    if (entry.attrs.size && static_cast<std::uint64_t>(total) < *entry.attrs.size) {
        throw SFTPError(SFTPStatusCode::eof,
                        "file ended after " + std::to_string(total) + " of " + std::to_string(*entry.attrs.size) +
                            " bytes",
                        entry.path, false, SFTPError::Origin::client);
    }
    if (entry.attrs.permissions) {
        ::fchmod(fd, platform::localModeFrom(*entry.attrs.permissions));
    }
    applyTimes(fd, entry.attrs);
    int code = 0;
    if (place.mayReplace) {
        if (kindAt(place.folder, place.name) == FileKind::directory) {
            throwOtherKind(place.path);
        }
        code = partial.placeReplacing(place.name);
    } else {
        code = partial.place(place.name);
    }
    if (code != 0) {
        throw localError(place.path, code);
    }
}

void SFTPDownloader::abandonFile(const RemoteEntry& entry, platform::NewFile& partial,
                                 const std::optional<SFTPHandle>& handle, std::exception_ptr error)
{
    partial.discard();
    if (handle) {
        // The read failed already; the close only tidies up, and a frozen server is not waited for.
        conn->tidyUp(SFTPRequest::close(*handle));
    }
    if (!isCancellation(error)) {
        token.note("file download failed", LogLevel::error, {{"path", entry.path}, {"error", errorText(error)}});
    }
    std::rethrow_exception(error);
}

} // namespace sorvel::sftp
