#include "Sorvel/Operations/CommandSupport.h"

#include "Sorvel/State/Localization.h"
#include "SorvelBase/Format/Format.h"

namespace sorvel::app::CommandSupport {

std::string joinedPaths(const std::vector<FileLocation>& locations)
{
    std::string text;
    for (std::size_t i = 0; i < locations.size() && i < loggedPaths; ++i) {
        text += (i == 0 ? "" : "|") + locations[i].path();
    }
    return text;
}

std::string joinedPaths(const std::vector<FileItem>& items)
{
    return joinedPaths(locationsOf(items));
}

std::vector<FileLocation> locationsOf(const std::vector<FileItem>& items)
{
    std::vector<FileLocation> locations;
    locations.reserve(items.size());
    for (const auto& item : items) {
        locations.push_back(item.location);
    }
    return locations;
}

std::vector<FileLocation> parentsOf(const std::vector<FileItem>& items)
{
    std::vector<FileLocation> parents;
    for (const auto& item : items) {
        if (auto parent = item.location.parent()) {
            parents.push_back(*parent);
        }
    }
    return parents;
}

QString countText(std::int64_t count)
{
    return QString::fromStdString(Format::count(count));
}

QString itemsSummary(std::int64_t items, std::int64_t bytes)
{
    const auto size = Format::bytes(bytes);
    return items == 1 ? L("1 item \u2014 %@", size) : L("%d items \u2014 %@", Count{items}, size);
}

std::optional<std::string> localFilePath(const FileLocation& location)
{
    if (location.isRemote()) {
        return std::nullopt;
    }
    return location.path();
}

} // namespace sorvel::app::CommandSupport
