// Network mounts from the mount table, recognised by file-system type.
#include "SorvelCore/Local/NetworkMounts.h"

#include "SorvelPlatform/Mounts/MountTable.h"

namespace sorvel::core::NetworkMounts {

std::vector<std::string> current()
{
    std::vector<std::string> points;
    for (const auto& mount : platform::MountTable::current())
        if (mount.isNetwork())
            points.push_back(mount.mountPoint);
    return points;
}

bool contains(const std::string& path, const std::vector<std::string>& mountPoints)
{
    for (const auto& point : mountPoints) {
        std::string prefix = !point.empty() && point.back() == '/' ? point : point + "/";
        if (path.compare(0, prefix.size(), prefix) == 0)
            return true;
    }
    return false;
}

} // namespace sorvel::core::NetworkMounts
