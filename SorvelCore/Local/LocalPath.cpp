/*
 * Unwraps a location into the path that local file calls need, throwing for a remote one.
 */
#include "SorvelCore/Local/LocalPath.h"

#include "SorvelBase/Errors/SorvelError.h"

namespace sorvel::core {

std::string localPath(const FileLocation& location)
{
    if (location.isRemote()) {
        throw SorvelError::unsupported("remote location given to the local provider");
    }
    return location.path();
}

} // namespace sorvel::core
