// The system's answers for the write checks. The volume of a path is the last mountinfo entry on the
// path's device whose mount point encloses the resolved path: later entries are mounted on top.
#include "SorvelCore/Diagnostics/DiagnosticsProbe.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace sorvel::core {

namespace {

std::optional<FileStatus> statxOf(const std::string& path, int flags)
{
    struct statx sx;
    if (::statx(AT_FDCWD, path.c_str(), flags, STATX_TYPE | STATX_MODE | STATX_UID | STATX_GID, &sx) != 0)
        return std::nullopt;
    FileStatus st;
    st.mode = sx.stx_mode;
    st.uid = sx.stx_uid;
    st.gid = sx.stx_gid;
    st.immutable =
        (sx.stx_attributes_mask & STATX_ATTR_IMMUTABLE) && (sx.stx_attributes & STATX_ATTR_IMMUTABLE);
    st.appendOnly = (sx.stx_attributes_mask & STATX_ATTR_APPEND) && (sx.stx_attributes & STATX_ATTR_APPEND);
    return st;
}

// mountinfo escapes blanks, tabs, newlines and backslashes as three octal digits.
std::string unescape(const std::string& field)
{
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const char a = field[i + 1], b = field[i + 2], c = field[i + 3];
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                out += static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

bool encloses(const std::string& mountPoint, const std::string& path)
{
    if (mountPoint == "/")
        return true;
    return path == mountPoint ||
           (path.size() > mountPoint.size() && path.compare(0, mountPoint.size(), mountPoint) == 0 &&
            path[mountPoint.size()] == '/');
}

struct MountEntry {
    std::string mountPoint;
    std::string type;
};

std::optional<MountEntry> mountOf(const std::string& resolved, dev_t device)
{
    std::ifstream in("/proc/self/mountinfo");
    std::optional<MountEntry> best;
    const std::string wantedDevice = std::to_string(major(device)) + ":" + std::to_string(minor(device));
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string id, parent, dev, root, mountPoint;
        if (!(fields >> id >> parent >> dev >> root >> mountPoint))
            continue;
        std::string field, type;
        while (fields >> field && field != "-") {
        }
        if (!(fields >> type))
            continue;
        mountPoint = unescape(mountPoint);
        if (dev != wantedDevice || !encloses(mountPoint, resolved))
            continue;
        if (!best || mountPoint.size() >= best->mountPoint.size())
            best = MountEntry{mountPoint, unescape(type)};
    }
    return best;
}

} // namespace

bool FileStatus::isDirectory() const
{
    return (mode & S_IFMT) == S_IFDIR;
}

bool isNetworkFileSystem(const std::string& type)
{
    static const std::set<std::string> network = {
        "cifs", "smb3",       "smbfs",           "nfs",         "nfs4",  "afs",       "ceph",
        "9p",   "fuse.sshfs", "fuse.gvfsd-fuse", "fuse.rclone", "davfs", "glusterfs", "fuse.glusterfs"};
    return network.count(type) > 0;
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
        if (auto mount = mountOf(resolved, st.st_dev)) {
            volume.mountPoint = mount->mountPoint;
            volume.fileSystemType = mount->type;
            volume.isNetwork = isNetworkFileSystem(mount->type);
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
