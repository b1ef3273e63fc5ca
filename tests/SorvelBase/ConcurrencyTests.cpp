// The concurrency kit: cancellation reaching every kind of wait, task-local inheritance, the limited
// task group, serial queues and the growing pool.
#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Concurrency/Clocks.h"
#include "SorvelBase/Concurrency/ForEachConcurrently.h"
#include "SorvelBase/Concurrency/Future.h"
#include "SorvelBase/Concurrency/Locked.h"
#include "SorvelBase/Concurrency/Offload.h"
#include "SorvelBase/Concurrency/ProcessThreads.h"
#include "SorvelBase/Concurrency/Semaphore.h"
#include "SorvelBase/Concurrency/SerialQueue.h"
#include "SorvelBase/Concurrency/SharedFuture.h"
#include "SorvelBase/Concurrency/Task.h"
#include "SorvelBase/Concurrency/TaskLocal.h"
#include "SorvelBase/Errors/IsCancellation.h"

using namespace sorvel;
using namespace std::chrono_literals;

namespace {

// Starts a task that blocks in `wait`, cancels it, and returns how long the task took to notice.
template <typename Wait> std::chrono::milliseconds timeToNoticeCancel(Wait wait)
{
    std::atomic<bool> started{false};
    auto task = spawn([&] {
        started = true;
        wait();
    });
    while (!started) {
        std::this_thread::yield();
    }
    std::this_thread::sleep_for(20ms);
    auto before = std::chrono::steady_clock::now();
    task.cancel();
    EXPECT_THROW(task.get(), CancellationError);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before);
}

} // namespace

TEST(ConcurrencyCancellation, EveryBlockingWaitWakesOnCancel)
{
    Promise<int> never;
    Semaphore empty(0);
    // Generous bounds: the point is that the waits wake at all, not how fast this machine is.
    EXPECT_LT(timeToNoticeCancel([&] { never.future().get(); }).count(), 2000);
    EXPECT_LT(timeToNoticeCancel([&] { empty.acquire(); }).count(), 2000);
    EXPECT_LT(timeToNoticeCancel([] { sleepFor(1h); }).count(), 2000);
    EXPECT_LT(timeToNoticeCancel([&] { empty.tryAcquire(1h); }).count(), 2000);
}

TEST(ConcurrencyCancellation, SpawnedTasksInheritCancellationAndHandlersRun)
{
    std::atomic<bool> handlerRan{false};
    std::atomic<bool> grandchildCancelled{false};
    auto task = spawn([&] {
        CancellationHandler handler([&] { handlerRan = true; });
        auto child = spawn([&] {
            try {
                sleepFor(1h);
            } catch (const CancellationError&) {
                grandchildCancelled = true;
                throw;
            }
        });
        child.get();
    });
    std::this_thread::sleep_for(20ms);
    task.cancel();
    EXPECT_THROW(task.get(), CancellationError);
    EXPECT_TRUE(handlerRan);
    EXPECT_TRUE(grandchildCancelled);
}

TEST(ConcurrencyCancellation, WithoutCancellationShieldsCleanUp)
{
    auto task = spawn([] {
        try {
            sleepFor(1h);
        } catch (const CancellationError&) {
            // The clean-up itself must be able to wait.
            withoutCancellation([] { sleepFor(5ms); });
            EXPECT_TRUE(isTaskCancelled());
            return 7;
        }
        return 0;
    });
    std::this_thread::sleep_for(10ms);
    task.cancel();
    EXPECT_EQ(task.get(), 7);
}

TEST(ConcurrencyCancellation, HandlerOnAlreadyCancelledTaskRunsAtOnce)
{
    auto task = spawn([] {
        while (!isTaskCancelled()) {
            std::this_thread::yield();
        }
        bool ran = false;
        CancellationHandler handler([&] { ran = true; });
        return ran;
    });
    task.cancel();
    EXPECT_TRUE(task.get());
}

TEST(ConcurrencyFuture, ValuesErrorsAndTimeouts)
{
    Promise<std::string> p;
    auto f = p.future();
    EXPECT_THROW(f.get(5ms), TimeoutError);
    p.setValue("done");
    EXPECT_EQ(f.get(), "done");

    Promise<void> failing;
    failing.setError(std::make_exception_ptr(std::runtime_error("boom")));
    EXPECT_THROW(failing.future().get(), std::runtime_error);
}

TEST(ConcurrencyTaskLocal, BindingsAreScopedAndCopiedToSpawnedTasks)
{
    static const TaskLocal<std::string> name;
    EXPECT_EQ(name.get(), nullptr);
    {
        auto outer = name.bind("outer");
        {
            auto inner = name.bind("inner");
            EXPECT_EQ(*name.get(), "inner");
            EXPECT_EQ(spawn([] { return *name.get(); }).get(), "inner");
        }
        EXPECT_EQ(*name.get(), "outer");
        EXPECT_EQ(offload([] { return *name.get(); }), "outer");
        std::vector<int> items{1, 2, 3};
        Locked<std::set<std::string>> seen;
        forEachConcurrently(items, 2, [&](int) { seen.withLock([](auto& s) { s.insert(*name.get()); }); });
        EXPECT_EQ(seen.get(), std::set<std::string>{"outer"});
    }
    EXPECT_EQ(name.get(), nullptr);
}

TEST(ConcurrencyForEach, FirstErrorCancelsTheRestAndNothingLaterStarts)
{
    std::vector<int> items{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    Locked<std::set<int>> started;
    std::atomic<int> running{0};
    std::atomic<int> peak{0};
    auto body = [&](int i) {
        started.withLock([i](auto& s) { s.insert(i); });
        int now = ++running;
        int expected = peak.load();
        while (now > expected && !peak.compare_exchange_weak(expected, now)) {
        }
        struct Leave {
            std::atomic<int>& r;
            ~Leave() { --r; }
        } leave{running};
        if (i == 3) {
            throw std::runtime_error("element 3");
        }
        sleepFor(1h); // woken by the group's cancellation
    };
    try {
        forEachConcurrently(items, 5, body);
        FAIL() << "expected the error of element 3";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "element 3");
    }
    auto s = started.get();
    for (int i = 5; i <= 9; ++i) {
        EXPECT_FALSE(s.contains(i)) << "element " << i << " started";
    }
    EXPECT_TRUE(s.contains(3));
    EXPECT_LE(peak.load(), 5);
}

TEST(ConcurrencyForEach, RunsEveryItemWithinTheLimit)
{
    std::vector<int> items(100);
    for (int i = 0; i < 100; ++i) {
        items[static_cast<std::size_t>(i)] = i;
    }
    std::atomic<int> sum{0};
    std::atomic<int> running{0};
    std::atomic<int> peak{0};
    forEachConcurrently(items, 4, [&](int i) {
        int now = ++running;
        int expected = peak.load();
        while (now > expected && !peak.compare_exchange_weak(expected, now)) {
        }
        sum += i;
        std::this_thread::sleep_for(100us);
        --running;
    });
    EXPECT_EQ(sum.load(), 4950);
    EXPECT_LE(peak.load(), 4);
    std::vector<int> none;
    forEachConcurrently(none, 4, [](int) { FAIL(); });
}

// A tree walked level by level iterates once per level: its workers come back to the same threads
// instead of a thread started per level (each call used to start limit - 1 of them).
TEST(ConcurrencyForEach, RepeatedGroupsReuseTheirThreads)
{
    static std::atomic<int> threadsSeen{0};
    struct FirstUse {
        FirstUse() { ++threadsSeen; }
    };
    constexpr int groups = 50;
    std::vector<int> items(4);
    std::atomic<int> bodies{0};
    for (int g = 0; g < groups; ++g) {
        forEachConcurrently(items, 4, [&](int) {
            thread_local FirstUse marked;
            (void)marked;
            ++bodies;
            std::this_thread::sleep_for(200us);
        });
    }
    EXPECT_EQ(bodies.load(), groups * 4);
    // Every thread that ran a body counted once; 150 or so when each group starts its own.
    EXPECT_LT(threadsSeen.load(), groups) << "threads that ran a body";
}

TEST(ConcurrencyForEach, CancellingTheCallerCancelsTheGroup)
{
    std::vector<int> items(8);
    auto task = spawn([&] { forEachConcurrently(items, 8, [](int) { sleepFor(1h); }); });
    std::this_thread::sleep_for(20ms);
    task.cancel();
    EXPECT_THROW(task.get(), CancellationError);
}

TEST(ConcurrencySerialQueue, RunsInOrderAndSyncReturnsValues)
{
    std::vector<int> order;
    {
        SerialQueue queue("vantrel.Sorvel.test");
        for (int i = 0; i < 100; ++i) {
            queue.async([&order, i] { order.push_back(i); });
        }
        EXPECT_EQ(queue.sync([&] { return static_cast<int>(order.size()); }), 100);
        EXPECT_THROW(queue.sync([]() -> int { throw std::runtime_error("x"); }), std::runtime_error);
        queue.async([&order] { order.push_back(100); });
    }
    ASSERT_EQ(order.size(), 101u);
    for (int i = 0; i <= 100; ++i) {
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    }
}

TEST(ConcurrencyOffload, NestedOffloadsNeverDeadlock)
{
    // Each level waits for the next; a fixed-size pool would run out of threads.
    std::function<int(int)> nest = [&](int depth) -> int {
        return depth == 0 ? 0 : 1 + offload([&] { return nest(depth - 1); });
    };
    EXPECT_EQ(nest(64), 64);
    EXPECT_THROW(offload([]() -> int { throw std::runtime_error("io"); }), std::runtime_error);
}

TEST(ConcurrencyClocks, ContinuousAndUptimeAdvance)
{
    auto c0 = ContinuousClock::now();
    auto u0 = UptimeClock::now();
    std::this_thread::sleep_for(2ms);
    EXPECT_GT(ContinuousClock::now(), c0);
    EXPECT_GT(UptimeClock::now(), u0);
    // Continuous time includes suspended time, so it is never behind uptime.
    EXPECT_GE(ContinuousClock::now().time_since_epoch(), UptimeClock::now().time_since_epoch() - 1s);
}

TEST(ConcurrencyCancelFlag, IsSetOnceAndSeenEverywhere)
{
    CancelFlag flag;
    EXPECT_FALSE(flag.isCancelled());
    auto task = spawn([&] {
        while (!flag.isCancelled()) {
            std::this_thread::yield();
        }
    });
    flag.cancel();
    task.get();
    EXPECT_TRUE(flag.isCancelled());
}

TEST(ConcurrencyTask, ADetachedTaskRunsOnUncancelledAfterItsHandleIsGone)
{
    Promise<void> go;
    Promise<bool> sawCancel;
    auto result = sawCancel.future();
    {
        auto task = spawn([wait = go.future(), sawCancel]() mutable {
            try {
                wait.get();
                sawCancel.setValue(isTaskCancelled());
            } catch (const CancellationError&) {
                sawCancel.setValue(true);
            }
        });
        task.detach();
    }
    go.setValue();
    EXPECT_FALSE(result.get());
}

TEST(ConcurrencyTask, DroppingAJoinableHandleStillCancelsTheTask)
{
    Promise<bool> sawCancel;
    auto result = sawCancel.future();
    {
        auto task = spawn([sawCancel]() mutable {
            try {
                Promise<void> never;
                never.future().get();
                sawCancel.setValue(false);
            } catch (const CancellationError&) {
                sawCancel.setValue(true);
            }
        });
    }
    EXPECT_TRUE(result.get());
}

namespace {
// Submits to the pool from its destructor, as the last owner of an operation's context may do.
struct SubmitsWhenDestroyed {
    Promise<void> done;
    ~SubmitsWhenDestroyed()
    {
        submitToPool([d = done]() mutable { d.setValue(); });
    }
};
} // namespace

TEST(ConcurrencyOffload, AJobWhoseCleanUpSubmitsWorkDoesNotStallThePool)
{
    auto guard = std::make_shared<SubmitsWhenDestroyed>();
    auto cleanedUp = guard->done.future();
    submitToPool([owned = std::move(guard)] {});
    // A deadlocked pool would never answer; the bound only keeps a failure from hanging the run.
    EXPECT_NO_THROW(cleanedUp.get(30s));
    EXPECT_EQ(offload([] { return 7; }), 7);
}

TEST(ConcurrencyOffload, WaitingForThePoolToBeIdleWaitsForJobsRunningAndQueued)
{
    Promise<void> release;
    auto released = release.future();
    Promise<void> started;
    auto running = started.future();
    std::atomic<int> finished = 0;
    submitToPool([&] {
        started.setValue();
        released.get(30s);
        ++finished;
    });
    running.get(30s);
    EXPECT_FALSE(waitForPoolIdle(0ms)) << "a job still runs";
    // Work the running job leads to is waited for as well.
    submitToPool([&] { ++finished; });
    release.setValue();
    EXPECT_TRUE(waitForPoolIdle(30s));
    EXPECT_EQ(finished.load(), 2);
}

// A child forked while the pool has idle workers has none of them: its jobs still run, on workers of
// its own.
TEST(ConcurrencyOffload, AForkedChildsJobsRunOnWorkersOfItsOwn)
{
#ifdef __SANITIZE_THREAD__
    GTEST_SKIP() << "ThreadSanitizer cannot start threads in a child forked from several threads";
#endif
    for (int i = 0; i < 4; ++i) {
        submitToPool([] {});
    }
    ASSERT_TRUE(waitForPoolIdle(30s));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Promise<void> ran;
        auto done = ran.future();
        submitToPool([&] { ran.setValue(); });
        try {
            done.get(30s);
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's job did not run";
}

TEST(ConcurrencyFuture, TheValueGoesToOneWaiterAndTheOtherIsToldSo)
{
    Promise<std::string> promise;
    Locked<std::vector<std::string>> values;
    std::atomic<int> refused{0};
    auto wait = [&, future = promise.future()]() mutable {
        try {
            auto value = future.get();
            values.withLock([&](auto& v) { v.push_back(std::move(value)); });
        } catch (const std::future_error& e) {
            EXPECT_EQ(e.code(), std::future_errc::future_already_retrieved);
            ++refused;
        }
    };
    std::thread first(wait);
    std::thread second(wait);
    promise.setValue(std::string(64, 'x'));
    first.join();
    second.join();
    EXPECT_EQ(values.get(), std::vector<std::string>{std::string(64, 'x')});
    EXPECT_EQ(refused.load(), 1);
}

TEST(ConcurrencyTaskLocal, AGuardEndedOnAnotherThreadLeavesThatThreadsBindingsAlone)
{
    static const TaskLocal<std::string> name;
    auto mine = name.bind("main");
    std::optional<TaskLocal<std::string>::Binding> foreign;
    std::thread([&] {
        foreign.emplace(name, "worker");
        EXPECT_EQ(*name.get(), "worker");
    }).join();
    // The worker's guard outlived its thread and ends here, on a thread it never bound.
    foreign.reset();
    ASSERT_NE(name.get(), nullptr);
    EXPECT_EQ(*name.get(), "main");
}

TEST(ConcurrencySerialQueue, WorkMayEndItsOwnQueueAndThrowingWorkEndsAlone)
{
    std::atomic<int> ran{0};
    Promise<void> done;
    Promise<void> gate;
    auto queue = std::make_unique<SerialQueue>("vantrel.Sorvel.test.self");
    // Everything is queued before any of it runs, so only the queue's own thread touches `queue` later.
    queue->async([future = gate.future()]() mutable { future.get(); });
    queue->async([] { throw std::runtime_error("fire and forget"); });
    queue->async([&] { ++ran; });
    queue->async([&] {
        queue.reset(); // the queue's own work destroys it
        ++ran;
    });
    // The promise goes by value: the waiter below may return, and its frame end, while the queue's
    // thread is still inside setValue().
    queue->async([&ran, done]() mutable {
        ++ran; // queued before the queue went: still runs
        done.setValue();
    });
    gate.setValue();
    done.future().get(std::chrono::seconds(10));
    EXPECT_EQ(ran.load(), 3);
    EXPECT_EQ(queue, nullptr);
}

// Another thread may ask a queue whether it is on it while its owner finishes it.
TEST(ConcurrencySerialQueue, IsCurrentMayBeAskedWhileTheQueueEnds)
{
    for (int round = 0; round < 20; ++round) {
        SerialQueue queue("vantrel.Sorvel.test.ending");
        std::atomic<bool> onQueue{false};
        queue.async([&] { onQueue = queue.isCurrent(); });
        std::atomic<bool> asking{true};
        std::atomic<int> claimed{0};
        std::thread asker([&] {
            while (asking) {
                claimed += queue.isCurrent() ? 1 : 0;
            }
        });
        queue.finish();
        asking = false;
        asker.join();
        EXPECT_TRUE(onQueue.load());
        EXPECT_EQ(claimed.load(), 0);
    }
}

namespace {

// The last step of a kept thread that waits for what its starter holds: a thread-local value whose
// destructor, run as the thread ends (after the registry counts it finished), waits while `held`.
std::atomic<bool> held{false};
std::atomic<bool> lastStepWaiting{false};
struct LastStep {
    ~LastStep()
    {
        lastStepWaiting = true;
        while (held) {
            std::this_thread::sleep_for(1ms);
        }
    }
};
thread_local LastStep lastStep;

} // namespace

// A caller that holds a lock of its own while it launches a thread (a connection's table starting a
// task under the connection's lock) is not made to wait for the threads that have finished: one of them
// may still need that lock to end.
TEST(ConcurrencyProcessThreads, ALaunchNeverWaitsForAFinishedThreadThatStillEnds)
{
    std::atomic<bool> launched{false};
    held = true;
    std::thread caller([&] {
        auto ending = ProcessThreads::launch(ProcessThreads::Stage::workers, "SorvelTest.ending",
                                             [] { (void)&lastStep; });
        ASSERT_NE(ending, nullptr);
        ending->wait();
        while (!lastStepWaiting) {
            std::this_thread::sleep_for(1ms);
        }
        // The ending thread is finished in the registry's eyes and waits for what this caller holds.
        EXPECT_NE(ProcessThreads::launch(ProcessThreads::Stage::workers, "SorvelTest.next", [] {}), nullptr);
        launched = true;
        held = false;
    });
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!launched && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(launched.load()) << "the launch waited for a thread that waits for its caller";
    // Lets the ending thread go either way.
    held = false;
    caller.join();
}

TEST(ConcurrencySharedFuture, EveryWaiterGetsTheValueAndContinuationsRunOnce)
{
    SharedPromise<std::string> promise;
    auto future = promise.future();
    Locked<std::vector<std::string>> values;
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i) {
        waiters.emplace_back([&, copy = future] {
            auto value = copy.get();
            values.withLock([&](auto& v) { v.push_back(value); });
        });
    }
    std::atomic<int> early{0};
    future.onReady([&](const SharedFuture<std::string>& done) {
        EXPECT_EQ(done.get(), "value");
        ++early;
    });
    EXPECT_THROW(future.get(1ms), TimeoutError);
    promise.setValue("value");
    for (auto& waiter : waiters) {
        waiter.join();
    }
    EXPECT_EQ(values.get(), std::vector<std::string>(4, "value"));
    EXPECT_EQ(early.load(), 1);
    // Once resolved, a continuation runs at once on the caller's thread.
    std::thread::id ranOn;
    future.onReady([&](const SharedFuture<std::string>&) { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, std::this_thread::get_id());

    SharedPromise<int> failing;
    auto failed = failing.future();
    failing.setError(std::make_exception_ptr(std::runtime_error("no")));
    EXPECT_THROW(failed.get(), std::runtime_error);
    EXPECT_THROW(failed.get(), std::runtime_error);

    // A waiter that is cancelled stops waiting.
    SharedPromise<int> never;
    timeToNoticeCancel([f = never.future()] { f.get(); });
    never.setValue(1);
}
