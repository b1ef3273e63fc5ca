// The boxes the tasks of one transfer share, and the progress reporter with a clock the test moves.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "SorvelSFTP/Errors/TransferErrors.h"
#include "SorvelSFTP/Transfer/ProgressReporter.h"
#include "SorvelSFTP/Transfer/TransferBookkeeping.h"

using namespace sorvel;
using namespace sorvel::sftp;

// add returns how far the attempt has moved past the highest count so far. After 100 bytes and a
// restart, 60 more are old ground and give 0. The next 70 bring the attempt to 130, of which 30
// are new.
TEST(TransferBookkeeping, ARetryCountsOnlyTheBytesPastWhatAnEarlierAttemptCounted)
{
    FileByteCounter counter;
    EXPECT_EQ(counter.add(100), 100);
    counter.startAttempt();
    EXPECT_EQ(counter.add(60), 0);
    EXPECT_EQ(counter.add(70), 30);
    EXPECT_EQ(counter.counted(), 130);
    EXPECT_EQ(counter.attempt(), 130);
}

TEST(TransferBookkeeping, SkippedTreesCoverTheirRootsAndEverythingBelowOnly)
{
    SkippedTrees none;
    EXPECT_FALSE(none.covers("/srv/a"));
    SkippedTrees trees;
    trees.insert("/srv/a");
    struct Case {
        const char* path;
        bool covered;
    };
    // "/srv/ab" begins with the same characters but is a sibling, so a plain prefix comparison
    // would wrongly cover it. The last path lacks the leading slash and is a different path.
    for (auto c : {Case{"/srv/a", true}, Case{"/srv/a/b/c", true}, Case{"/srv/ab", false}, Case{"/srv", false},
                   Case{"srv/a", false}}) {
        EXPECT_EQ(trees.covers(c.path), c.covered) << c.path;
    }
}

TEST(TransferBookkeeping, ASubtreeIndexCountsEveryEntryForItsRootAndEachFolderAboveIt)
{
    auto table = SubtreeIndex::build({{"", 0}, {"d", 0}, {"d/f", 10}, {"d/g", 20}});
    // Each value is a count of entries and a sum of bytes, with the entry itself included: "d" has
    // itself and two files, 3 entries and 30 bytes. The empty key is the root.
    EXPECT_EQ(table, (SubtreeIndex::Table{{"", {4, 30}}, {"d", {3, 30}}, {"d/f", {1, 10}}, {"d/g", {1, 20}}}));

    SubtreeIndex index;
    int builds = 0;
    auto entries = [&] {
        ++builds;
        // "a/b" is left out of the list on purpose. It can still be looked up, because "a/b/c"
        // counts for each folder in its path, but it does not count as an entry itself, so "a" has
        // 2 entries and not 3.
        return std::vector<std::pair<std::string, std::int64_t>>{{"", 0}, {"a", 0}, {"a/b/c", 5}};
    };
    EXPECT_EQ(index.lookup("/item", "a", entries), (SubtreeIndex::Size{2, 5}));
    EXPECT_EQ(index.lookup("/item", "a/b", entries), (SubtreeIndex::Size{1, 5}));
    EXPECT_EQ(index.lookup("/item", "missing", entries), std::nullopt);
    // The list was asked for once for three lookups under the same item, and the path that was not
    // found did not cause a second build.
    EXPECT_EQ(builds, 1);
}

TEST(TransferBookkeeping, FlagsOutcomesAndFailureFlagsKeepWhatWasFirstSet)
{
    Flag flag;
    EXPECT_FALSE(flag.isSet());
    flag.set();
    flag.set();
    EXPECT_TRUE(flag.isSet());

    FailureFlag failure;
    EXPECT_EQ(failure.error(), nullptr);
    std::vector<std::thread> threads;
    // Recorded before any thread starts, so it is certain which error came first. The eight
    // threads race only with each other, and none of them may replace it.
    failure.record(std::make_exception_ptr(LocalFileError(ENOENT, "/first")));
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] { failure.record(std::make_exception_ptr(LocalFileError(EIO, "/later"))); });
    }
    // The threads use `failure` by reference, so they must end before the result is read. A
    // std::thread destroyed while still joinable would also end the program.
    for (auto& t : threads) {
        t.join();
    }
    try {
        // An exception_ptr can only be looked into by rethrowing it, and it must not be null here.
        // The record above guarantees that.
        std::rethrow_exception(failure.error());
    } catch (const LocalFileError& error) {
        EXPECT_EQ(error.path(), "/first");
    }

    TransferOutcome outcome;
    outcome.insert("/a");
    EXPECT_TRUE(outcome.contains("/a"));
    EXPECT_FALSE(outcome.contains("/b"));
}

TEST(TransferBookkeeping, LocalFileErrorsMapTheirErrnoToTheSharedError)
{
    LocalFileError exists(EEXIST, "/x/y/z");
    // An existing file has a shared error of its own that names only the last path component.
    // ENOSPC has none here and keeps its errno and the full path.
    EXPECT_EQ(exists.sorvelError(), SorvelError::alreadyExists("z"));
    LocalFileError full(ENOSPC, "/x/y/z");
    EXPECT_EQ(full.sorvelError(), SorvelError::system(ErrorIdentity::posix(ENOSPC, "/x/y/z")));
    EXPECT_EQ(full.issueIdentity(), ErrorIdentity::posix(ENOSPC, "/x/y/z"));
}

namespace {

// A reporter whose clock the test sets, and what reached its sink.
struct ReporterRig {
    // Seconds, as the reporter's clock reads them. Time passes only when a test changes this.
    double now = 100;
    std::vector<TransferProgress> emitted;
    std::shared_ptr<TransferControl> control;
    // Declared last because its constructor is given `control`, and members are built in the order
    // of their declaration. Its two lambdas hold `this`, so a rig must not be copied or moved.
    ProgressReporter reporter;

    // Without a control the rig has no pause state to follow. 0.02 is the least time in seconds
    // between emissions caused by bytes alone.
    explicit ReporterRig(std::shared_ptr<TransferControl> withControl = nullptr)
        : control(std::move(withControl)),
          reporter([this](const TransferProgress& p) { emitted.push_back(p); }, control, 0.02, [this] { return now; })
    {
    }
};

} // namespace

TEST(SFTPProgressReporter, BytesAloneAreThrottledButFilesTotalsAndTheLastByteAlwaysReachTheSink)
{
    ReporterRig rig;
    rig.reporter.setTotals(1000, 2);
    ASSERT_EQ(rig.emitted.size(), 1u);

    struct Step {
        double at;
        std::int64_t bytes;
        std::optional<std::string> file;
        bool emits;
        const char* why;
    };
    // The steps build on each other and cannot be reordered. The emission at 100.005 starts the
    // interval, so 100.020 is 15 ms later and held back, while 100.030 is 25 ms later and passes.
    // The byte counts add up to the total of 1000 only in the last step, which is emitted just 2
    // ms after the one before it.
    const Step steps[] = {
        {100.000, 0, std::nullopt, false, "nothing counted, no file"},
        {100.005, 0, std::string("a"), true, "a file is named"},
        {100.010, 100, std::nullopt, false, "within the interval"},
        {100.020, 100, std::nullopt, false, "still within the interval of the last emission"},
        {100.030, 100, std::nullopt, true, "the interval has passed"},
        {100.031, 100, std::nullopt, false, "within the interval again"},
        {100.032, 600, std::nullopt, true, "the byte total is reached"},
    };
    for (const auto& step : steps) {
        rig.now = step.at;
        auto before = rig.emitted.size();
        rig.reporter.addBytes(step.bytes, step.file);
        EXPECT_EQ(rig.emitted.size() - before, step.emits ? 1u : 0u) << step.why;
    }
    EXPECT_EQ(rig.emitted.back().bytesDone, 1000);
    // The steps after "a" name no file, and that leaves the current one in place.
    EXPECT_EQ(rig.emitted.back().currentFile, "a");
}

TEST(SFTPProgressReporter, ANewPassStaysAtItsFloorsWhileTheSpeedCountsEveryByteMoved)
{
    ReporterRig rig;
    rig.reporter.addBytes(500, "x");
    rig.reporter.addItem();
    rig.reporter.startNewPass();
    rig.now += 1;
    rig.reporter.addBytes(200, "y");
    // The new pass has counted 200 bytes, which is below the 500 already shown, so the display
    // stays at 500 and does not jump back. The speed still sees those 200 bytes in one second.
    EXPECT_EQ(rig.emitted.back().bytesDone, 500);
    EXPECT_EQ(rig.emitted.back().itemsDone, 1);
    EXPECT_DOUBLE_EQ(rig.emitted.back().bytesPerSecond, 200);
    rig.reporter.addBytes(400, "z");
    rig.reporter.addItem();
    rig.reporter.addItem();
    // 200 + 400 is now past the floor of 500, so the pass's own count shows. Items work the same
    // way: the first one only reaches the floor of 1 and the second raises it to 2.
    EXPECT_EQ(rig.emitted.back().bytesDone, 600);
    EXPECT_EQ(rig.emitted.back().itemsDone, 2);
}

TEST(SFTPProgressReporter, PausingZeroesTheSpeedAndAResumeMeasuresItAfresh)
{
    auto control = std::make_shared<TransferControl>();
    ReporterRig rig(control);
    // Gives the speed its first sample. The 1000 bytes a second later are measured against it.
    rig.reporter.addBytes(1, "f");
    rig.now += 1;
    rig.reporter.addBytes(1000, "f");
    EXPECT_GT(rig.emitted.back().bytesPerSecond, 0);

    control->pause();
    auto before = rig.emitted.size();
    rig.reporter.refreshPauseState();
    // The second call finds the same state as the first and must emit nothing.
    rig.reporter.refreshPauseState();
    ASSERT_EQ(rig.emitted.size(), before + 1) << "the paused state is published once";
    EXPECT_TRUE(rig.emitted.back().isPaused);
    EXPECT_EQ(rig.emitted.back().bytesPerSecond, 0);

    control->resume();
    rig.reporter.refreshPauseState();
    EXPECT_FALSE(rig.emitted.back().isPaused);
    EXPECT_EQ(rig.emitted.back().bytesPerSecond, 0) << "one sample since the resume gives no speed yet";
    // The clock has to move on before the next bytes, so that there is a span to measure: 500
    // bytes in one second. Any share of the earlier rate of about 1000 would push the result above
    // 500.
    rig.now += 1;
    rig.reporter.addBytes(500, "f");
    EXPECT_DOUBLE_EQ(rig.emitted.back().bytesPerSecond, 500) << "measured afresh, not blended with the old rate";
}

TEST(SFTPProgressReporter, PhasesSetTheStrategyOnlyWhenGivenAndDoneClearsTheFile)
{
    ReporterRig rig;
    rig.reporter.refreshPauseState();
    EXPECT_TRUE(rig.emitted.empty()) << "no control, nothing to refresh";
    rig.reporter.setPhase(TransferPhase::transferring, TransferStrategyKind::sequential);
    rig.reporter.setCurrentFile("f");
    // No strategy is passed here, so the sequential one from the first call has to stay.
    rig.reporter.setPhase(TransferPhase::done);
    EXPECT_EQ(rig.emitted.back().phase, TransferPhase::done);
    EXPECT_EQ(rig.emitted.back().strategy, TransferStrategyKind::sequential);
    EXPECT_EQ(rig.emitted.back().currentFile, std::nullopt);
}
