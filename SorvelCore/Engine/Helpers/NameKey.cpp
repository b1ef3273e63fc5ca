#include "SorvelCore/Engine/Helpers/NameKey.h"

#include <QString>

namespace sorvel::core {

std::string nameKey(const std::string& name, bool caseInsensitive)
{
    if (!caseInsensitive) {
        return name;
    }
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).toLower().toStdString();
}

} // namespace sorvel::core
