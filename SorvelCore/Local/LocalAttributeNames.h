// The attribute names the tag and origin services share with other programs, and the check that an
// item can carry user attributes at all (Linux keeps them off symbolic links).
#pragma once

#include <string>

namespace sorvel::core::LocalAttributeNames {

inline constexpr const char* userTags = "com.apple.metadata:_kMDItemUserTags";
inline constexpr const char* finderInfo = "com.apple.FinderInfo";
inline constexpr const char* whereFroms = "com.apple.metadata:kMDItemWhereFroms";
inline constexpr const char* quarantine = "com.apple.quarantine";
// What Linux file managers and tools read and write.
inline constexpr const char* xdgTags = "user.xdg.tags";
inline constexpr const char* xdgOrigin = "user.xdg.origin.url";
inline constexpr const char* xdgReferrer = "user.xdg.referrer.url";

// Throws SorvelError::notFound when lstat fails, and SorvelError::unsupported for a symbolic link,
// which cannot take user attributes on Linux.
void requireAttributeCarrier(const std::string& path);

} // namespace sorvel::core::LocalAttributeNames
