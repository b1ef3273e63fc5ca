// Small pieces the operation centre's commands share: how locations are written into log parameters,
// the folders that hold items, the count and size lines of summaries, and the file paths of the items
// the local file services can take.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "SorvelBase/Model/FileItem.h"
#include "SorvelBase/Model/FileLocation.h"

namespace sorvel::app::CommandSupport {

// Log parameters list at most this many paths.
inline constexpr std::size_t loggedPaths = 20;

// The paths of the first 20 locations joined by "|": a server item by its path on the server, the
// applications view as "/Applications".
std::string joinedPaths(const std::vector<FileLocation>& locations);
std::string joinedPaths(const std::vector<FileItem>& items);

std::vector<FileLocation> locationsOf(const std::vector<FileItem>& items);
// The parent folder of each item that has one, in item order, repeats kept.
std::vector<FileLocation> parentsOf(const std::vector<FileItem>& items);

// A count as a "%@" argument takes it: an integer of the current locale, with grouping.
QString countText(std::int64_t count);
// "1 item — 5 KB" or "%d items — %@": the summary of a finished copy or move.
QString itemsSummary(std::int64_t items, std::int64_t bytes);

// The local file path the archive, tag and quarantine services take for a location: a local path
// itself, "/Applications" for the applications view, none for a server item.
std::optional<std::string> localFilePath(const FileLocation& location);

} // namespace sorvel::app::CommandSupport
