// Names and colours of the file categories, one table row per category in raw-value order.
#include "SorvelDiskUsage/Categories/FileCategory.h"

#include "SorvelDiskUsage/Categories/DiskUsageLocalization.h"

namespace sorvel::diskusage {

namespace {

struct CategoryFacts {
    std::string_view key;
    std::string_view logName;
    CategoryRGB rgb;
};

constexpr std::array<CategoryFacts, 10> facts{{
    {"category.images", "images", {0.98, 0.62, 0.11}},
    {"category.videos", "videos", {0.90, 0.30, 0.36}},
    {"category.audio", "audio", {0.73, 0.38, 0.88}},
    {"category.documents", "documents", {0.22, 0.55, 0.96}},
    {"category.archives", "archives", {0.63, 0.47, 0.33}},
    {"category.applications", "applications", {0.20, 0.74, 0.47}},
    {"category.developer", "developer", {0.10, 0.70, 0.78}},
    {"category.system", "system", {0.53, 0.56, 0.62}},
    {"category.other", "other", {0.71, 0.73, 0.40}},
    {"category.free", "free", {0.86, 0.87, 0.89}},
}};

const CategoryFacts& factsOf(FileCategory category)
{
    return facts[static_cast<std::size_t>(category) < facts.size() ? static_cast<std::size_t>(category) : 8];
}

} // namespace

std::string_view localizationKey(FileCategory category)
{
    return factsOf(category).key;
}

std::string_view logName(FileCategory category)
{
    return factsOf(category).logName;
}

std::string localizedName(FileCategory category)
{
    return DiskUsageLocalization::string(localizationKey(category));
}

CategoryRGB rgb(FileCategory category)
{
    return factsOf(category).rgb;
}

} // namespace sorvel::diskusage
