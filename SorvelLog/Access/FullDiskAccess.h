// The privacy gate some desktops put on reading parts of the home folder. Linux has none, so the probe
// answers granted and no location counts as protected; callers keep one code path for every platform.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sorvel::FullDiskAccess {

enum class Status { granted, denied, undetermined };
std::string_view rawValue(Status status);
std::optional<Status> statusFromRaw(std::string_view raw);

Status probe();
bool isTCCProtectedLocation(const std::string& path);

} // namespace sorvel::FullDiskAccess
