// Speed and remaining time of a record, measured on a clock the test steps: the sliding window, the
// smoothing, the thresholds of the remaining time, and what stops the measuring.
#include <gtest/gtest.h>

#include "Sorvel/Operations/OperationRecord.h"
#include "tests/Sorvel/OperationsTestSupport.h"

using namespace sorvel;
using namespace sorvel::app;
using namespace sorvel::testing;
using Kind = OperationRecord::Kind;

namespace {

// Feeds a record made-up progress at made-up times and checks the speed, remaining time and
// history it derives. The fixture's clock is a plain number that the record reads through a
// callback, so no test sleeps or depends on real time. Each sampleAt() moves the clock, reports
// progress and then takes one sample, in that order, because a sample pairs the latest progress
// with the current time.
class OperationSpeedTest : public OperationsTest {
protected:
    // The clock callback reads the fixture's member on each call, so the record must not outlive
    // the test.
    std::unique_ptr<OperationRecord> record(Kind kind)
    {
        return std::make_unique<OperationRecord>(
            "t", kind, OperationRecord::SamplerClock::manual([this] { return now; }));
    }
    // Reports `done` of `total` (bytes for copies and moves, items otherwise) when the clock shows `at`
    // seconds, then samples.
    void sampleAt(OperationRecord& r, double at, std::int64_t done, std::int64_t total,
                  TransferPhase phase = TransferPhase::transferring)
    {
        now = at;
        TransferProgress p;
        p.phase = phase;
        // Deletions and trashing count items, anything else bytes. A record without a kind
        // compares unequal to both and so reports bytes.
        const bool items = r.kind() == Kind::delete_ || r.kind() == Kind::trash;
        (items ? p.itemsDone : p.bytesDone) = done;
        (items ? p.itemsTotal : p.bytesTotal) = total;
        r.update(p);
        r.sample();
    }

    double now = 1000;
};

TEST_F(OperationSpeedTest, RatesAndRemainingTimes)
{
    struct Step {
        double at;
        std::int64_t done;
    };
    struct Case {
        const char* name;
        Kind kind;
        std::int64_t total;
        std::vector<Step> steps;
        double speed;
        // Empty where no remaining time may be offered, which differs from 0, an estimate of
        // nothing left.
        std::optional<double> eta;
    };
    // Worked from the first case: 10 items in 0.2 s is 50 a second, and the 500 left take 10 s.
    // The byte cases show the limit for an estimate: none at exactly 1 a second, but 899 / 1.01 s
    // at 1.01. With 20 of 10 bytes done the estimate is 0, not negative. The last case ends with
    // 98,900 bytes left at 400 a second.
    for (const auto& c : std::vector<Case>{
             {"1,000 items at 50/s with 500 done", Kind::delete_, 1000, {{0, 490}, {0.2, 500}}, 50, 10},
             {"one sample is no rate", Kind::copy, 1000, {{0, 100}}, 0, std::nullopt},
             {"two samples less than 0.2 s apart", Kind::copy, 1000, {{0, 0}, {0.1, 100}}, 0, std::nullopt},
             {"totals still 0", Kind::copy, 0, {{0, 0}, {0.25, 100}, {0.5, 200}}, 0, std::nullopt},
             {"exactly 1 byte per second", Kind::copy, 1000, {{0, 0}, {1, 1}}, 1, std::nullopt},
             {"1.01 bytes per second", Kind::copy, 1000, {{0, 0}, {100, 101}}, 1.01, 899 / 1.01},
             {"0.05 items per second", Kind::trash, 100, {{0, 0}, {20, 1}}, 0.05, std::nullopt},
             {"done beyond the total", Kind::copy, 10, {{0, 0}, {0.25, 20}}, 80, 0},
             {"steady over more than a window",
              Kind::move,
              100000,
              {{0, 0},
               {0.25, 100},
               {0.5, 200},
               {0.75, 300},
               {1, 400},
               {1.25, 500},
               {1.5, 600},
               {1.75, 700},
               {2, 800},
               {2.25, 900},
               {2.5, 1000},
               {2.75, 1100}},
              400,
              98900 / 400.0},
         }) {
        SCOPED_TRACE(c.name);
        auto r = record(c.kind);
        for (const auto& step : c.steps) {
            sampleAt(*r, 1000 + step.at, step.done, c.total);
        }
        // A span such as 0.2 s is a difference of two doubles near 1000 and not exact, so the rate
        // is compared with a tolerance.
        EXPECT_NEAR(r->speed(), c.speed, 1e-9);
        ASSERT_EQ(r->eta().has_value(), c.eta.has_value());
        if (c.eta) {
            EXPECT_NEAR(*r->eta(), *c.eta, 1e-9);
        }
    }
}

TEST_F(OperationSpeedTest, TheHistoryHoldsTheRawRateAtTheFraction)
{
    auto r = record(Kind::copy);
    sampleAt(*r, 0, 100, 1000);
    sampleAt(*r, 0.25, 200, 1000);
    // A file started over: fewer bytes, one more item. The rate is 0, not negative.
    now = 0.5;
    // Starts from the record's current progress, so the phase and the totals carry over and only
    // the counts change.
    auto over = r->progress();
    over.bytesDone = 50;
    over.itemsDone += 1;
    r->update(over);
    r->sample();
    // Smoothing keeps 0.7 of the old speed and adds 0.3 of the new rate: 0.7 * 400 + 0.3 * 0 =
    // 280. The next line divides the 950 bytes left by it.
    EXPECT_DOUBLE_EQ(r->speed(), 0.7 * 400);
    EXPECT_DOUBLE_EQ(*r->eta(), 950 / 280.0);
    const auto& buckets = r->history().buckets();
    ASSERT_EQ(buckets.size(), 200u);
    // The 200 buckets span the whole transfer: 200 of 1000 bytes is 0.2, so bucket 40, and 50 of
    // 1000 is 0.05, so bucket 10.
    ASSERT_TRUE(buckets[40]);
    EXPECT_DOUBLE_EQ(*buckets[40], 400) << "raw, at 200 of 1000 bytes";
    ASSERT_TRUE(buckets[10]);
    EXPECT_DOUBLE_EQ(*buckets[10], 0);
    EXPECT_DOUBLE_EQ(r->history().peak(), 400);
}

TEST_F(OperationSpeedTest, NothingIsMeasuredWhilePausedOrOutsideTheTransferAndAResumeStartsAFreshWindow)
{
    auto r = record(Kind::copy);
    sampleAt(*r, 0, 0, 1000);
    sampleAt(*r, 0.25, 100, 1000);
    ASSERT_DOUBLE_EQ(r->speed(), 400);
    r->pause();
    // No bytes were added in these 4.75 s. Were the sample counted, the speed would fall below
    // 400.
    sampleAt(*r, 5, 100, 1000);
    EXPECT_DOUBLE_EQ(r->speed(), 400) << "a pause is no slow transfer";
    r->resume();
    // Measured against the sample at 0.25 s this would be 100 bytes in 9.75 s, about 10 a second.
    sampleAt(*r, 10, 200, 1000);
    EXPECT_DOUBLE_EQ(r->speed(), 400) << "the window restarted: one sample, no rate";
    sampleAt(*r, 10.25, 300, 1000);
    EXPECT_DOUBLE_EQ(r->speed(), 400);

    for (auto phase : {TransferPhase::scanning, TransferPhase::planning, TransferPhase::finalizing}) {
        auto idle = record(Kind::copy);
        sampleAt(*idle, 0, 0, 1000, phase);
        // In a measured phase these two samples would give 500 a second, as they do for archiving
        // below.
        sampleAt(*idle, 1, 500, 1000, phase);
        EXPECT_EQ(idle->speed(), 0) << rawValue(phase);
    }
    auto archiving = record(Kind::copy);
    sampleAt(*archiving, 0, 0, 1000, TransferPhase::archiving);
    sampleAt(*archiving, 1, 500, 1000, TransferPhase::archiving);
    EXPECT_DOUBLE_EQ(archiving->speed(), 500);
}

TEST_F(OperationSpeedTest, StoppingKeepsTheSpeedAndDropsTheRemainingTime)
{
    auto r = record(Kind::copy);
    sampleAt(*r, 0, 0, 1000);
    sampleAt(*r, 0.25, 100, 1000);
    ASSERT_TRUE(r->eta());
    r->stopSampling();
    EXPECT_FALSE(r->eta());
    EXPECT_DOUBLE_EQ(r->speed(), 400);
    // 800 more bytes in 0.25 s would be 3,200 a second, so a sample that still counted would show
    // clearly.
    sampleAt(*r, 0.5, 900, 1000);
    EXPECT_DOUBLE_EQ(r->speed(), 400) << "no samples after the end";

    OperationRecord job("Extracting", std::nullopt,
                        OperationRecord::SamplerClock::manual([this] { return now; }));
    sampleAt(job, 0, 0, 1000);
    sampleAt(job, 1, 500, 1000);
    EXPECT_EQ(job.speed(), 0) << "a job without a kind is never measured";
}

} // namespace
