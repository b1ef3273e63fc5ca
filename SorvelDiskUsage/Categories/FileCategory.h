// The ten file categories of the disk-usage scanner: their raw values, string-table keys, log names and
// colours. A node's category row has one slot per content category, in raw-value order.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sorvel::diskusage {

enum class FileCategory : std::uint8_t {
    images = 0,
    videos = 1,
    audio = 2,
    documents = 3,
    archives = 4,
    applications = 5,
    developer = 6,
    system = 7,
    other = 8,
    free = 9,
};

struct CategoryRGB {
    double red;
    double green;
    double blue;
    bool operator==(const CategoryRGB&) const = default;
};

namespace FileCategories {

// Slots of a category row: every case but `free`.
inline constexpr int contentCount = 9;

inline constexpr std::array<FileCategory, 10> allCases{
    FileCategory::images,   FileCategory::videos,       FileCategory::audio,     FileCategory::documents,
    FileCategory::archives, FileCategory::applications, FileCategory::developer, FileCategory::system,
    FileCategory::other,    FileCategory::free,
};

inline constexpr std::array<FileCategory, contentCount> contentCases{
    FileCategory::images,    FileCategory::videos,   FileCategory::audio,
    FileCategory::documents, FileCategory::archives, FileCategory::applications,
    FileCategory::developer, FileCategory::system,   FileCategory::other,
};

} // namespace FileCategories

constexpr int rawValue(FileCategory category)
{
    return static_cast<int>(category);
}

// The category of a stored raw value; none outside 0 to 9.
constexpr std::optional<FileCategory> fileCategoryFromRaw(std::int64_t raw)
{
    if (raw < 0 || raw > 9) {
        return std::nullopt;
    }
    return static_cast<FileCategory>(raw);
}

// Its identity in lists and JSON is its raw value.
constexpr int id(FileCategory category)
{
    return rawValue(category);
}

// "category.images" and so on: the key of the category's name in the module's string table.
std::string_view localizationKey(FileCategory category);
// The fixed English name used in log parameters.
std::string_view logName(FileCategory category);
// The category's name in the current language.
std::string localizedName(FileCategory category);
CategoryRGB rgb(FileCategory category);

} // namespace sorvel::diskusage
