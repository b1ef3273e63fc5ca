// The English texts of the disk-usage module live here, compiled in, so the scanner needs no resource
// files at run time. They are read through the program's one translation table, so category names and
// pseudo-items speak the interface language; setTable puts texts of its own before both.
#include "SorvelDiskUsage/Categories/DiskUsageLocalization.h"

#include <mutex>
#include <shared_mutex>

#include "SorvelBase/Text/Localization.h"

namespace sorvel::diskusage {

namespace {

// Marks an English text for the translation check of the program; the translation happens at look-up.
constexpr const char* L(const char* english)
{
    return english;
}

const std::map<std::string, std::string, std::less<>>& englishTable()
{
    static const std::map<std::string, std::string, std::less<>> table{
        {"category.images", L("Images")},
        {"category.videos", L("Videos")},
        {"category.audio", L("Audio")},
        {"category.documents", L("Documents")},
        {"category.archives", L("Archives")},
        {"category.applications", L("Applications")},
        {"category.developer", L("Developer")},
        {"category.system", L("System")},
        {"category.other", L("Other")},
        {"category.free", L("Free")},
        {"pseudo.otherVolumes", L("Other Volumes")},
        {"pseudo.hidden", L("Hidden Space")},
        {"pseudo.otherVolumes.explanation",
         L("Space used by other volumes on the same disk that this scan did not enter.")},
        {"pseudo.hidden.explanation",
         L("Space the file system reports as used but that no scanned item accounts for: snapshots, "
           "metadata, and folders that could not be read.")},
        {"error.rootUnreadable", L("The folder “%1$@” cannot be read: %2$@")},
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
        return localizedTemplate(it->second);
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
