// Progress snapshots, the smoothed rate and the rate history.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "SorvelBase/Settings/Settings.h"
#include "SorvelBase/Transfer/TransferProgress.h"
#include "SorvelBase/Transfer/TransferTypes.h"

using namespace sorvel;

TEST(TransferProgress, FractionAndEta)
{
    TransferProgress p;
    EXPECT_EQ(p.fraction(), std::nullopt);
    p.itemsDone = 3;
    p.itemsTotal = 4;
    EXPECT_EQ(p.fraction(), 0.75);
    p.bytesDone = 150;
    p.bytesTotal = 100;
    EXPECT_EQ(p.fraction(), 1.0);
    p.bytesDone = 50;
    p.bytesPerSecond = 1.0;
    EXPECT_EQ(p.eta(), std::nullopt);
    p.bytesPerSecond = 10;
    EXPECT_EQ(p.eta(), 5.0);
    p.bytesDone = 100;
    EXPECT_EQ(p.eta(), std::nullopt);
    EXPECT_EQ(transferPhaseFromRaw("finalizing"), TransferPhase::finalizing);
    EXPECT_EQ(transferStrategyKindFromRaw("tarPipe"), TransferStrategyKind::tarPipe);
    EXPECT_EQ(transferStrategyKindFromRaw("tar"), std::nullopt);
}

TEST(ThroughputMeter, SamplesAndSmoothing)
{
    ThroughputMeter m(0.3);
    EXPECT_EQ(m.update(0, 10.0), 0);
    EXPECT_EQ(m.update(500, 10.1), 0);        // too soon: the first sample stays
    EXPECT_EQ(m.update(1000, 10.25), 4000.0); // measured from the first sample
    EXPECT_DOUBLE_EQ(m.update(3000, 10.75), 4000.0 * 0.7 + 4000.0 * 0.3);
    m.reset();
    EXPECT_EQ(m.update(9000, 20.0), 0);
    EXPECT_EQ(m.smoothing(), 0.3);
}

TEST(SpeedHistory, BucketsInterpolationAndPeak)
{
    EXPECT_EQ(SpeedHistory(1).bucketCount(), 2);
    SpeedHistory h(10);
    EXPECT_TRUE(h.isEmpty());
    h.record(0.0, 10);
    h.record(0.5, 20);
    auto pts = h.points();
    ASSERT_EQ(pts.size(), 6u);
    const double expected[] = {10, 12, 14, 16, 18, 20};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_DOUBLE_EQ(pts[i].rate, expected[i]);
        EXPECT_DOUBLE_EQ(pts[i].fraction, (static_cast<double>(i) + 0.5) / 10);
    }
    h.record(1.0, 5);
    EXPECT_EQ(h.buckets()[9], 5.0);
    h.record(0.2, 50); // back in the past: overwrites, raises the peak, keeps the last index
    EXPECT_EQ(h.buckets()[2], 50.0);
    EXPECT_EQ(h.peak(), 50);
    h.record(0.3, -4);
    EXPECT_EQ(h.buckets()[3], 0.0);
    auto before = h;
    h.record(std::nan(""), 3);
    h.record(0.4, std::numeric_limits<double>::infinity());
    EXPECT_EQ(h, before);
}

TEST(TransferSettings, FromDefaultsClampsEveryValue)
{
    auto dir = testing::TempDir() + "/settings-transfer.conf";
    std::remove(dir.c_str());
    SettingsStore store(dir);
    SettingsKey::registerDefaults(store);
    EXPECT_EQ(TransferSettings::fromDefaults(store), (TransferSettings{16, TarPipeMode::automatic, 300, 4 << 20}));

    struct Case {
        std::int64_t inFlight;
        const char* mode;
        std::int64_t threshold;
        std::int64_t bufferMB;
        TransferSettings expected;
    };
    const Case cases[] = {
        {0, "never", 0, 0, {1, TarPipeMode::never, 1, 1 << 20}},
        {-5, "always", 100000, 4, {1, TarPipeMode::always, 100000, 4 << 20}},
        {200, "", 5, 1LL << 50, {64, TarPipeMode::automatic, 5, 1024LL << 20}},
        {8, "sometimes", 5, 2, {8, TarPipeMode::automatic, 5, 2 << 20}},
    };
    for (const auto& c : cases) {
        store.set(SettingsKey::sshMaxInFlight, c.inFlight);
        store.set(SettingsKey::sshTarMode, std::string(c.mode));
        store.set(SettingsKey::sshTarThreshold, c.threshold);
        store.set(SettingsKey::sshBufferLimitMB, c.bufferMB);
        EXPECT_EQ(TransferSettings::fromDefaults(store), c.expected) << c.mode;
    }
}

TEST(TransferItem, DestinationNameAndEquality)
{
    EXPECT_EQ(TransferItem("/a/b/", std::nullopt, ConflictResolution::skip).destinationName, "b");
    EXPECT_EQ(TransferItem("/", std::nullopt, ConflictResolution::skip).destinationName, "/");
    EXPECT_NE(TransferItem("/a", "a", ConflictResolution::skip), TransferItem("/a", "a", ConflictResolution::replace));
    EXPECT_EQ(conflictResolutionFromRaw("keepBoth"), ConflictResolution::keepBoth);
    EXPECT_EQ(conflictResolutionFromRaw("KeepBoth"), std::nullopt);
    EXPECT_EQ(rawValue(TarPipeMode::automatic), "auto");
}
