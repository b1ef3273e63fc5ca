// Turns the user's choice of a volume or a folder into the plan the scanner runs: roots, allowed
// devices, skipped folders and the size figures that frame the result. Never fails.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "SorvelDiskUsage/Scan/ScanPlan.h"
#include "SorvelDiskUsage/Volumes/DiskVolume.h"

namespace sorvel::diskusage {

namespace ScanPlanner {

// Folders whose contents are temporary: a folder scan inside them starts with no category.
const std::vector<std::string_view>& temporaryFolders();

ScanPlan plan(const DiskVolume& volume, const std::vector<std::string>& excluding, bool partial);
// The folder is standardised and, when it names a symbolic link or lies below one, resolved, so the
// scan reads what the user pointed at. An estimate (the last snapshot's total) replaces the volume's
// used bytes as the expected total.
ScanPlan plan(const std::string& folder, const std::vector<DiskVolume>& volumes,
              std::optional<std::int64_t> estimate, const std::vector<std::string>& excluding, bool partial);

// "~" expanded, "." and empty components dropped, ".." taken back lexically, no trailing "/".
std::string standardize(std::string_view path);
// The device of the path itself (lstat); empty when it cannot be examined.
std::set<std::uint64_t> deviceSet(const std::string& path);

} // namespace ScanPlanner

} // namespace sorvel::diskusage
