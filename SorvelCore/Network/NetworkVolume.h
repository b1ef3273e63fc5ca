// Which mount of the shared mount table holds a path, and whether a copy goes the network road: Linux
// has no local-volume flag, so a network volume is told by its file-system type.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "SorvelPlatform/Mounts/MountTable.h"

namespace sorvel::core::NetworkVolume {

// The path a mount is looked up with: the nearest existing ancestor (SMBMountInfo::existingAncestor)
// with its links resolved, or unresolved when that fails.
std::string lookupPath(const std::string& path);

// The mount that holds `path` (see lookupPath); none when the table has no mount for it.
std::optional<platform::MountEntry> mountOf(const std::string& path, const std::vector<platform::MountEntry>& mounts);

// A copy from `source` to the new path `destination` goes to the network copies when the destination's
// folder lies on a network volume and the source does not (an unknown source volume counts as local);
// network to network stays with the local engine.
bool takesNetworkRoad(const std::string& source, const std::string& destination,
                      const std::vector<platform::MountEntry>& mounts);

} // namespace sorvel::core::NetworkVolume
