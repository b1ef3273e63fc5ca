// What the disk-usage window scans: a whole volume, named by its identifier, or one folder, by its
// absolute path. Plain values, compared and hashed by case and text.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace sorvel::diskusage {

struct DiskUsageTarget {
    enum class Kind { volume = 0, folder = 1 };

    Kind kind = Kind::volume;
    // The volume's `id`, or the folder's path.
    std::string value;

    static DiskUsageTarget volume(std::string id) { return {Kind::volume, std::move(id)}; }
    static DiskUsageTarget folder(std::string path) { return {Kind::folder, std::move(path)}; }

    bool isVolume() const { return kind == Kind::volume; }
    bool isFolder() const { return kind == Kind::folder; }

    // How logs write it: "volume:" or "folder:" followed by the text.
    std::string logText() const;

    bool operator==(const DiskUsageTarget&) const = default;
};

} // namespace sorvel::diskusage

template <> struct std::hash<sorvel::diskusage::DiskUsageTarget> {
    std::size_t operator()(const sorvel::diskusage::DiskUsageTarget& target) const noexcept;
};
