// The system's answers for the write checks. Read-only comes from statvfs, which answers for the
// mount the path is really on; the mount point and type come from the mount table.
#include "SorvelCore/Diagnostics/DiagnosticsProbe.h"

#include "SorvelPlatform/Mounts/MountTable.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace sorvel::core {

namespace {

std::optional<FileStatus> statxOf(const std::string& path, int flags)
{
    struct statx sx;
    if (::statx(AT_FDCWD, path.c_str(), flags, STATX_TYPE | STATX_MODE | STATX_UID | STATX_GID | STATX_SIZE, &sx) !=
        0)
        return std::nullopt;
    FileStatus st;
    st.mode = sx.stx_mode;
    st.uid = sx.stx_uid;
    st.gid = sx.stx_gid;
    st.size = sx.stx_size;
    st.immutable =
        (sx.stx_attributes_mask & STATX_ATTR_IMMUTABLE) && (sx.stx_attributes & STATX_ATTR_IMMUTABLE);
    st.appendOnly = (sx.stx_attributes_mask & STATX_ATTR_APPEND) && (sx.stx_attributes & STATX_ATTR_APPEND);
    return st;
}

} // namespace

bool FileStatus::isDirectory() const
{
    return (mode & S_IFMT) == S_IFDIR;
}

bool FileStatus::isRegularFile() const
{
    return (mode & S_IFMT) == S_IFREG;
}

int permissionBits(const FileStatus& status, const ACLIdentity& identity)
{
    if (identity.uid == 0)
        return 7;
    if (identity.uid == status.uid)
        return static_cast<int>((status.mode >> 6) & 7);
    if (identity.groups.count(status.gid))
        return static_cast<int>((status.mode >> 3) & 7);
    return static_cast<int>(status.mode & 7);
}

std::optional<FileStatus> DiagnosticsProbe::lstat(const std::string& path) const
{
    return statxOf(path, AT_SYMLINK_NOFOLLOW);
}

std::optional<FileStatus> DiagnosticsProbe::stat(const std::string& path) const
{
    return statxOf(path, 0);
}

std::optional<VolumeStatus> DiagnosticsProbe::volume(const std::string& path) const
{
    struct statvfs vfs;
    struct stat st;
    if (::statvfs(path.c_str(), &vfs) != 0 || ::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    VolumeStatus volume;
    volume.readOnly = (vfs.f_flag & ST_RDONLY) != 0;
    volume.totalBytes = static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize;
    volume.freeBytes = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    if (vfs.f_files > 0)
        volume.freeFiles = vfs.f_favail;
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved)) {
        if (auto mount = platform::MountTable::mountFor(platform::MountTable::current(), resolved)) {
            volume.mountPoint = mount->mountPoint;
            volume.fileSystemType = mount->fsType;
            volume.isNetwork = mount->isNetwork();
        }
    }
    return volume;
}

int DiagnosticsProbe::access(const std::string& path, int mode) const
{
    return ::access(path.c_str(), mode) == 0 ? 0 : errno;
}

int DiagnosticsProbe::openDirectory(const std::string& path) const
{
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return errno;
    ::closedir(dir);
    return 0;
}

std::vector<ACLPermission> DiagnosticsProbe::deniedPermissions(const std::string& path,
                                                               const std::vector<ACLPermission>& relevant,
                                                               const ACLIdentity& identity) const
{
    return ACLInspector::deniedPermissions(path, relevant, identity);
}

ProcessScanResult DiagnosticsProbe::scanProcesses(const std::string& path, bool includeDescendants) const
{
    return ProcessInspector::scan(path, includeDescendants, false);
}

const DiagnosticsProbe& DiagnosticsProbe::system()
{
    static const DiagnosticsProbe probe;
    return probe;
}

} // namespace sorvel::core
