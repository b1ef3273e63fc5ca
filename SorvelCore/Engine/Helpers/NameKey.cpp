#include "SorvelCore/Engine/Helpers/NameKey.h"

#include "SorvelCore/Util/NameUtil.h"

namespace sorvel::core {

std::string nameKey(const std::string& name, bool caseInsensitive)
{
    if (!caseInsensitive) {
        return name;
    }
    return NameUtil::caseKey(name);
}

} // namespace sorvel::core
