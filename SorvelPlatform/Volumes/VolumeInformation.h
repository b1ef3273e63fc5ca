// What the system knows of a mounted volume beyond the mount table: its label and UUID from udev's
// /dev/disk/by-label and by-uuid links, and whether its block device is removable or sits on USB,
// from sysfs. Volume lists and the volume monitor read these through here.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "SorvelPlatform/Mounts/MountTable.h"

namespace sorvel::platform {

struct BlockDeviceFacts {
    // The kernel's name of the device ("sda1", "loop0").
    std::string name;
    // The disk's "removable" flag (a partition takes its disk's).
    bool removable = false;
    // The device hangs off a USB bus: a medium the user plugs and ejects.
    bool onUSB = false;

    bool operator==(const BlockDeviceFacts&) const = default;
};

class VolumeInformation {
public:
    // Where the facts live; tests and containers point them elsewhere.
    struct Roots {
        std::string devDisk = "/dev/disk";
        std::string sys = "/sys";
    };

    // Reads the by-label and by-uuid links once; a missing folder (no udev) means no labels.
    static VolumeInformation read(const Roots& roots);
    static VolumeInformation read() { return read(Roots{}); }

    // Keyed by the block device's number (its st_rdev).
    std::optional<std::string> label(std::uint64_t device) const;
    std::optional<std::string> uuid(std::uint64_t device) const;
    // sysfs facts of a block device; none for a device sysfs does not list.
    std::optional<BlockDeviceFacts> blockDevice(std::uint64_t device) const;

    // The block device behind a mount: the device node its source names ("/dev/sda1", resolved through
    // links), else the mount's own major:minor when that is a block device. None for tmpfs, network
    // and other sourceless file systems.
    std::optional<std::uint64_t> deviceOf(const MountEntry& mount) const;

    // udev writes a link name with every byte outside its safe set as "\xHH"; this gives the bytes back.
    static std::string decodeLinkName(std::string_view name);

private:
    Roots roots_;
    std::map<std::uint64_t, std::string> labels_;
    std::map<std::uint64_t, std::string> uuids_;
};

} // namespace sorvel::platform
