// The volumes the disk-usage window offers for scanning: one mounted file system as the mount table
// reports it, and one entry of the offer, which covers one or more of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvel::diskusage {

struct MountedVolume {
    // The label, else "File System" for "/", else the mount point's last component.
    std::string name;
    std::string mountPoint;
    // The mount source: "/dev/sda1", "//server/share", "tmpfs".
    std::string device;
    std::string fsType;
    // The file system's 64-bit device number (major:minor of the mount table).
    std::uint64_t deviceID = 0;
    std::int64_t capacity = 0;
    // Space an ordinary user may still fill.
    std::int64_t available = 0;
    // Total minus free blocks: the reserved blocks count as free here.
    std::int64_t used = 0;
    bool isInternal = false;
    bool isRemovable = false;
    bool isNetwork = false;
    bool isReadOnly = false;
    bool isBrowsable = false;
    bool isRoot = false;
    std::optional<std::string> volumeUUID;

    const std::string& id() const { return mountPoint; }

    bool operator==(const MountedVolume&) const = default;
};

struct DiskVolume {
    enum class Kind { bootContainer, plain };

    // "mnt:" and the mount point.
    std::string id;
    std::string displayName;
    Kind kind = Kind::plain;
    std::vector<MountedVolume> members;
    std::int64_t capacity = 0;
    std::int64_t free = 0;
    // capacity − free, never below 0.
    std::int64_t used = 0;
    bool isInternal = false;
    bool isRemovable = false;
    bool isNetwork = false;
    // Names the volume's snapshot folder across runs: the file-system UUID, else the mount point.
    std::string snapshotKey;

    bool isBoot() const { return kind == Kind::bootContainer; }
    // The member mounted at "/", else the first member; "/" without members.
    std::string primaryMountPoint() const;

    bool operator==(const DiskVolume&) const = default;
};

// "bootContainer" and "plain".
std::string_view rawValue(DiskVolume::Kind kind);
std::optional<DiskVolume::Kind> diskVolumeKindFromRaw(std::string_view raw);

} // namespace sorvel::diskusage
