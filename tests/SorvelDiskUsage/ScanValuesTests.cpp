// The values a scan hands out: phases by raw text, derived totals, the result's denominator, the error.
#include "SorvelDiskUsage/Scan/ScanError.h"
#include "SorvelDiskUsage/Scan/ScanResult.h"

#include <cerrno>

#include <gtest/gtest.h>

#include "SorvelDiskUsage/Tree/DiskTreeBuilder.h"

namespace sorvel::diskusage {
namespace {

TEST(SorvelDiskUsageScanProgress, PhasesByRawText)
{
    for (auto phase :
         {ScanProgress::Phase::preparing, ScanProgress::Phase::scanning, ScanProgress::Phase::finalizing,
          ScanProgress::Phase::finished, ScanProgress::Phase::cancelled}) {
        EXPECT_EQ(scanPhaseFromRaw(rawValue(phase)), phase);
    }
    EXPECT_EQ(rawValue(ScanProgress::Phase::finalizing), "finalizing");
    EXPECT_FALSE(scanPhaseFromRaw("Scanning"));
    EXPECT_FALSE(scanPhaseFromRaw("FINISHED"));
    EXPECT_FALSE(scanPhaseFromRaw(""));
}

TEST(SorvelDiskUsageScanStats, DerivedFigures)
{
    ScanStats stats;
    stats.files = 90;
    stats.directories = 10;
    stats.duration = 4;
    EXPECT_EQ(stats.items(), 100);
    EXPECT_DOUBLE_EQ(stats.itemsPerSecond(), 25);
    stats.duration = 0;
    EXPECT_EQ(stats.itemsPerSecond(), 0);
    stats.duration = -1;
    EXPECT_EQ(stats.itemsPerSecond(), 0);

    ScanStats other = stats;
    EXPECT_EQ(other, stats);
    EXPECT_EQ(std::hash<ScanStats>{}(other), std::hash<ScanStats>{}(stats));
    other.unreadableSamples.push_back("/root");
    EXPECT_NE(other, stats);
}

TEST(SorvelDiskUsageScanResult, UsedForPercentagesIsNeverZero)
{
    ScanPlan plan;
    plan.scope.snapshotKey = "key";
    DiskTreeBuilder empty("r", "/r");
    ScanResult emptyResult(std::move(empty).build(), plan, {}, std::chrono::system_clock::now());
    EXPECT_EQ(emptyResult.usedForPercentages(), 1);
    EXPECT_EQ(emptyResult.scope().snapshotKey, "key");

    DiskTreeBuilder full("r", "/r");
    full.addFile(full.root(), "f", 4096, 4096, 100, FileCategory::other);
    ScanResult fullResult(std::move(full).build(), plan, {}, std::chrono::system_clock::now());
    EXPECT_EQ(fullResult.usedForPercentages(), 4096);
    EXPECT_THROW(ScanResult(nullptr, plan, {}, {}), std::invalid_argument);
}

TEST(SorvelDiskUsageScanError, DescribesPathAndSystemMessage)
{
    const auto error = ScanError::rootUnreadable("/mnt/gone", ENOENT);
    const std::string text = error.what();
    EXPECT_NE(text.find("/mnt/gone"), std::string::npos);
    EXPECT_NE(text.find(POSIXText::message(ENOENT)), std::string::npos);
    EXPECT_EQ(error.issueIdentity().domain, IssueDomain::posix);
    EXPECT_EQ(error.issueIdentity().code, ENOENT);
    EXPECT_EQ(error.issueIdentity().path, "/mnt/gone");
}

TEST(SorvelDiskUsageScanPlan, KindsAndUnscannedBytes)
{
    EXPECT_EQ(scanPlanKindFromRaw("volume"), ScanPlan::Kind::volume);
    EXPECT_EQ(rawValue(ScanPlan::Kind::folder), "folder");
    EXPECT_FALSE(scanPlanKindFromRaw("Volume"));
    ScanScope scope;
    scope.unscannedVolumes = {{"Preboot", "Preboot", 100}, {"VM", "VM", 23}};
    EXPECT_EQ(scope.unscannedBytes(), 123);
}

} // namespace
} // namespace sorvel::diskusage
