// The icon rule by location.
#include "SorvelCore/Local/IconSource.h"

#include "SorvelCore/Local/NetworkMounts.h"

namespace sorvel::core {

IconSource IconSource::choose(const FileItem& item, const std::vector<std::string>& networkMounts)
{
    const auto& location = item.location;
    if (location.isLocal())
        return NetworkMounts::contains(location.path(), networkMounts) ? type() : file(location.path());
    // The applications view is no folder on Linux: its icon is the folder type's.
    return type();
}

} // namespace sorvel::core
