// The kernel's mount table (/proc/self/mountinfo) as plain records, and which file-system types are
// network file systems, since Linux has no "local" mount flag.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvel::platform {

struct MountEntry {
    int mountID = 0;
    int parentID = 0;
    // The device of the mounted file system (field 3); 0:0 when the field is malformed.
    unsigned deviceMajor = 0;
    unsigned deviceMinor = 0;
    std::string root;       // the path inside the file system that is mounted (field 4)
    std::string mountPoint; // octal escapes decoded
    std::string source;     // the mount source, octal escapes decoded ("//server/share", "/dev/sda1")
    std::string fsType;     // with subtype: "fuse.sshfs"
    std::vector<std::string> options;      // per-mount options ("rw", "nosuid", "relatime")
    std::vector<std::string> superOptions; // file-system options ("vers=3.1.1", "username=bob")
    bool readOnly = false;                 // "ro" in either list

    bool operator==(const MountEntry&) const = default;

    // The value of "key=value" in the file-system options, then in the mount options.
    std::optional<std::string> option(std::string_view key) const;
    bool isNetwork() const;
    // major:minor as one 64-bit device number, as stat reports it.
    std::uint64_t device() const;
};

namespace MountTable {

// The mounts of this process's mount namespace, in the kernel's order; empty when the table cannot
// be read.
std::vector<MountEntry> current();
// The mounts of a table file ("/proc/self/mountinfo"); none, with `error` set, when it cannot be read.
std::optional<std::vector<MountEntry>> read(const std::string& path, int& error);
// The mounts of a table in mountinfo form. Malformed lines are skipped.
std::vector<MountEntry> parse(std::string_view text);
// "\040" and the other three-digit octal escapes of the mount table, decoded.
std::string decodeEscapes(std::string_view field);
// cifs, smb3, nfs, nfs4, fuse.sshfs, fuse.gvfsd-fuse and the other network file systems.
bool isNetworkType(std::string_view fsType);
const std::vector<std::string>& networkTypes();
// A mount the system keeps for itself, where the desktop keeps no Trash: the kernel's interface file
// systems and memory-backed ones (/dev/shm, /run, a tmpfs anywhere but under a user mount folder such as
// /media, /run/media or /mnt), and the system's own folders ("/", "/usr", "/var", "/tmp" and the like)
// when they are mount points of their own.
bool isSystemInternal(const MountEntry& mount);

// The mount whose mount point is the longest prefix of the absolute `path` (compared as bytes, at
// component boundaries); none for an empty table or a relative path.
std::optional<MountEntry> mountFor(const std::vector<MountEntry>& mounts, std::string_view path);

} // namespace MountTable

} // namespace sorvel::platform
