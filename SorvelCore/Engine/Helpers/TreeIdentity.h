// Whether a local folder lies inside another one, decided by device and inode along the folder's real
// chain of parents rather than by path text, so links and bind mounts cannot hide the relation.
#pragma once

#include <string>

namespace sorvel::core::TreeIdentity {

// True when `folder` is `ancestor` itself or lies anywhere below it. False when either cannot be
// examined (the path test of the caller still applies then).
bool isAtOrInside(const std::string& folder, const std::string& ancestor);

} // namespace sorvel::core::TreeIdentity
