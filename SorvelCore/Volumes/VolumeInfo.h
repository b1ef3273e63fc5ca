// One mounted volume as the program sees it (the sidebar lists it, ejecting takes it, mounting looks
// through it for a share that is mounted already), and the kinds volumes are sorted into.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sorvel::core {

struct VolumeKind {
    enum class Case { internal, external, diskImage, network, other };

    Case kind = Case::other;
    // Only for network volumes: "smb", "nfs", or the file-system type of another network file system.
    std::string protocolName;

    static VolumeKind internal() { return {Case::internal, {}}; }
    static VolumeKind external() { return {Case::external, {}}; }
    static VolumeKind diskImage() { return {Case::diskImage, {}}; }
    static VolumeKind network(std::string protocolName) { return {Case::network, std::move(protocolName)}; }
    static VolumeKind other() { return {Case::other, {}}; }

    bool isNetwork() const { return kind == Case::network; }
    // "Internal disk", "External disk", "Disk image", "Network volume (SMB)", "Volume", localised.
    std::string localizedName() const;
    // The case name; a network kind reads network(protocolName: "smb").
    std::string text() const;

    bool operator==(const VolumeKind&) const = default;
};

struct VolumeInfo {
    std::string name;
    std::string mountPath;
    VolumeKind kind;
    bool isEjectable = false;
    bool isRemovable = false;
    bool isInternal = false;
    bool isReadOnly = false;
    bool isBootVolume = false;
    std::optional<std::int64_t> totalCapacity;
    std::optional<std::int64_t> availableCapacity;
    // The mount table's type ("ext4", "cifs"); a GVfs share's is its backend ("smb-share"). Empty when
    // the mount table does not list the mount.
    std::string fileSystem;
    std::optional<std::string> fileSystemDescription;
    // The address the volume is mounted again with (network volumes), never with a password.
    std::optional<std::string> remountURL;

    const std::string& id() const { return mountPath; }
    // Never the boot volume; ejectable and removable volumes, and external, disk-image and network ones.
    bool canEject() const;
    // A network volume of SMB: a kernel cifs/smb3 mount or a GVfs share.
    bool isSMB() const { return kind.isNetwork() && kind.protocolName == "smb"; }

    bool operator==(const VolumeInfo&) const = default;
};

} // namespace sorvel::core
