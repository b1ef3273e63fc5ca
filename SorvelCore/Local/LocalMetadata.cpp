// Linux has no packages and no localised names, so a folder is always a folder and localizedName stays
// empty; "hidden" is a leading "."; "locked" is the immutable attribute or a failed write-access test.
#include "SorvelCore/Local/LocalMetadata.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SorvelBase/Model/RemotePath.h"
#include "SorvelCore/Local/LocalTypes.h"
#include "SorvelCore/Local/OriginService.h"
#include "SorvelCore/Local/TagService.h"
#include "SorvelCore/Local/XAttr.h"
#include "SorvelCore/Util/POSIX.h"
#include "SorvelCore/Util/SorvelErrors.h"

namespace sorvel::core::LocalMetadata {

namespace {

Date dateOf(const platform::FileTime& t)
{
    // File systems keep times far beyond what a time point holds (about 292 years either side of
    // 1970); such a time reads as the nearest one that can be held instead of overflowing.
    constexpr auto limit = std::chrono::duration_cast<std::chrono::seconds>(Date::duration::max()).count() - 1;
    // The limit is one second short of the real maximum, so the nanoseconds added below still fit:
    // 9223372035 s plus 999999999 ns stays within a signed 64-bit count of nanoseconds.
    if (t.seconds > limit)
        return Date::max();
    if (t.seconds < -limit)
        return Date::min();
    return Date{} + std::chrono::duration_cast<Date::duration>(std::chrono::seconds(t.seconds) +
                                                               std::chrono::nanoseconds(t.nanoseconds));
}

// Null means the mode alone doesn't settle the type, as with a regular file; make() then goes by
// the name.
const char* specialMime(std::uint32_t mode)
{
    switch (mode & S_IFMT) {
    case S_IFDIR:
        return LocalTypes::folderType;
    case S_IFLNK:
        return "inode/symlink";
    case S_IFIFO:
        return "inode/fifo";
    case S_IFSOCK:
        return "inode/socket";
    case S_IFCHR:
        return "inode/chardevice";
    case S_IFBLK:
        return "inode/blockdevice";
    default:
        return nullptr;
    }
}

// Expects no trailing slash: "/srv/a" gives "a", but "/srv/a/" would give an empty name. The root
// has no last component, so it stands for itself.
std::string lastComponent(const std::string& path)
{
    if (path == "/")
        return "/";
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string nameType(const std::string& name, bool directory)
{
    if (directory)
        return LocalTypes::folderType;
    return LocalTypes::forFileName(name).identifier;
}

FileItem make(int dirFd, std::string name, const std::string& path, const platform::StatxRecord& st,
              FileLocation location, bool deriveTypeFromName)
{
    FileItem item;
    item.location = std::move(location);
    item.name = path == "/" ? std::string("/") : std::move(name);
    // Must follow the move above, which leaves `name` unspecified. The pointer reaches into
    // item.name or `path`, so neither may change before the faccessat call below. With AT_FDCWD a
    // bare name would be resolved against the working directory, hence the whole path.
    const char* relative = dirFd == AT_FDCWD ? path.c_str() : item.name.c_str();

    std::uint32_t type = st.mode & S_IFMT;
    if (type == S_IFLNK) {
        item.kind = FileKind::symlink;
        item.symlinkTarget = platform::DirectoryReader::readLinkAt(dirFd, relative);
        platform::StatxRecord target;
        // This statx follows the link, unlike the one behind `st`. A dangling link makes it fail,
        // which counts as not pointing to a folder; the item is still built.
        item.symlinkPointsToDirectory =
            platform::DirectoryReader::statxAt(dirFd, relative, true, target) == 0 && S_ISDIR(target.mode);
    } else if (type == S_IFDIR) {
        item.kind = FileKind::directory;
    } else if (type == S_IFREG) {
        item.kind = FileKind::regular;
    } else {
        item.kind = FileKind::other;
    }

    // Links carry no user attributes on Linux, so listing theirs would only cost a call.
    if (item.kind != FileKind::symlink) {
        auto names = XAttr::names(path);
        if (!names.empty()) {
            item.tags = TagService::tags(path, names);
            item.origin = OriginService::origin(path, names);
        }
    }

    // The flag tests a link itself, not its target. Whatever makes the call fail, a read-only
    // mount included, makes the item locked.
    bool writable = faccessat(dirFd, relative, W_OK, AT_SYMLINK_NOFOLLOW) == 0;
    item.isLocked = st.immutable || !writable;
    item.isHidden = !item.name.empty() && item.name[0] == '.';
    item.localizedName = std::nullopt;

    LocalTypes::TypeTexts types;
    // Both link cases must come before specialMime, which would answer "inode/symlink" from the
    // link's own mode. With the flag set, a link "a.txt" to a file is typed by its name; without
    // it, as "inode/symlink".
    if (item.kind == FileKind::symlink && deriveTypeFromName && item.symlinkPointsToDirectory)
        types = LocalTypes::textsForMimeName(LocalTypes::folderType);
    else if (item.kind == FileKind::symlink && deriveTypeFromName)
        types = LocalTypes::textsForFileName(item.name);
    else if (const char* special = specialMime(st.mode))
        types = LocalTypes::textsForMimeName(special);
    else
        types = LocalTypes::textsForFileName(item.name);
    item.typeIdentifier = std::move(types.identifier);
    item.kindDescription = std::move(types.description);

    if (!isDirectoryLike(item.kind))
        item.size = static_cast<std::int64_t>(st.size);
    // statx counts blocks in units of 512 bytes whatever the file system's block size: 8 blocks
    // are 4096 bytes. A sparse file can therefore occupy less than its size.
    item.allocatedSize = static_cast<std::int64_t>(st.blocks) * 512;
    item.modified = dateOf(st.modified);
    // Not every file system records a birth time; without one, `created` is left untouched.
    if (st.born)
        item.created = dateOf(*st.born);
    item.accessed = dateOf(st.accessed);
    item.mode = st.mode;
    item.owner = POSIX::userName(st.uid);
    item.group = POSIX::groupName(st.gid);
    return item;
}

FileItem item(const std::string& path, const std::optional<FileLocation>& location)
{
    platform::StatxRecord st;
    if (int error = platform::DirectoryReader::statxAt(AT_FDCWD, path.c_str(), false, st))
        throw SorvelErrors::posix(error, path);
    // A given location only becomes the item's own; the disk is examined at `path` regardless.
    return make(AT_FDCWD, lastComponent(path), path, st, location.value_or(FileLocation::local(path)), false);
}

} // namespace sorvel::core::LocalMetadata
