// The pipelining primitives: the limiter's order, limits, high-water mark and cancellation (also in
// mass, for ThreadSanitizer), the pending request's outcome and callback order, and the outbound
// queue's batches and hand-over.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <random>
#include <vector>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Concurrency/Task.h"
#include "SorvelSFTP/Session/AsyncLimiter.h"
#include "SorvelSFTP/Session/OutboundQueue.h"
#include "SorvelSFTP/Session/SFTPPending.h"
#include "tests/SorvelSFTP/SFTPTestSupport.h"

using namespace sorvel;
using namespace sorvel::sftp;
using sorvel::sftp::test::waitUntil;

namespace {

// Threads that queue on a limiter one after another, each recording its number once it holds a slot.
class Queuers {
public:
    // The limiter must outlive this object, because the spawned tasks use it through the
    // reference.
    explicit Queuers(AsyncLimiter& limiter) : limiter_(limiter) {}
    ~Queuers()
    {
        // A waiter still queued would otherwise wait for a slot that nobody is going to release;
        // cancelling makes its acquire() throw, so its task can end.
        for (auto& task : tasks_) {
            task.cancel();
        }
    }

    // Starts waiter `number` and returns once it is queued.
    void add(int number)
    {
        // Read before the task starts, so the wait below has a fixed base. Returning only at base
        // + 1 is what makes the order of add() calls the queue order. The limiter must be full: a
        // waiter admitted at once would never raise the count.
        auto queued = limiter_.waiting();
        tasks_.push_back(spawn([this, number] {
            try {
                limiter_.acquire();
            } catch (const CancellationError&) {
                std::lock_guard lock(mutex_);
                cancelled_.push_back(number);
                return;
            }
            // The slot is kept after the task ends, so a test passes it on by calling release()
            // itself.
            std::lock_guard lock(mutex_);
            granted_.push_back(number);
        }));
        EXPECT_TRUE(waitUntil([&] { return limiter_.waiting() == queued + 1; }));
    }
    // Waiters 1 to n, queued in that order.
    void addAll(int n)
    {
        for (int i = 1; i <= n; ++i) {
            add(i);
        }
    }
    void cancel(std::size_t index) { tasks_.at(index).cancel(); }
    std::vector<int> granted()
    {
        std::lock_guard lock(mutex_);
        return granted_;
    }
    std::vector<int> cancelled()
    {
        std::lock_guard lock(mutex_);
        return cancelled_;
    }
    // Waiters record their grants on their own threads, some time after release() or setLimit()
    // returns, so the count has to be polled.
    bool grantedCount(std::size_t n)
    {
        return waitUntil([&] { return granted().size() == n; });
    }

private:
    AsyncLimiter& limiter_;
    std::mutex mutex_;
    std::vector<int> granted_;
    std::vector<int> cancelled_;
    // Declared last and so destroyed first, while the mutex and the vectors that the tasks write
    // to still exist.
    std::vector<Task<void>> tasks_;
};

// Every slot of the limiter held.
void holdAll(AsyncLimiter& limiter)
{
    // Takes as many slots as the limit allows, so the limiter must be idle: with one slot already
    // in use, the last acquire() would wait here for good.
    for (auto n = limiter.currentLimit(); n > 0; --n) {
        limiter.acquire();
    }
}

SFTPRequest::Summary summary()
{
    return {"realpath", "."};
}

} // namespace

// Both ways of setting a limit raise it to one, since a limit of zero would admit nobody.
TEST(SFTPLimiter, LimitsBelowOneAreOne)
{
    EXPECT_EQ(AsyncLimiter(0).currentLimit(), 1);
    EXPECT_EQ(AsyncLimiter(-5).currentLimit(), 1);
    AsyncLimiter limiter(8);
    limiter.setLimit(0);
    EXPECT_EQ(limiter.currentLimit(), 1);
}

TEST(SFTPLimiter, AReleaseHandsTheSlotToTheOldestWaiter)
{
    AsyncLimiter limiter(2);
    holdAll(limiter);
    Queuers queuers(limiter);
    queuers.addAll(3);
    limiter.release();
    ASSERT_TRUE(queuers.grantedCount(1));
    EXPECT_EQ(queuers.granted(), std::vector<int>{1});
    // The slot passes straight from the releaser to waiter 1, so use stays at 2 and the mark never
    // sees a third.
    EXPECT_EQ(limiter.inUse(), 2);
    EXPECT_EQ(limiter.highWaterMark(), 2);
    // The releases are spaced by waits because two waiters woken together could record their
    // numbers in either order.
    limiter.release();
    ASSERT_TRUE(queuers.grantedCount(2));
    limiter.release();
    ASSERT_TRUE(queuers.grantedCount(3));
    EXPECT_EQ(queuers.granted(), (std::vector<int>{1, 2, 3}));
}

TEST(SFTPLimiter, RaisingTheLimitLetsWaitersInInQueueOrder)
{
    AsyncLimiter limiter(2);
    holdAll(limiter);
    Queuers queuers(limiter);
    queuers.addAll(3);
    // One more slot goes to the oldest waiter; two more to the next two at once.
    limiter.setLimit(3);
    ASSERT_TRUE(queuers.grantedCount(1));
    EXPECT_EQ(queuers.granted(), std::vector<int>{1});
    limiter.setLimit(5);
    // Waiters 2 and 3 wake together and may record in either order, so only their number is
    // checked. Use is then the 2 slots held at the start plus 3 grants.
    ASSERT_TRUE(queuers.grantedCount(3));
    EXPECT_EQ(limiter.inUse(), 5);
    EXPECT_EQ(limiter.highWaterMark(), 5);
    EXPECT_EQ(limiter.waiting(), 0u);
}

TEST(SFTPLimiter, RaisingTheLimitAdmitsEveryWaiterThatFits)
{
    AsyncLimiter limiter(2);
    holdAll(limiter);
    Queuers queuers(limiter);
    queuers.addAll(2);
    // Two held slots and two waiters fill the new limit exactly. No release follows, so this one
    // call has to wake both.
    limiter.setLimit(4);
    ASSERT_TRUE(queuers.grantedCount(2));
    EXPECT_EQ(limiter.inUse(), 4);
    EXPECT_EQ(limiter.highWaterMark(), 4);
}

TEST(SFTPLimiter, LoweringTheLimitTakesNoSlotBack)
{
    AsyncLimiter limiter(3);
    for (int i = 0; i < 3; ++i) {
        limiter.acquire();
    }
    limiter.setLimit(1);
    EXPECT_EQ(limiter.inUse(), 3);
    // The mark restarts from the slots in use, 3 here, not from zero or from the limit of 1.
    limiter.resetHighWaterMark();
    EXPECT_EQ(limiter.highWaterMark(), 3);
    {
        Queuers queuers(limiter);
        queuers.add(1);
        // A release serves a waiter even while use is above the limit: the slot changes hands and
        // use stays at 3.
        limiter.release();
        ASSERT_TRUE(queuers.grantedCount(1));
        EXPECT_EQ(limiter.inUse(), 3);
    }
    // Only three slots are held, so the last two releases are surplus; the count stops at zero
    // instead of reaching -2.
    for (int i = 0; i < 5; ++i) {
        limiter.release();
    }
    EXPECT_EQ(limiter.inUse(), 0);
    limiter.resetHighWaterMark();
    EXPECT_EQ(limiter.highWaterMark(), 0);
}

TEST(SFTPLimiter, ACancelledTaskFailsAtOnceAndHoldsNothing)
{
    AsyncLimiter limiter(1);
    std::stop_source source;
    source.request_stop();
    // acquire() takes no token and finds the stop request through this scope. The one slot is
    // free, so the throw shows that cancellation is checked before a slot is taken.
    StopTokenScope scope(source.get_token());
    EXPECT_THROW(limiter.acquire(), CancellationError);
    EXPECT_EQ(limiter.inUse(), 0);
    EXPECT_EQ(limiter.waiting(), 0u);
}

TEST(SFTPLimiter, CancellingOneQueuedWaiterFailsOnlyThatOne)
{
    AsyncLimiter limiter(1);
    holdAll(limiter);
    Queuers queuers(limiter);
    queuers.addAll(3);
    // Indexes start at zero and waiter numbers at one, so this cancels waiter 2, in the middle of
    // the queue.
    queuers.cancel(1);
    ASSERT_TRUE(waitUntil([&] { return queuers.cancelled().size() == 1; }));
    EXPECT_EQ(queuers.cancelled(), std::vector<int>{2});
    EXPECT_EQ(limiter.waiting(), 2u);
    limiter.release();
    ASSERT_TRUE(queuers.grantedCount(1));
    EXPECT_EQ(queuers.granted(), std::vector<int>{1});
    limiter.release();
    ASSERT_TRUE(queuers.grantedCount(2));
    EXPECT_EQ(queuers.granted(), (std::vector<int>{1, 3}));
    // The single slot went from this thread to waiter 1 and then to waiter 3, passing over the
    // cancelled one.
    EXPECT_EQ(limiter.inUse(), 1);
}

TEST(SFTPLimiter, MassCancellationLosesNoCancelAndLeaksNoSlot)
{
    // Many more cancellations than any bounded record of them could hold, racing grants and releases:
    // every waiter ends either holding a slot or cancelled, and every slot comes back.
    constexpr int rounds = 40;
    constexpr int threads = 160;
    AsyncLimiter limiter(4);
    // The fixed seed repeats the choice of tasks to cancel; how the threads interleave still
    // varies from run to run.
    std::mt19937 random(7);
    for (int round = 0; round < rounds; ++round) {
        std::atomic<int> granted{0};
        std::atomic<int> cancelled{0};
        std::vector<Task<void>> tasks;
        for (int i = 0; i < threads; ++i) {
            tasks.push_back(spawn([&] {
                try {
                    limiter.acquire();
                } catch (const CancellationError&) {
                    cancelled.fetch_add(1);
                    return;
                }
                granted.fetch_add(1);
                // Yielding with the slot held gives other threads a chance to queue up and be
                // cancelled there.
                std::this_thread::yield();
                limiter.release();
            }));
        }
        for (auto& task : tasks) {
            // The cancel may land before, during or after the wait. A task that already has its
            // slot counts as granted, so the two counters add up to 160 either way.
            if (random() % 2 == 0) {
                task.cancel();
            }
        }
        // The tasks write to counters local to this round, so all must have ended before the
        // totals are read.
        for (auto& task : tasks) {
            task.join();
        }
        ASSERT_EQ(granted.load() + cancelled.load(), threads);
        ASSERT_EQ(limiter.inUse(), 0) << "round " << round;
        ASSERT_EQ(limiter.waiting(), 0u);
    }
    // The limiter is shared by all rounds and its mark is never reset, so this covers the whole
    // run.
    EXPECT_LE(limiter.highWaterMark(), 4);
}

TEST(SFTPPending, TheFirstOutcomeCountsAndTheCallbackRunsBeforeTheWaiter)
{
    std::mutex mutex;
    std::vector<std::string> order;
    int calls = 0;
    auto pending = std::make_shared<SFTPPending>(summary(), [&](const SFTPOutcome& outcome) {
        std::lock_guard lock(mutex);
        ++calls;
        order.push_back(outcome.succeeded() ? "callback: reply" : "callback: error");
    });
    auto waiter = spawn([&] {
        try {
            pending->value();
        } catch (const SFTPError&) {
            std::lock_guard lock(mutex);
            order.push_back("waiter: error");
        }
    });
    // The waiter may or may not have reached value() by now; the expected order holds in both
    // cases, because the callback runs before the outcome is handed out.
    pending->fulfill(SFTPOutcome::failure(std::make_exception_ptr(SFTPError::connectionLost("gone"))));
    // This second outcome is dropped: the callback is not run again, and value() below still
    // throws the first error.
    pending->fulfill(SFTPOutcome::success(SFTPResponse::status(SFTPStatusCode::ok)));
    waiter.join();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(order, (std::vector<std::string>{"callback: error", "waiter: error"}));
    EXPECT_THROW(pending->value(), SFTPError);
}

TEST(SFTPPending, ACancelledWaitGivesUpButTheOutcomeStillArrives)
{
    std::atomic<int> calls{0};
    auto pending = std::make_shared<SFTPPending>(summary(), [&](const SFTPOutcome&) { calls.fetch_add(1); });
    {
        std::stop_source source;
        source.request_stop();
        StopTokenScope scope(source.get_token());
        EXPECT_THROW(pending->value(), CancellationError);
    }
    // Until the outcome arrives, every later wait fails at once.
    EXPECT_THROW(pending->value(), CancellationError);
    // The callback runs inside fulfill(), even though the wait was given up, so the count can be
    // checked straight away.
    pending->fulfill(SFTPOutcome::success(SFTPResponse::status(SFTPStatusCode::eof)));
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(pending->value(), SFTPResponse::status(SFTPStatusCode::eof));
    // Once it arrived, a cancelled task still gets it.
    std::stop_source source;
    source.request_stop();
    StopTokenScope scope(source.get_token());
    EXPECT_EQ(pending->takeValue(), SFTPResponse::status(SFTPStatusCode::eof));
}

TEST(SFTPPending, AWaitingTaskWakesOnItsCancellation)
{
    SFTPPending pending(summary());
    auto task = spawn([&] { pending.value(); });
    task.cancel();
    EXPECT_THROW(task.get(), CancellationError);
    // Cancelling ends only the wait; the request itself stays open for an outcome.
    EXPECT_FALSE(pending.isFulfilled());
}

TEST(SFTPOutboundQueue, BatchesJoinFramesUpToTheirLimit)
{
    struct Case {
        std::vector<std::size_t> chunks;
        std::vector<std::size_t> batches;
    };
    // Whole chunks are joined while the sum stays within 524,288. 300,000 twice would make
    // 600,000, so they go separately; 262,144 twice meets the limit exactly and is joined. A chunk
    // above the limit is neither split nor refused but goes alone, as 600,000 does before 10 + 10
    // leave as 20.
    for (const auto& c : std::vector<Case>{
             {{300'000, 300'000}, {300'000, 300'000}},
             {{200'000, 200'000, 200'000}, {400'000, 200'000}},
             {{262'144, 262'144}, {524'288}},
             {{8'388'608}, {8'388'608}},
             {{600'000, 10, 10}, {600'000, 20}},
         }) {
        OutboundQueue queue(524'288);
        std::uint8_t fill = 0;
        Bytes expected;
        for (auto size : c.chunks) {
            // Each chunk has its own fill byte, so chunks joined in the wrong order would show in
            // the final comparison.
            Bytes chunk(size, ++fill);
            expected.insert(expected.end(), chunk.begin(), chunk.end());
            EXPECT_TRUE(queue.enqueue(std::move(chunk)));
        }
        Bytes joined;
        for (auto size : c.batches) {
            auto batch = queue.next();
            ASSERT_TRUE(batch);
            EXPECT_EQ(batch->size(), size);
            joined.insert(joined.end(), batch->begin(), batch->end());
        }
        EXPECT_EQ(joined, expected);
    }
}

TEST(SFTPOutboundQueue, AWaitingWriterGetsTheFirstChunkAlone)
{
    OutboundQueue queue(524'288);
    auto writer = spawn([&] { return queue.next(); });
    // Without this wait both chunks could be queued before the writer looks, and it would get them
    // joined as one batch.
    ASSERT_TRUE(waitUntil([&] { return queue.writerWaiting(); }));
    EXPECT_TRUE(queue.enqueue(Bytes{1}));
    EXPECT_TRUE(queue.enqueue(Bytes{2}));
    EXPECT_EQ(writer.get(), Bytes{1});
    EXPECT_EQ(queue.next(), Bytes{2});
}

TEST(SFTPOutboundQueue, ClosingDropsWhatIsQueuedAndWakesTheWriter)
{
    OutboundQueue queue(524'288);
    EXPECT_TRUE(queue.enqueue(Bytes{1}));
    queue.close();
    // After close() the queued byte is gone, and next() returns empty instead of blocking.
    EXPECT_FALSE(queue.next());
    EXPECT_FALSE(queue.enqueue(Bytes{2}));

    OutboundQueue waiting(524'288);
    auto writer = spawn([&] { return waiting.next(); });
    // Makes sure that close() has to wake a blocked writer, not one that finds the queue already
    // closed.
    ASSERT_TRUE(waitUntil([&] { return waiting.writerWaiting(); }));
    waiting.close();
    EXPECT_FALSE(writer.get());
}
