// A finished scan: its tree, shared by reference, the plan it followed, its totals and its date.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "SorvelDiskUsage/Scan/ScanPlan.h"
#include "SorvelDiskUsage/Scan/ScanProgress.h"
#include "SorvelDiskUsage/Tree/DiskTree.h"

namespace sorvel::diskusage {

struct ScanResult {
    std::shared_ptr<const DiskTree> tree;
    ScanPlan plan;
    ScanStats stats;
    std::chrono::system_clock::time_point date;

    ScanResult(std::shared_ptr<const DiskTree> tree, ScanPlan plan, ScanStats stats,
               std::chrono::system_clock::time_point date);

    const ScanScope& scope() const { return plan.scope; }
    // The root's consumed bytes, at least 1, so it can always divide.
    std::int64_t usedForPercentages() const;
};

} // namespace sorvel::diskusage
