// What a scan covers: the roots, the devices it may descend on, the folders it skips, the category rules
// and the size figures that frame its result. Plain values, compared field by field.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "SorvelDiskUsage/Categories/FileCategory.h"

namespace sorvel::diskusage {

struct UnscannedVolume {
    std::string name;
    // The text of its primary role, such as "Preboot" or "VM".
    std::string role;
    std::int64_t bytes = 0;

    bool operator==(const UnscannedVolume&) const = default;
};

struct ScanScope {
    std::string displayName;
    std::string snapshotKey;
    std::optional<std::int64_t> capacity;
    std::optional<std::int64_t> free;
    std::optional<std::int64_t> totalUsed;
    // The expected total of the scan.
    std::int64_t scannedVolumesUsed = 0;
    bool isEstimate = false;
    std::vector<UnscannedVolume> unscannedVolumes;

    std::int64_t unscannedBytes() const;

    bool operator==(const ScanScope&) const = default;
};

struct ScanPlan {
    enum class Kind { volume, folder };

    struct Root {
        std::string path;
        std::string displayName;
        // 64-bit device numbers the folder itself lies on; empty restricts nothing.
        std::set<std::uint64_t> allowedDevices;

        bool operator==(const Root&) const = default;
    };

    Kind kind = Kind::folder;
    std::string rootName;
    std::string rootPath;
    std::vector<Root> roots;
    std::set<std::string> skipPaths;
    std::set<std::string> enterableMountPoints;
    bool applyLocationRules = false;
    std::optional<FileCategory> initialCategory;
    ScanScope scope;
    bool isPartial = false;

    bool operator==(const ScanPlan&) const = default;
};

// "volume" and "folder".
std::string_view rawValue(ScanPlan::Kind kind);
std::optional<ScanPlan::Kind> scanPlanKindFromRaw(std::string_view raw);

} // namespace sorvel::diskusage
