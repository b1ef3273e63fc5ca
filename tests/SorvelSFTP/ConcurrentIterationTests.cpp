// The module's bounded iteration: limits at their edges, the first failure with the others awaited and
// nothing started after it, clean-up under a cancelled task, and the shared array and counter.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "SorvelBase/Concurrency/Semaphore.h"
#include "SorvelBase/Concurrency/Task.h"
#include "SorvelSFTP/Concurrency/ConcurrentIteration.h"

using namespace sorvel;
using namespace sorvel::sftp;

TEST(SFTPConcurrency, TheLimitBoundsTheBodiesInFlight)
{
    struct Case {
        int elements;
        std::int64_t limit;
        int calls;
        int mostAtOnce;
    };
    // Each case gives elements, limit, expected calls and expected high mark. A limit of zero or
    // below runs no body at all, and a limit of 8 over 3 elements reaches only 3.
    for (const Case& c : {Case{0, 4, 0, 0}, Case{5, 0, 0, 0}, Case{5, -3, 0, 0}, Case{5, 1, 5, 1}, Case{3, 8, 3, 3}}) {
        std::vector<int> elements(static_cast<std::size_t>(c.elements));
        std::atomic<int> calls = 0, running = 0, most = 0;
        std::mutex orderMutex;
        std::vector<int> order;
        for (int i = 0; i < c.elements; ++i) {
            elements[static_cast<std::size_t>(i)] = i;
        }
        // Each body waits until as many as the window allows have arrived, so the high mark is reached.
        std::atomic<int> arrived = 0;
        int expectedTogether = std::min<int>(c.elements, static_cast<int>(std::max<std::int64_t>(c.limit, 1)));
        sftp::forEachConcurrently(elements, c.limit, [&](int value) {
            int now = ++running;
            int seen = most.load();
            // Raises the maximum without a lock: a failed exchange reloads `seen`, so the loop
            // ends once `now` is stored or an equal or higher value is already there.
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            ++arrived;
            // `arrived` never falls, so only the first window waits here and later bodies pass
            // straight through.
            while (arrived.load() < std::min(expectedTogether, c.elements)) {
                std::this_thread::yield();
            }
            {
                std::lock_guard lock(orderMutex);
                order.push_back(value);
            }
            ++calls;
            --running;
        });
        EXPECT_EQ(calls.load(), c.calls) << c.elements << " elements, limit " << c.limit;
        EXPECT_EQ(most.load(), c.mostAtOnce) << c.elements << " elements, limit " << c.limit;
        // Only one body at a time gives a defined order.
        if (c.limit == 1) {
            EXPECT_EQ(order, elements);
        }
    }
}

TEST(SFTPConcurrency, TheFirstFailureIsThrownAfterTheRunningBodiesAndNothingLaterStarts)
{
    std::vector<int> elements{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::atomic<int> started = 0, finished = 0;
    // Starts below every element, so that element 0 counts too.
    std::atomic<int> highest = -1;
    Semaphore othersStarted(0);
    // Element 3 fails only once the four others of its window are running.
    try {
        sftp::forEachConcurrently(elements, 5, [&](int value) {
            ++started;
            int seen = highest.load();
            while (value > seen && !highest.compare_exchange_weak(seen, value)) {
            }
            if (value == 3) {
                for (int i = 0; i < 4; ++i) {
                    // Takes one permit from each of the four others, which release theirs before
                    // they begin to spin.
                    othersStarted.acquire();
                }
                throw std::runtime_error("element 3");
            }
            othersStarted.release();
            // The others keep running until the group is cancelled, then finish.
            while (!isTaskCancelled()) {
                std::this_thread::yield();
            }
            ++finished;
        });
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "element 3");
    }
    // The place freed by element 3 is not given to element 5: just five bodies started, and a
    // highest value of 4 shows that they were 0 to 4.
    EXPECT_EQ(started.load(), 5);
    EXPECT_EQ(finished.load(), 4);
    EXPECT_EQ(highest.load(), 4);
}

TEST(SFTPConcurrency, CleanUpRunsToItsEndInACancelledTaskAndTheSharedValuesKeepOrder)
{
    auto task = spawn([] {
        // Spins until the cancel has arrived, so the clean-up is sure to begin in a task that is
        // already cancelled.
        while (!isTaskCancelled()) {
            std::this_thread::yield();
        }
        return withoutCancellation([] {
            // Would throw in a cancelled task; inside withoutCancellation it passes, and 42 comes
            // back.
            checkCancellation();
            return 42;
        });
    });
    task.cancel();
    EXPECT_EQ(task.get(), 42);

    Collector<int> collector;
    collector.append(1);
    // A snapshot is separate from the collector, so the later append does not change it.
    auto before = collector.snapshot();
    collector.append(std::vector<int>{2, 3});
    EXPECT_EQ(before, std::vector<int>{1});
    EXPECT_EQ(collector.snapshot(), (std::vector<int>{1, 2, 3}));

    RunningTotal total;
    std::vector<std::int64_t> reported;
    for (int count : {3, 0, 4}) {
        // Each call reports the sum so far, also when it adds 0: 3, then 3 again, then 7.
        total.add(count, [&](std::int64_t value) { reported.push_back(value); });
    }
    EXPECT_EQ(reported, (std::vector<std::int64_t>{3, 3, 7}));
}
