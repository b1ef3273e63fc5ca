// The finished scan value; a result always holds a tree, since every tree holds at least its root.
#include "SorvelDiskUsage/Scan/ScanResult.h"

#include <algorithm>
#include <stdexcept>

namespace sorvel::diskusage {

ScanResult::ScanResult(std::shared_ptr<const DiskTree> tree_, ScanPlan plan_, ScanStats stats_,
                       std::chrono::system_clock::time_point date_)
    : tree(std::move(tree_)), plan(std::move(plan_)), stats(std::move(stats_)), date(date_)
{
    if (!tree) {
        throw std::invalid_argument("ScanResult needs a tree");
    }
}

std::int64_t ScanResult::usedForPercentages() const
{
    return std::max<std::int64_t>(1, tree->consumed(tree->root()));
}

} // namespace sorvel::diskusage
