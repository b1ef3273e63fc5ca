// Finds what can be scanned: the kernel's mount table, less pseudo file systems, bind mounts and
// mounts hidden below another, each file system one entry, the root first and network shares last.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SorvelDiskUsage/Volumes/DiskVolume.h"
#include "SorvelPlatform/Mounts/MountTable.h"
#include "SorvelPlatform/Volumes/VolumeInformation.h"

namespace sorvel::diskusage {

namespace VolumeDiscovery {

inline constexpr const char* mountTablePath = "/proc/self/mountinfo";

// The ordered entries to offer, logged as "Volumes discovered".
std::vector<DiskVolume> discover();
// The mounted file systems in mount-table order, filtered; an unreadable table gives none and an
// error line "Mount table unreadable".
std::vector<MountedVolume> mountedVolumes(const std::string& tablePath = mountTablePath,
                                          const platform::VolumeInformation& information =
                                              platform::VolumeInformation::read());
// The same over a table already read; each kept mount is measured with statvfs.
std::vector<MountedVolume> mountedVolumes(const std::vector<platform::MountEntry>& table,
                                          const platform::VolumeInformation& information);
// Every browsable file system and "/" as an entry, in entry order.
std::vector<DiskVolume> group(const std::vector<MountedVolume>& mounted);
// Whether a comes before b: the boot entry first, network entries last, then by name as a file
// list sorts names (case-insensitive, digits by value).
bool comesBefore(const DiskVolume& a, const DiskVolume& b);
// The entry whose member's mount point is the longest prefix of the absolute path (at component
// boundaries, as bytes); the earlier of equal ones.
std::optional<DiskVolume> volume(std::string_view containing, const std::vector<DiskVolume>& in);

// Kernel file systems that hold no user data (proc, sysfs, cgroup and the like).
bool isPseudoFileSystem(std::string_view fsType);
// Mount points a user does not browse: below /proc, /sys, /dev and /run, except /run/media.
bool isHiddenLocation(std::string_view mountPoint);

} // namespace VolumeDiscovery

} // namespace sorvel::diskusage
