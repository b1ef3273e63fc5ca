#include "SorvelCore/Archives/ArchiveService.h"

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <system_error>

#include <QString>
#include <QUuid>

#include "SorvelBase/Concurrency/Locked.h"
#include "SorvelBase/Errors/IsCancellation.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelBase/Text/Localization.h"
#include "SorvelCore/Archives/ArchiveError.h"
#include "SorvelCore/Archives/ToolProcess.h"
#include "SorvelCore/Local/Removal/RemovalWalk.h"
#include "SorvelCore/Util/NameUtil.h"
#include "SorvelCore/Util/SorvelErrors.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelLog/Logger/LoggedAction.h"
#include "SorvelPlatform/Proc/ProcessUmask.h"
#include "SorvelPlatform/Write/LocalWrite.h"

namespace sorvel::core {

namespace {

constexpr const char* zipSuffix = ".zip";

std::string lowered(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toStdString();
}

std::string newUUID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

std::string temporaryFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp != nullptr && *tmp == '/' ? tmp : "/tmp";
}

std::set<std::string> namesIn(const std::string& folder);

std::set<std::string> namesIn(const std::string& folder)
{
    std::set<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.insert(name);
        }
    }
    ::closedir(dir);
    return names;
}

// The listing of a staging folder, in the order the folder gives; a failure is thrown.
std::vector<std::string> entriesOf(const std::string& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        throw SorvelErrors::posix(errno, folder);
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    return names;
}

// Entries a compression will add: 1 per item, and for a folder everything below it; links not followed.
std::int64_t countEntries(const std::string& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return 1;
    }
    std::int64_t count = 1;
    for (const auto& name : namesIn(path)) {
        count += countEntries(RemotePath::join(path, name));
    }
    return count;
}

// Makes a link at `copy` with the target and times of the link at `link`.
void copyLink(const std::string& link, const struct stat& info, const std::string& copy)
{
    // Some file systems report a link's size as 0; PATH_MAX bounds what a link may hold.
    std::string target(std::max<std::size_t>(static_cast<std::size_t>(info.st_size), PATH_MAX) + 1, '\0');
    const auto n = ::readlink(link.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<std::size_t>(n) >= target.size()) {
        throw SorvelErrors::posix(n < 0 ? errno : ENAMETOOLONG, link);
    }
    target.resize(static_cast<std::size_t>(n));
    if (::symlink(target.c_str(), copy.c_str()) != 0) {
        throw SorvelErrors::posix(errno, link);
    }
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    ::utimensat(AT_FDCWD, copy.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

bool isChatter(const std::string& line)
{
    // bsdtar's verbose mode names each added entry as "a name"; the other prefixes are other tools' forms.
    return line.starts_with("a ") || line.starts_with(">>> Copying") || line.starts_with("copying ");
}

// The tool's own words in a line of its standard error. bsdtar's verbose listing names an entry before
// it knows how the entry ends, so an error lands on the same line ("a big.binbsdtar: Write error"): the
// words start at the tool's name. None for a line of listing only, and for the summary that only says
// an error came before.
std::optional<std::string> reasonIn(const std::string& line, const std::string& toolName)
{
    const auto own = toolName + ": ";
    if (const auto at = line.find(own); at != std::string::npos) {
        auto words = line.substr(at);
        if (words == own + "Error exit delayed from previous errors.") {
            return std::nullopt;
        }
        return words;
    }
    if (line.empty() || isChatter(line)) {
        return std::nullopt;
    }
    return line;
}

// Removes a tree inside our own staging folder: the one removal walk, allowed to open the folders of
// ours that the archive closed.
void removeStaged(const std::string& path)
{
    RemovalWalk::removeOwnTree(path);
}

// A staging folder of ours that is removed with everything in it when the scope ends, unless it was
// handed on.
class Staging {
public:
    explicit Staging(std::string path) : path_(std::move(path)) {}
    ~Staging()
    {
        if (!released_) {
            removeStaged(path_);
        }
    }
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;
    const std::string& path() const { return path_; }
    void release() { released_ = true; }

private:
    std::string path_;
    bool released_ = false;
};

// Gives an item `wanted` or its first free variant in `folder` through `place`, which never replaces
// (EEXIST when the name is taken, whatever took it meanwhile); answers the path. `what` names the item
// in a failure.
std::string placeUnique(const std::string& folder, const std::string& wanted,
                        const std::function<int(const std::string& name)>& place, const std::string& what)
{
    auto taken = namesIn(folder);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const auto name = NameUtil::unique(wanted, taken, true);
        const int code = place(name);
        if (code == 0) {
            return RemotePath::join(folder, name);
        }
        if (code != EEXIST) {
            throw SorvelErrors::posix(code, what);
        }
        taken.insert(name);
    }
    throw SorvelErrors::posix(EEXIST, RemotePath::join(folder, wanted));
}

// Moves `from` into `folder` under `wanted` or its first free variant, never replacing anything.
std::string moveUnique(const std::string& from, const std::string& folder, const std::string& wanted)
{
    return placeUnique(
        folder, wanted,
        [&](const std::string& name) {
            return platform::renameNoReplace(from, RemotePath::join(folder, name));
        },
        from);
}

void runChecked(const std::string& tool, const std::vector<std::string>& arguments,
                const ToolProcess::LineHandler& onStderrLine, const ToolProcess::LineHandler& onStdoutLine,
                int outputFd = -1)
{
    ToolRun run;
    try {
        run = ToolProcess::run(tool, arguments, onStderrLine, onStdoutLine, outputFd);
    } catch (...) {
        throw SorvelErrors::wrap(std::current_exception(), tool);
    }
    if (run.cancelled) {
        throw SorvelError::cancelled();
    }
    if (run.status == 0) {
        return;
    }
    const auto toolName = RemotePath::lastComponent(tool);
    std::vector<std::string> meaningful;
    for (const auto& line : run.lastStderrLines) {
        if (auto reason = reasonIn(line, toolName)) {
            meaningful.push_back(*reason);
        }
    }
    std::string message;
    const auto first = meaningful.size() > 3 ? meaningful.size() - 3 : 0;
    for (auto i = first; i < meaningful.size(); ++i) {
        message += (i == first ? "" : " ") + meaningful[i];
    }
    throw ArchiveError::toolFailed(toolName, run.status, message);
}

// How one archiver call names the items of a compression.
struct ZipMembers {
    std::vector<std::string> members; // the names after "--", with the "-C folder" changes between them
    std::optional<std::string> linkFolder; // the staging folder's folder of selected links, if any
    bool staged = false;                   // the names are the staging folder's links, which -H follows
    bool escaped = false;                  // some names were given a "./" that -s takes off again
};

// bsdtar reads a listed name that begins with "-C" as a change of folder and one that begins with "@"
// as another archive to copy from; "./" keeps them names.
std::string zipMember(const std::string& name, ZipMembers& zip)
{
    if (name.starts_with('-') || name.starts_with('@')) {
        zip.escaped = true;
        return "./" + name;
    }
    return name;
}

// Fills a new staging folder with the items under free names: an item as a link to it, and a selected
// link as a copy of the link in a folder of its own below, which bsdtar reaches by walking into it and
// so stores as a link.
void stageItems(const std::vector<std::string>& items, const Staging& staging, ZipMembers& zip)
{
    if (::mkdir(staging.path().c_str(), 0700) != 0) {
        throw SorvelErrors::posix(errno, staging.path());
    }
    zip.staged = true;
    zip.members = {"-C", staging.path()};
    std::set<std::string> stagedNames;
    std::vector<std::string> names;
    for (const auto& item : items) {
        names.push_back(NameUtil::unique(RemotePath::lastComponent(item), stagedNames, true));
        stagedNames.insert(names.back());
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        struct stat info {};
        if (::lstat(items[i].c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
            if (!zip.linkFolder) {
                do {
                    zip.linkFolder = "sorvel-links-" + newUUID();
                } while (stagedNames.contains(*zip.linkFolder));
                const auto folder = RemotePath::join(staging.path(), *zip.linkFolder);
                if (::mkdir(folder.c_str(), 0700) != 0) {
                    throw SorvelErrors::posix(errno, folder);
                }
            }
            copyLink(items[i], info, RemotePath::join(staging.path(), *zip.linkFolder + "/" + names[i]));
            continue;
        }
        if (::symlink(items[i].c_str(), RemotePath::join(staging.path(), names[i]).c_str()) != 0) {
            throw SorvelErrors::posix(errno, items[i]);
        }
        zip.members.push_back(zipMember(names[i], zip));
    }
    if (zip.linkFolder) {
        zip.members.push_back(*zip.linkFolder);
    }
}

// Every item goes to one archiver call as "-C parent name", so the archive holds the items at its top
// level. Names that would meet in the archive are given free names in a staging folder (made in
// `staging`, which removes it when the caller is done).
ZipMembers zipMembers(const std::vector<std::string>& items, std::optional<Staging>& staging)
{
    std::set<std::string> used;
    bool needsStaging = false;
    for (const auto& item : items) {
        const auto name = RemotePath::lastComponent(item);
        needsStaging = needsStaging || NameUtil::unique(name, used, true) != name;
        used.insert(name);
    }
    ZipMembers zip;
    if (needsStaging) {
        staging.emplace(RemotePath::join(temporaryFolder(), "Sorvel-zip-" + newUUID()));
        stageItems(items, *staging, zip);
        return zip;
    }
    for (const auto& item : items) {
        zip.members.insert(zip.members.end(),
                           {"-C", RemotePath::parent(item), zipMember(RemotePath::lastComponent(item), zip)});
    }
    return zip;
}

// The archiver's arguments: a zip archive to standard output, verbose so each added entry makes a line.
// The output is named by its path rather than "-": bsdtar pads what it writes to "-" to a whole block
// of 10,240 bytes after the zip's end record, as for a tape, and writes a file it opened by name
// (standard output is one of our files) to its last byte.
std::vector<std::string> zipArguments(const ZipMembers& zip)
{
    std::vector<std::string> arguments{"-c", "-v", "--format", "zip", "-f", "/dev/stdout"};
    if (zip.staged) {
        arguments.push_back("-H");
    }
    if (zip.linkFolder) {
        // The first rule that matches applies: the folder's members lose its name, and the folder itself
        // gets an empty name, which bsdtar leaves out of the archive.
        arguments.insert(arguments.end(),
                         {"-s", ",^" + *zip.linkFolder + "/,,HS", "-s", ",^" + *zip.linkFolder + "$,,HS"});
    }
    if (zip.escaped) {
        arguments.insert(arguments.end(), {"-s", ",^\\./,,HS"});
    }
    arguments.push_back("--");
    arguments.insert(arguments.end(), zip.members.begin(), zip.members.end());
    return arguments;
}

// Archive members must stay below the extraction folder: the first member of the listing that does not
// is refused, with the archive's name.
void checkMemberNames(const std::string& archive)
{
    std::optional<std::string> unsafe;
    auto onName = [&](const std::string& name) {
        if (!unsafe && !ArchiveService::isSafeMemberName(name)) {
            unsafe = name;
        }
    };
    runChecked(ArchiveService::bsdtarPath, {"-t", "-f", archive}, {}, onName);
    if (unsafe) {
        throw ArchiveError::unsafeMember(RemotePath::lastComponent(archive), *unsafe);
    }
}

// Resolves a link's target inside the extracted tree open at `rootFd`, from the folder `at` (its
// components, none of them a link), the way the kernel will once the tree is in place: links met on
// the way are followed, so that one link cannot climb out through another. Answers whether the
// target leaves the tree; `at` becomes where it leads. A chain too long to resolve leads nowhere.
bool leavesTree(int rootFd, std::vector<std::string>& at, const std::string& target, int& hops)
{
    if (target.empty() || target.starts_with('/')) {
        return true;
    }
    std::size_t start = 0;
    while (start < target.size()) {
        auto end = target.find('/', start);
        if (end == std::string::npos) {
            end = target.size();
        }
        const auto part = target.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            if (at.empty()) {
                return true;
            }
            at.pop_back();
            continue;
        }
        at.push_back(part);
        std::string relative;
        for (const auto& component : at) {
            relative += (relative.empty() ? "" : "/") + component;
        }
        struct stat info {};
        if (::fstatat(rootFd, relative.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(info.st_mode)) {
            continue;
        }
        if (--hops < 0) {
            return false;
        }
        std::string inner(static_cast<std::size_t>(info.st_size) + 1, '\0');
        const auto n = ::readlinkat(rootFd, relative.c_str(), inner.data(), inner.size());
        inner.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        at.pop_back();
        if (leavesTree(rootFd, at, inner, hops)) {
            return true;
        }
    }
    return false;
}

// The first symbolic link below `folder` whose target lies outside the tree at `rootFd`, as a path
// relative to it; `at` holds the components of `folder`.
std::optional<std::string> escapingLink(int rootFd, int folderFd, std::vector<std::string>& at)
{
    const int readFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = readFd >= 0 ? ::fdopendir(readFd) : nullptr;
    if (dir == nullptr) {
        if (readFd >= 0) {
            ::close(readFd);
        }
        return std::nullopt;
    }
    std::optional<std::string> found;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        struct stat info {};
        if (::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        if (S_ISLNK(info.st_mode)) {
            std::string target(static_cast<std::size_t>(info.st_size) + 1, '\0');
            const auto n = ::readlinkat(folderFd, name.c_str(), target.data(), target.size());
            target.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
            auto from = at;
            int hops = 40;
            if (leavesTree(rootFd, from, target, hops)) {
                std::string path;
                for (const auto& component : at) {
                    path += component + "/";
                }
                found = path + name;
                break;
            }
        } else if (S_ISDIR(info.st_mode)) {
            const int child =
                ::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) {
                at.push_back(name);
                found = escapingLink(rootFd, child, at);
                at.pop_back();
                ::close(child);
                if (found) {
                    break;
                }
            }
        }
    }
    ::closedir(dir);
    return found;
}

void checkExtractedLinks(const std::string& archive, const std::string& staging)
{
    const int fd = ::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        throw SorvelErrors::posix(errno, staging);
    }
    std::vector<std::string> at;
    const auto link = escapingLink(fd, fd, at);
    ::close(fd);
    if (link) {
        throw ArchiveError::unsafeMember(RemotePath::lastComponent(archive), *link);
    }
}

LogParams withPaths(LogParams params, const std::vector<std::string>& items)
{
    params["paths"] = logPaths(items, 20);
    return params;
}

} // namespace

const std::vector<std::string>& ArchiveService::tarSuffixes()
{
    // GNU tar recognises the compression by content; the zstd endings are the usual ones on Linux.
    static const std::vector<std::string> suffixes{".tar",      ".tar.gz", ".tgz",     ".tar.bz2",
                                                   ".tbz",      ".tbz2",   ".tar.xz",  ".txz",
                                                   ".tar.lzma", ".tlz",    ".tar.zst", ".tzst"};
    return suffixes;
}

bool ArchiveService::isSafeMemberName(std::string_view name)
{
    if (name.starts_with('/')) {
        return false;
    }
    std::size_t start = 0;
    while (start <= name.size()) {
        auto end = name.find('/', start);
        if (end == std::string_view::npos) {
            end = name.size();
        }
        const auto component = name.substr(start, end - start);
        if (!component.empty() && component != "." && !platform::isAcceptableName(component)) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

bool ArchiveService::canExtract(const std::string& path)
{
    const auto name = lowered(RemotePath::lastComponent(path));
    if (name.ends_with(zipSuffix)) {
        return true;
    }
    return std::ranges::any_of(tarSuffixes(),
                               [&](const std::string& suffix) { return name.ends_with(suffix); });
}

std::string ArchiveService::baseName(const std::string& name)
{
    auto byLength = tarSuffixes();
    std::ranges::stable_sort(byLength,
                             [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    byLength.insert(byLength.begin(), zipSuffix);
    const auto lower = lowered(name);
    for (const auto& suffix : byLength) {
        if (lower.ends_with(suffix) && suffix.size() < lower.size()) {
            // Suffixes are ASCII, so their length in bytes is the same in the lowered and the given name.
            return name.substr(0, name.size() - suffix.size());
        }
    }
    return RemotePath::splitExtension(name).base;
}

void ArchiveService::runTool(const std::string& tool, const std::vector<std::string>& arguments,
                             const std::function<void(const std::string&)>& onStderrLine)
{
    runChecked(tool, arguments, onStderrLine, {});
}

std::string ArchiveService::compress(const std::vector<std::string>& items,
                                     const std::string& destinationDirectory, const Progress& progress)
{
    const LogParams params{{"count", std::to_string(items.size())}, {"destination", destinationDirectory}};
    return withLoggedAction(
        "archive.compress", LogCategory::fileOps, withPaths(params, items), [&](ActionToken& action) {
            if (items.empty()) {
                throw SorvelError::unsupported("compress: no items");
            }
            const auto wanted =
                items.size() == 1 ? RemotePath::lastComponent(items.front()) + zipSuffix : L("Archive.zip");

            std::int64_t total = 0;
            for (const auto& item : items) {
                total += countEntries(item);
            }
            total = std::max<std::int64_t>(total, 1);

            std::optional<Staging> staging;
            const auto arguments = zipArguments(zipMembers(items, staging));
            // The archiver writes to its standard output, a file of ours beside the archive's place that
            // has no name there (or a hidden working one), so a half-written archive is never seen under
            // a name, whatever ends the run; it takes its name once the tool succeeded.
            auto output = platform::NewFile::create(AT_FDCWD, destinationDirectory, 0666);
            if (!output) {
                throw SorvelErrors::posix(output.error(), destinationDirectory);
            }
            Locked<std::int64_t> lines{0};
            auto onLine = [&](const std::string&) {
                const auto n = lines.withLock([](std::int64_t& count) { return ++count; });
                if (progress) {
                    progress(std::min(0.99, static_cast<double>(n) / static_cast<double>(total)));
                }
            };
            runChecked(bsdtarPath, arguments, onLine, {}, output.fd());
            const auto archive = placeUnique(
                destinationDirectory, wanted, [&](const std::string& name) { return output.place(name); },
                RemotePath::join(destinationDirectory, wanted));
            if (progress) {
                progress(1.0);
            }
            action.succeed({{"archive", archive}, {"entries", std::to_string(total)}});
            return archive;
        });
}

std::string ArchiveService::extract(const std::string& archive, const std::string& destinationDirectory)
{
    const LogParams params{{"archive", archive}, {"destination", destinationDirectory}};
    return withLoggedAction("archive.extract", LogCategory::fileOps, params, [&](ActionToken& action) {
        if (!canExtract(archive)) {
            throw ArchiveError::unsupportedFormat(RemotePath::lastComponent(archive));
        }
        checkMemberNames(archive);

        // A hidden working folder of the kit's, which the set-aside listing finds if the run is cut short.
        Staging staging(
            RemotePath::join(destinationDirectory, platform::workingName(platform::WorkingKind::part)));
        if (::mkdir(staging.path().c_str(), 0700) != 0) {
            throw SorvelErrors::wrap(
                std::make_exception_ptr(std::system_error(errno, std::generic_category())),
                destinationDirectory);
        }
        // No compression option: GNU tar recognises gzip, bzip2, xz, lzma and zstd by their content.
        const bool isZip = lowered(archive).ends_with(zipSuffix);
        try {
            runTool(isZip ? bsdtarPath : tarPath,
                    {"-x", "--no-same-owner", "-f", archive, "-C", staging.path()});
        } catch (const ArchiveError&) {
            // The tools refuse to write through a link; name the link rather than the refusal.
            checkExtractedLinks(archive, staging.path());
            throw;
        }
        checkExtractedLinks(archive, staging.path());
        removeStaged(RemotePath::join(staging.path(), "__MACOSX"));

        const auto entries = entriesOf(staging.path());
        std::string placed;
        if (entries.size() == 1) {
            placed = moveUnique(RemotePath::join(staging.path(), entries.front()), destinationDirectory,
                                entries.front());
        } else {
            // Restore the usual mode of a folder: the staging folder was private while it filled.
            ::chmod(staging.path().c_str(), 0777 & ~platform::processUmask());
            placed = moveUnique(staging.path(), destinationDirectory,
                                baseName(RemotePath::lastComponent(archive)));
            staging.release();
        }
        action.succeed({{"result", placed}, {"topLevelEntries", std::to_string(entries.size())}});
        return placed;
    });
}

} // namespace sorvel::core
