// What the write checks ask of the system, behind one interface: the real answers come from statx,
// statvfs, /proc/self/mountinfo, access, opendir, the ACL layer and the process scan; tests can give
// a checker other answers (another user's identity, file statuses as data).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "SorvelCore/Diagnostics/ACLInspector.h"
#include "SorvelCore/Diagnostics/ProcessInspector.h"

namespace sorvel::core {

struct FileStatus {
    std::uint32_t mode = 0; // type and permission bits
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    bool immutable = false;  // chattr +i (STATX_ATTR_IMMUTABLE)
    bool appendOnly = false; // chattr +a (STATX_ATTR_APPEND)
    std::uint64_t size = 0;
    bool isDirectory() const;
    bool isRegularFile() const;
    bool operator==(const FileStatus&) const = default;
};

// The permission bits (read 4, write 2, search 1) of a status that apply to an identity: the first
// class that matches (owner, group, others) decides; root is granted all three.
int permissionBits(const FileStatus& status, const ACLIdentity& identity);

struct VolumeStatus {
    std::string mountPoint;
    std::string fileSystemType;
    bool readOnly = false;
    bool isNetwork = false;
    std::uint64_t totalBytes = 0;
    std::uint64_t freeBytes = 0;            // available to an unprivileged user
    std::optional<std::uint64_t> freeFiles; // none when the file system counts no inodes
    bool operator==(const VolumeStatus&) const = default;
};

class DiagnosticsProbe {
public:
    virtual ~DiagnosticsProbe() = default;
    virtual std::optional<FileStatus> lstat(const std::string& path) const;
    virtual std::optional<FileStatus> stat(const std::string& path) const;
    virtual std::optional<VolumeStatus> volume(const std::string& path) const;
    // 0 when access(2) allows the mode, else its errno.
    virtual int access(const std::string& path, int mode) const;
    // 0 when the folder can be opened for listing, else the errno.
    virtual int openDirectory(const std::string& path) const;
    virtual std::vector<ACLPermission> deniedPermissions(const std::string& path,
                                                         const std::vector<ACLPermission>& relevant,
                                                         const ACLIdentity& identity) const;
    virtual ProcessScanResult scanProcesses(const std::string& path, bool includeDescendants) const;

    static const DiagnosticsProbe& system();
};

} // namespace sorvel::core
