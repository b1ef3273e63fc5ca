/*
 * Climbs from the item's parent until realpath resolves a folder, then joins the components passed
 * on the way back on. The item itself is not resolved, and if not even the root resolves, the path
 * is answered unchanged.
 */
#include "SorvelPlatform/Paths/PhysicalPath.h"

#include <cstdlib>

#include "SorvelBase/Model/RemotePath.h"

namespace sorvel::platform {

std::string physicalPath(const std::string& path)
{
    std::string folder = RemotePath::parent(path);
    std::string rest = RemotePath::lastComponent(path);
    for (;;) {
        if (char* resolved = ::realpath(folder.c_str(), nullptr)) {
            std::string real = resolved;
            std::free(resolved);
            return RemotePath::join(real, rest);
        }
        if (folder == "/" || folder.empty()) {
            return path;
        }
        rest = RemotePath::join(RemotePath::lastComponent(folder), rest);
        folder = RemotePath::parent(folder);
    }
}

} // namespace sorvel::platform
