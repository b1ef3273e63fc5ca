// What a build is configured with for updates besides the signing key: the address of the manifest
// (the CMake setting SORVEL_UPDATE_MANIFEST_URL). No address is built in.
#pragma once

#include <string_view>

namespace sorvel::update::UpdateBuildSettings {

// The configured address, as configured; empty when the build names none.
std::string_view manifestURL();

} // namespace sorvel::update::UpdateBuildSettings
