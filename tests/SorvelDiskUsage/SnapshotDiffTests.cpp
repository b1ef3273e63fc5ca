// Growth between two snapshots: per path, and the ranked list with covered parents left out.
#include "SorvelDiskUsage/Snapshots/SnapshotDiff.h"

#include <gtest/gtest.h>

namespace sorvel::diskusage {
namespace {

DiskSnapshot snapshot(std::map<std::string, std::int64_t> entries, std::int64_t minimum)
{
    return DiskSnapshot("vol", "/", std::chrono::system_clock::time_point(std::chrono::seconds(1000)), 0,
                        false, minimum, std::move(entries));
}

std::vector<std::string> paths(const std::vector<GrowthEntry>& entries)
{
    std::vector<std::string> out;
    for (const auto& e : entries) {
        out.push_back(e.path);
    }
    return out;
}

TEST(SorvelDiskUsageSnapshotDiff, NewDirectoryRanksWithItsWholeSize)
{
    SnapshotDiff diff(snapshot({{"/", 10}}, 100), snapshot({{"/", 10}, {"/new", 500}}, 100), 12);
    ASSERT_EQ(diff.topGrowers().size(), 1u);
    EXPECT_EQ(diff.topGrowers()[0], (GrowthEntry{"/new", 0, 500}));
    EXPECT_EQ(diff.topGrowers()[0].delta(), 500);
    EXPECT_EQ(diff.delta("/new", 500), 500);
    EXPECT_EQ(diff.previousDate(), std::chrono::system_clock::time_point(std::chrono::seconds(1000)));
}

TEST(SorvelDiskUsageSnapshotDiff, ShrunkAndVanishedNeverRank)
{
    SnapshotDiff diff(snapshot({{"/a", 1000}, {"/gone", 900}}, 100), snapshot({{"/a", 400}}, 100), 12);
    EXPECT_TRUE(diff.topGrowers().empty());
    EXPECT_EQ(diff.delta("/a", 400), -600);
}

TEST(SorvelDiskUsageSnapshotDiff, MinimumIsInclusive)
{
    auto ranked = SnapshotDiff::rankGrowth({}, {{"/x", 100}, {"/y", 99}}, 12, 100);
    EXPECT_EQ(paths(ranked), (std::vector<std::string>{"/x"}));
}

TEST(SorvelDiskUsageSnapshotDiff, CoveredParents)
{
    auto covered = SnapshotDiff::rankGrowth({}, {{"/a", 100'000'000}, {"/a/b", 80'000'000}}, 12, 1);
    EXPECT_EQ(paths(covered), (std::vector<std::string>{"/a/b"}));
    auto both = SnapshotDiff::rankGrowth({}, {{"/a", 100'000'000}, {"/a/b", 79'999'999}}, 12, 1);
    EXPECT_EQ(paths(both), (std::vector<std::string>{"/a", "/a/b"}));
    // Each level explains four fifths of the one above: only the deepest remains.
    auto chain =
        SnapshotDiff::rankGrowth({}, {{"/", 1000}, {"/a", 900}, {"/a/b", 800}, {"/a/b/c", 700}}, 12, 1);
    EXPECT_EQ(paths(chain), (std::vector<std::string>{"/a/b/c"}));
}

TEST(SorvelDiskUsageSnapshotDiff, TiesByPathAndLimits)
{
    auto tie = SnapshotDiff::rankGrowth({}, {{"/b", 5}, {"/a", 5}}, 12, 1);
    EXPECT_EQ(paths(tie), (std::vector<std::string>{"/a", "/b"}));

    std::map<std::string, std::int64_t> thirty;
    for (int i = 0; i < 30; ++i) {
        thirty["/d" + std::to_string(100 + i)] = 1000 + i;
    }
    auto twelve = SnapshotDiff::rankGrowth({}, thirty, 12, 1);
    ASSERT_EQ(twelve.size(), 12u);
    EXPECT_EQ(twelve.front().path, "/d129");
    EXPECT_EQ(twelve.back().path, "/d118");
    EXPECT_EQ(
        SnapshotDiff::rankGrowth({}, {{"/1", 9}, {"/2", 9}, {"/3", 9}, {"/4", 9}, {"/5", 9}}, 12, 1).size(),
        5u);
    EXPECT_TRUE(SnapshotDiff::rankGrowth({}, thirty, 0, 1).empty());
    EXPECT_TRUE(SnapshotDiff::rankGrowth({}, thirty, -3, 1).empty());
}

TEST(SorvelDiskUsageSnapshotDiff, LargerThresholdOfTheTwoApplies)
{
    SnapshotDiff diff(snapshot({{"/", 0}}, 5'000'000), snapshot({{"/", 0}, {"/small", 2'000'000}}, 1'000'000),
                      12);
    EXPECT_EQ(diff.minimumBytes(), 5'000'000);
    EXPECT_TRUE(diff.topGrowers().empty());
    EXPECT_EQ(diff.delta("/small", 2'000'000), 2'000'000);
    EXPECT_EQ(diff.delta("/unrecorded", 6'000'000), 6'000'000);
    EXPECT_EQ(diff.delta("/unrecorded", 4'999'999), std::nullopt);
}

TEST(SorvelDiskUsageSnapshotDiff, HostileSizesDoNotOverflow)
{
    const auto low = std::numeric_limits<std::int64_t>::min();
    const auto high = std::numeric_limits<std::int64_t>::max();
    auto ranked = SnapshotDiff::rankGrowth({{"/a", low}}, {{"/a", high}}, 12, 1);
    ASSERT_EQ(ranked.size(), 1u);
    EXPECT_EQ(ranked[0].delta(), high);
}

} // namespace
} // namespace sorvel::diskusage
