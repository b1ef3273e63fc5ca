// The paths from the workers to the main thread: full explanations made by two workers with duplicate
// requests merged, and progress reports coalesced to the newest one, at most 30 a second.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "Sorvel/Explanations/ExplanationQueue.h"
#include "Sorvel/Operations/ProgressCoalescer.h"
#include "SorvelBase/Concurrency/Clocks.h"
#include "SorvelCore/Explainer/ErrorExplainer.h"
#include "tests/Sorvel/AppTestSupport.h"

using namespace sorvel;
using namespace sorvel::app;
using sorvel::testing::runEventsUntil;
using Presentation = core::ExplainPresentation;

namespace {

// An explainer that holds every explanation until the test lets them go, counting what runs.
struct HeldExplainer {
    // Guards open only. The counters are atomic because workers change them outside this lock and
    // the test reads them while the workers run.
    std::mutex mutex;
    std::condition_variable released;
    bool open = false;
    std::atomic<int> calls{0};
    std::atomic<int> running{0};
    std::atomic<int> mostRunning{0};

    ExplanationQueue::Explain function()
    {
        // The returned function keeps a pointer to this object, so the explainer has to outlive
        // the queue that calls it; both tests declare it first.
        return [this](const TransferIssue& issue, const Presentation& presentation) {
            ++calls;
            const int now = ++running;
            int seen = mostRunning.load();
            // Raises the maximum without a lock. A failed exchange reloads seen, so the loop ends
            // once this worker has stored its count or another has stored one at least as high:
            // with 1 and 2 racing, 2 remains whichever arrives first.
            while (now > seen && !mostRunning.compare_exchange_weak(seen, now)) {
            }
            std::unique_lock lock(mutex);
            released.wait(lock, [this] { return open; });
            --running;
            return core::ErrorExplainer::quickExplanation(issue, presentation);
        };
    }
    void release()
    {
        {
            // Setting open under the mutex keeps a worker from testing the predicate, missing the
            // notification and then sleeping for good. It stays true, so explanations that start
            // later pass straight through.
            std::lock_guard lock(mutex);
            open = true;
        }
        released.notify_all();
    }
};

TEST(ExplanationQueue, TwoWorkersAtMostAndARequestAlreadyWaitingIsJoined)
{
    HeldExplainer explainer;
    QObject receiver;
    std::map<QUuid, int> applied;
    int total = 0;
    {
        ExplanationQueue queue(explainer.function());
        std::vector<TransferIssue> issues;
        for (int i = 0; i < 5; ++i) {
            issues.push_back(
                TransferIssue::posix(EACCES, TransferIssue::Stage::readSource, "/x/" + std::to_string(i)));
        }
        auto count = [&](const TransferIssue& issue) {
            return [&, id = issue.id()](const core::IssueExplanation& explanation) {
                EXPECT_FALSE(explanation.title.empty());
                ++applied[id];
                ++total;
            };
        };
        for (const auto& issue : issues) {
            queue.request(issue, Presentation::listed(), &receiver, count(issue));
        }
        // The last issue is used because two held workers cannot have reached it yet. The two
        // listed() requests join the one already waiting, while asking(true) is another
        // presentation and needs its own explanation: 5 + 1 = 6 pending.
        queue.request(issues[4], Presentation::listed(), &receiver, count(issues[4]));
        queue.request(issues[4], Presentation::listed(), &receiver, count(issues[4]));
        queue.request(issues[4], Presentation::asking(true), &receiver, count(issues[4]));
        EXPECT_EQ(queue.pendingCount(), 6u);
        // Both workers must be inside the explainer before the release. With the gate open
        // earlier, the explanations could run one after another and mostRunning might stay at 1.
        ASSERT_TRUE(runEventsUntil([&] { return explainer.running == 2; }));
        explainer.release();
        // Joined requests still get their own callback: 5 first requests, 2 duplicates and 1 with
        // the other presentation make 8 callbacks from 6 explanations, 4 of them for the last
        // issue.
        ASSERT_TRUE(runEventsUntil([&] { return total == 8; }));
        EXPECT_EQ(explainer.calls, 6) << "the two duplicate requests made no explanation of their own";
        EXPECT_EQ(explainer.mostRunning, 2);
        EXPECT_EQ(applied[issues[4].id()], 4);
        EXPECT_EQ(applied[issues[0].id()], 1);
    }
}

TEST(ExplanationQueue, AnExplanationForAReceiverThatIsGoneIsDropped)
{
    HeldExplainer explainer;
    ExplanationQueue queue(explainer.function());
    auto receiver = std::make_unique<QObject>();
    bool applied = false;
    queue.request(TransferIssue::posix(EIO, TransferIssue::Stage::readSource, "/y"), Presentation::listed(),
                  receiver.get(), [&](const auto&) { applied = true; });
    // The explanation is still held here, so the receiver is certain to be gone before any result
    // exists.
    receiver.reset();
    explainer.release();
    // An empty queue alone does not prove the drop, since a delivery could still be posted; one
    // more pass over the events would run it.
    ASSERT_TRUE(runEventsUntil([&] { return queue.pendingCount() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(applied);
}

TEST(ProgressCoalescer, TheNewestReportWinsAndDeliveriesAreAThirtiethOfASecondApart)
{
    QObject receiver;
    // Atomic so that the clock may be read on the worker's thread or on the main one.
    std::atomic<double> lastReading{0};
    auto clock = [&] {
        double now = std::chrono::duration<double>(UptimeClock::now().time_since_epoch()).count();
        lastReading = now;
        return now;
    };
    std::vector<double> times;
    std::vector<std::int64_t> delivered;
    auto coalescer = ProgressCoalescer::make(
        &receiver,
        [&](const TransferProgress& p) {
            times.push_back(lastReading); // the reading the delivery was timed by
            delivered.push_back(p.bytesDone);
        },
        clock);

    // 3000 reports with a 2 ms sleep after each 100 give 30 sleeps, at least 60 ms in all. That is
    // longer than one interval of about 33 ms, so reports keep arriving while a delivery is being
    // held back.
    constexpr std::int64_t reports = 3000;
    std::thread worker([&] {
        TransferProgress p;
        p.phase = TransferPhase::transferring;
        for (std::int64_t i = 1; i <= reports; ++i) {
            p.bytesDone = i;
            coalescer->post(p);
            if (i % 100 == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2)); // keep reports coming a while
            }
        }
    });
    // Waiting for the value 3000 itself checks that the final report is delivered even when it
    // arrives inside an interval.
    ASSERT_TRUE(runEventsUntil([&] { return !delivered.empty() && delivered.back() == reports; }));
    worker.join();
    EXPECT_LT(delivered.size(), static_cast<std::size_t>(reports));
    // Sorted and without equal neighbours together mean strictly increasing: no older report
    // overtakes a newer one.
    EXPECT_TRUE(std::is_sorted(delivered.begin(), delivered.end()));
    EXPECT_EQ(std::adjacent_find(delivered.begin(), delivered.end()), delivered.end()) << "each report once";
    for (std::size_t i = 1; i < times.size(); ++i) {
        EXPECT_GE(times[i] - times[i - 1], ProgressCoalescer::shortestInterval) << "delivery " << i;
    }

    auto gone = std::make_unique<QObject>();
    bool late = false;
    auto orphan = ProgressCoalescer::make(gone.get(), [&](const TransferProgress&) { late = true; });
    // Posted on the main thread with no event loop turn before the receiver is destroyed, so a
    // queued delivery would have to run in processEvents() below.
    orphan->post(TransferProgress{});
    gone.reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(late);
}

} // namespace
