// The life of a scan with the preview source: the phases it passes, cancelling a first scan and a
// rescan, no report after a cancel, a newer scan that replaces a running one, the privacy gate, a
// target that cannot be planned, a failing scanner, and the snapshots with the growth since the last.
#include <atomic>

#include <gtest/gtest.h>

#include "SorvelDiskUsage/Scan/ScanError.h"
#include "tests/SorvelDiskUsageUI/UITestSupport.h"

namespace sorvel::diskusage::testing {
namespace {

using Kind = DiskUsageViewModel::Phase::Kind;

class ScanLifecycle : public ModelFixture {
protected:
    std::unique_ptr<DiskUsageViewModel> readyModel()
    {
        auto model = makeModel();
        EXPECT_TRUE(await([&](auto done) { model->loadVolumes(done); }));
        return model;
    }

    ScanLifecycle()
    {
        // The next `holds` scans wait until the test releases them or they are cancelled.
        source->beforeScan = [this] {
            if (holds.fetch_sub(1) <= 0) {
                holds = 0;
                return;
            }
            held = true;
            while (!release) {
                checkCancellation();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        };
    }
    void holdScans() { holds = 1; }

    std::atomic<int> holds{0};
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
};

TEST_F(ScanLifecycle, AFirstScanAndARescanShowTheirResultsAndTheGrowthBetweenThem)
{
    auto model = readyModel();
    ASSERT_TRUE(scanToEnd(*model));
    EXPECT_EQ(model->phase().kind, Kind::done);
    EXPECT_FALSE(model->progress());
    EXPECT_FALSE(model->diff());
    EXPECT_EQ(model->expanded(), std::unordered_set<RowID>{RowID::forNode(NodeID(0))});
    EXPECT_FALSE(model->rows().empty());
    EXPECT_FALSE(model->segments().empty());
    auto shown = actions("scanShown");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].params->at("hasPrevious"), "false");
    EXPECT_EQ(shown[0].params->at("growers"), "0");
    EXPECT_EQ(shown[0].params->at("rows"), std::to_string(model->rows().size()));
    ASSERT_EQ(source->snapshots().size(), 1u);
    EXPECT_EQ(source->snapshots()[0].minimumBytes, 1'000'000);
    EXPECT_EQ(actions("scan").size(), 1u);

    ASSERT_TRUE(scanToEnd(*model));
    EXPECT_EQ(actions("rescan").size(), 1u);
    ASSERT_TRUE(model->diff());
    const auto& growers = model->diff()->topGrowers();
    ASSERT_FALSE(growers.empty());
    EXPECT_LE(growers.size(), 12u);
    EXPECT_EQ(actions("scanShown").back().params->at("hasPrevious"), "true");
    EXPECT_EQ(actions("scanShown").back().params->at("growers"), std::to_string(growers.size()));
    // The movie file grew by 6 GB.
    auto videos = std::find_if(growers.begin(), growers.end(),
                               [](const GrowthEntry& entry) { return entry.path == "/home/ann/Videos"; });
    ASSERT_NE(videos, growers.end());
    EXPECT_EQ(videos->delta(), 6 * PreviewDiskUsageDataSource::gigabyte);
}

TEST_F(ScanLifecycle, CancellingGivesIdleInAFirstScanAndTheOlderResultInARescan)
{
    auto model = readyModel();
    holdScans();
    model->startScan(false);
    ASSERT_TRUE(waitUntil([&] { return held.load(); }));
    EXPECT_EQ(model->phase().kind, Kind::scanning);
    model->cancelScan();
    EXPECT_EQ(model->phase().kind, Kind::idle);
    EXPECT_FALSE(model->progress());
    EXPECT_FALSE(model->scanTaskRunning());
    EXPECT_EQ(actions("cancelScan").size(), 1u);
    // Nothing the cancelled scan still sends brings progress back.
    ASSERT_TRUE(waitUntil([] { return sorvel::waitForPoolIdle(std::chrono::milliseconds(1)); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(model->progress());
    EXPECT_EQ(model->phase().kind, Kind::idle);

    ASSERT_TRUE(scanToEnd(*model));
    const ScanResult* held = model->result();
    this->held = false;
    holdScans();
    model->startScan(false);
    ASSERT_TRUE(waitUntil([&] { return this->held.load() && model->isScanning(); }));
    model->cancelScan();
    EXPECT_EQ(model->phase().kind, Kind::done);
    EXPECT_EQ(model->result(), held);

    // Cancelling with nothing running does nothing and logs nothing.
    const auto cancels = actions("cancelScan").size();
    model->cancelScan();
    EXPECT_EQ(actions("cancelScan").size(), cancels);
}

TEST_F(ScanLifecycle, ANewerScanKeepsScanningAndOnlyItsResultIsShown)
{
    auto model = readyModel();
    // Two starts before either plan has come back: the first plan is dropped.
    model->startScan(false);
    model->startScan(false);
    ASSERT_TRUE(waitUntil([&] { return model->result() != nullptr && !model->scanTaskRunning(); }));
    EXPECT_EQ(source->scanCount(), 1);

    // A scan replaced while it runs: its cancellation and its late reports change nothing.
    holdScans();
    model->startScan(false);
    ASSERT_TRUE(waitUntil([&] { return held.load(); }));
    std::vector<Kind> phases;
    std::vector<const ScanResult*> results;
    QObject::connect(model.get(), &DiskUsageViewModel::phaseChanged, [&] { phases.push_back(model->phase().kind); });
    QObject::connect(model.get(), &DiskUsageViewModel::resultChanged, [&] { results.push_back(model->result()); });
    model->startScan(false);
    ASSERT_TRUE(waitUntil([&] { return source->scanCount() == 2 && !results.empty() && !model->scanTaskRunning(); }));
    // Both runs have ended now, the replaced one by its cancellation.
    ASSERT_TRUE(waitUntil([] { return sorvel::waitForPoolIdle(std::chrono::milliseconds(1)); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(phases, std::vector<Kind>{Kind::done});
    ASSERT_EQ(results.size(), 1u);
    // The held scan never reached the preview's count; the one after it is its second, two days on.
    EXPECT_EQ(model->result()->date, std::chrono::system_clock::time_point(std::chrono::seconds(1'790'000'000)) +
                                         std::chrono::hours(24 * 2));
    EXPECT_EQ(actions("scanShown").size(), 2u);
}

TEST_F(ScanLifecycle, TheProgressOfAScanArrivesInOrderAndEndsWithTheResult)
{
    source = std::make_shared<ScriptedSource>(FullDiskAccess::Status::granted, 0.2);
    auto model = readyModel();
    std::vector<double> fractions;
    QObject::connect(model.get(), &DiskUsageViewModel::progressChanged, [&] {
        if (model->progress()) {
            fractions.push_back(model->progress()->fraction);
        }
    });
    ASSERT_TRUE(scanToEnd(*model));
    ASSERT_GE(fractions.size(), 3u);
    EXPECT_EQ(fractions.front(), 0.0);
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_FALSE(model->progress());
}

TEST_F(ScanLifecycle, ThePrivacyGateAFailedPlanAndAFailedScan)
{
    source = std::make_shared<ScriptedSource>(FullDiskAccess::Status::denied, 0.0);
    auto model = readyModel();
    model->startScan(false);
    EXPECT_EQ(model->phase().kind, Kind::needsFullDiskAccess);
    EXPECT_EQ(actions("fullDiskAccessGuideShown").back().params->at("status"), "denied");
    EXPECT_FALSE(model->scanTaskRunning());

    // Partial: the plan says so, and the preview counts unreadable items.
    model->startScan(true);
    ASSERT_TRUE(waitUntil([&] { return model->result() != nullptr && !model->scanTaskRunning(); }));
    EXPECT_TRUE(model->result()->plan.isPartial);
    EXPECT_EQ(model->result()->stats.unreadableCount, 42);

    // A target that needs no access is never planned partial.
    model->setTarget(DiskUsageTarget::volume(PreviewDiskUsageDataSource::externalVolume().id));
    ASSERT_TRUE(scanToEnd(*model));
    EXPECT_FALSE(model->result()->plan.isPartial);

    const ScanResult* held = model->result();
    source->noPlan = true;
    model->startScan(false);
    ASSERT_TRUE(waitUntil([&] { return model->phase().kind == Kind::failed; }));
    EXPECT_EQ(model->phase().message, DiskUsageUILocalization::string("error.noTarget"));
    EXPECT_EQ(actions("scanPlanFailed").size(), 1u);
    EXPECT_EQ(model->result(), held);

    source->noPlan = false;
    source->scanResult = [](const ScanPlan&) -> ScanResult { throw ScanError::rootUnreadable("/nowhere", ENOENT); };
    LogCapture errors("diskusage");
    model->startScan(false);
    ASSERT_TRUE(waitUntil([&] {
        return model->phase().message.find("/nowhere") != std::string::npos && !model->scanTaskRunning();
    })) << model->phase().message;
    EXPECT_EQ(model->phase().kind, Kind::failed);
    EXPECT_EQ(model->result(), held);
    EXPECT_EQ(errors.withMessage("Scan failed (UI)").size(), 1u);

    source->scanResult = nullptr;
    ASSERT_TRUE(scanToEnd(*model));
    EXPECT_EQ(model->phase().kind, Kind::done);
}

TEST_F(ScanLifecycle, WaitingForAScanEndsAfterItsSnapshotIsKeptAtTheRetentionSetting)
{
    auto model = readyModel();
    bool returned = false;
    model->waitForScan([&] { returned = true; });
    EXPECT_TRUE(returned);

    settings.set(SettingsKey::diskUsageSnapshotRetention, std::int64_t(0));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(scanToEnd(*model));
    }
    // Retention 0 keeps one.
    EXPECT_EQ(source->snapshots().size(), 1u);
    settings.set(SettingsKey::diskUsageSnapshotRetention, std::int64_t(2));
    holdScans();
    model->startScan(false);
    ASSERT_TRUE(waitUntil([&] { return held.load() && model->scanTaskRunning(); }));
    std::size_t atEnd = 0;
    bool ended = false;
    model->waitForScan([&] {
        atEnd = source->snapshots().size();
        ended = true;
    });
    release = true;
    ASSERT_TRUE(waitUntil([&] { return ended; }));
    EXPECT_EQ(atEnd, 2u);
}

} // namespace
} // namespace sorvel::diskusage::testing
