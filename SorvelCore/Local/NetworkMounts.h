// The mount points of network file systems, and whether a path lies below one of them. The listing
// uses the answer to skip work that is slow over the network, the icon code to skip file icons.
#pragma once

#include <string>
#include <vector>

namespace sorvel::core::NetworkMounts {

// In the kernel's order; empty when the mount table cannot be read.
std::vector<std::string> current();
// True when `path` lies strictly below one of the mount points (a mount point is not inside itself).
bool contains(const std::string& path, const std::vector<std::string>& mountPoints);

} // namespace sorvel::core::NetworkMounts
