#include "SorvelUpdate/Check/UpdateBuildSettings.h"

#ifndef SORVEL_UPDATE_MANIFEST_URL
#define SORVEL_UPDATE_MANIFEST_URL ""
#endif

namespace sorvel::update::UpdateBuildSettings {

std::string_view manifestURL()
{
    return SORVEL_UPDATE_MANIFEST_URL;
}

} // namespace sorvel::update::UpdateBuildSettings
