// The English texts of the disk-usage module live here, compiled in, so the scanner needs no resource
// files at run time; translations replace them through setTable.
#include "SorvelDiskUsage/Categories/DiskUsageLocalization.h"

#include <mutex>
#include <shared_mutex>

#include "SorvelBase/Text/Localization.h"

namespace sorvel::diskusage {

namespace {

const std::map<std::string, std::string, std::less<>>& englishTable()
{
    static const std::map<std::string, std::string, std::less<>> table{
        {"category.images", "Images"},
        {"category.videos", "Videos"},
        {"category.audio", "Audio"},
        {"category.documents", "Documents"},
        {"category.archives", "Archives"},
        {"category.applications", "Applications"},
        {"category.developer", "Developer"},
        {"category.system", "System"},
        {"category.other", "Other"},
        {"category.free", "Free"},
        {"pseudo.otherVolumes", "Other Volumes"},
        {"pseudo.hidden", "Hidden Space"},
        {"pseudo.otherVolumes.explanation",
         "Space used by other volumes on the same disk that this scan did not enter."},
        {"pseudo.hidden.explanation",
         "Space the file system reports as used but that no scanned item accounts for: snapshots, "
         "metadata, and folders that could not be read."},
        {"error.rootUnreadable", "The folder “%1$@” cannot be read: %2$@"},
    };
    return table;
}

std::shared_mutex translationMutex;
std::map<std::string, std::string, std::less<>>& translations()
{
    static std::map<std::string, std::string, std::less<>> table;
    return table;
}

} // namespace

std::string DiskUsageLocalization::string(std::string_view key)
{
    {
        std::shared_lock lock(translationMutex);
        const auto& translated = translations();
        if (auto it = translated.find(key); it != translated.end()) {
            return it->second;
        }
    }
    const auto& english = englishTable();
    if (auto it = english.find(key); it != english.end()) {
        return it->second;
    }
    return std::string(key);
}

void DiskUsageLocalization::setTable(std::map<std::string, std::string> table)
{
    std::unique_lock lock(translationMutex);
    translations() = {table.begin(), table.end()};
}

std::string L10n::format(std::string_view key, const std::vector<std::string>& arguments)
{
    return formatTemplate(DiskUsageLocalization::string(key), arguments);
}

} // namespace sorvel::diskusage
