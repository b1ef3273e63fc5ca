// The one place that says why a link's tags and origins cannot change.
#include "SorvelCore/Local/LocalAttributeNames.h"

#include <sys/stat.h>

#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Text/Localization.h"

namespace sorvel::core::LocalAttributeNames {

void requireAttributeCarrier(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        throw SorvelError::notFound(path);
    if (S_ISLNK(st.st_mode))
        throw SorvelError::unsupported(
            L("Symbolic links cannot carry tags or download information on this system: %@", path));
}

} // namespace sorvel::core::LocalAttributeNames
