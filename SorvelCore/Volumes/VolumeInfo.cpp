#include "SorvelCore/Volumes/VolumeInfo.h"

#include <QString>

#include "SorvelBase/Text/Localization.h"

namespace sorvel::core {

std::string VolumeKind::localizedName() const
{
    switch (kind) {
    case Case::internal:
        return L("Internal disk");
    case Case::external:
        return L("External disk");
    case Case::diskImage:
        return L("Disk image");
    case Case::network:
        return L("Network volume (%@)", QString::fromStdString(protocolName).toUpper().toStdString());
    case Case::other:
        break;
    }
    return L("Volume");
}

std::string VolumeKind::text() const
{
    switch (kind) {
    case Case::internal:
        return "internal";
    case Case::external:
        return "external";
    case Case::diskImage:
        return "diskImage";
    case Case::network:
        return "network(protocolName: \"" + protocolName + "\")";
    case Case::other:
        break;
    }
    return "other";
}

bool VolumeInfo::canEject() const
{
    if (isBootVolume) {
        return false;
    }
    if (isEjectable || isRemovable) {
        return true;
    }
    return kind.kind == VolumeKind::Case::external || kind.kind == VolumeKind::Case::diskImage ||
           kind.isNetwork();
}

} // namespace sorvel::core
