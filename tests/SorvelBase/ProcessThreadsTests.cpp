// The end of main: kept threads end stage by stage through the steps registered for them, are joined,
// and no new one starts once its stage is ending; a thread that will not end is named. The end happens
// once per process, so each case runs in a child process of its own.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "SorvelBase/Concurrency/KeptTask.h"
#include "SorvelBase/Concurrency/Offload.h"
#include "SorvelBase/Concurrency/ProcessThreads.h"
#include "SorvelBase/Concurrency/SerialQueue.h"
#include "tests/Support/OtherThreads.h"

namespace sorvel {
namespace {

using namespace std::chrono_literals;

// Fails the child with a message on standard error and status 3.
void require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "failed: %s\n", what);
        std::_Exit(3);
    }
}

TEST(ProcessThreadsDeathTest, StagesEndInOrderTheirThreadsAreJoinedAndNoneStartsOnceEnding)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::alarm(60);
            static std::atomic<bool> connectionsEnd{false};
            static std::atomic<bool> connectionEnded{false};
            static std::atomic<bool> workerSawConnectionEnded{false};
            static std::vector<std::string> order;
            ProcessThreads::onEnd(ProcessThreads::Stage::workers, [] { order.push_back("workers"); });
            ProcessThreads::onEnd(ProcessThreads::Stage::connections, [] {
                order.push_back("connections");
                connectionsEnd = true;
            });
            require(ProcessThreads::launch(ProcessThreads::Stage::connections, "connection",
                                           [] {
                                               while (!connectionsEnd) {
                                                   std::this_thread::sleep_for(1ms);
                                               }
                                               connectionEnded = true;
                                           }) != nullptr,
                    "a connection thread starts");
            // A pool job still running when the end comes runs to its end, and the workers end after the
            // connections: the job sees the connection end before it ends itself.
            submitToPool([] {
                const auto deadline = std::chrono::steady_clock::now() + 5s;
                while (!connectionEnded && std::chrono::steady_clock::now() < deadline) {
                    std::this_thread::sleep_for(1ms);
                }
                workerSawConnectionEnded = connectionEnded.load();
            });
            require(ProcessThreads::running() >= 1, "the kept threads are counted");
            require(ProcessThreads::endAll(10s).empty(), "every thread ended");
            require(order == std::vector<std::string>{"connections", "workers"}, "stages end in order");
            require(connectionEnded, "the connection thread ended through its stage's step");
            require(workerSawConnectionEnded, "the pool job ran to its end, after the connections had ended");
            require(ProcessThreads::running() == 0, "no kept thread is left");
            require(ProcessThreads::launch(ProcessThreads::Stage::connections, "late", [] {}) == nullptr,
                    "no thread starts once its stage has ended");
            bool refused = false;
            try {
                submitToPool([] {});
            } catch (...) {
                refused = true;
            }
            require(refused, "the pool takes no job once its workers have ended");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ProcessThreadsDeathTest, AThreadThatWillNotEndIsNamedAndTheProcessEndsWithoutItsStatics)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::alarm(60);
            // A static the stuck thread might still use: destroying it would change the status.
            struct Static {
                ~Static() { std::_Exit(4); }
            };
            static Static used;
            require(ProcessThreads::launch(ProcessThreads::Stage::connections, "SorvelTest.stuck",
                                           [] { std::this_thread::sleep_for(1h); }) != nullptr,
                    "the stuck thread starts");
            ProcessThreads::finish(0, true, 200ms);
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "threads still running at the end of the program: SorvelTest.stuck");
}

// Work the process keeps rather than its handle (a transfer the main thread never waits for, the queue
// of an object of the whole run): a task whose handle is gone is cancelled by dropping it and joined
// by the process, one still held is cancelled by the end of its stage, a queue runs what was queued
// before it ends, and afterwards the process has no thread left but its main one.
TEST(ProcessThreadsDeathTest, KeptTasksAndQueuesStillRunningAtTheEndAreEndedAndJoined)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::alarm(60);
            static std::atomic<int> cancelled{0};
            static std::atomic<bool> queuedRan{false};
            const auto untilCancelled = [] {
                try {
                    sleepFor(1h);
                } catch (const CancellationError&) {
                    ++cancelled;
                }
            };
            (void)spawnKept(ProcessThreads::Stage::connections, "SorvelTest.dropped", untilCancelled);
            // Held for good, as a record of an operation centre that lives for the whole run holds its
            // task.
            auto* held = new KeptTask<void>(
                spawnKept(ProcessThreads::Stage::connections, "SorvelTest.held", untilCancelled));
            auto* queue = new SerialQueue("SorvelTest.queue", ProcessThreads::Stage::workers);
            queue->async([] { std::this_thread::sleep_for(50ms); });
            queue->async([] { queuedRan = true; });
            require(ProcessThreads::endAll(10s).empty(), "every thread ended");
            require(cancelled == 2, "both tasks were cancelled");
            require(held->isFinished(), "the held task's body returned");
            require(queuedRan, "the queue ran what was queued before it ended");
            require(sorvel::testing::otherThreads().empty(), "no thread is left");
            bool onQueue = false;
            queue->async([&] { onQueue = queue->isCurrent(); });
            require(onQueue, "later work runs on its caller, as the queue's");
            bool refused = false;
            try {
                (void)spawnKept(ProcessThreads::Stage::connections, "SorvelTest.late", [] {});
            } catch (...) {
                refused = true;
            }
            require(refused, "no kept task starts once its stage has ended");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A queue that lives on past main (the logger's) keeps its order and its `isCurrent` once its thread
// has ended: the work runs on the caller.
TEST(ProcessThreadsDeathTest, AFinishedQueueRunsItsWorkOnTheCallerInOrder)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::alarm(60);
            SerialQueue queue("finishing");
            std::vector<int> ran;
            for (int i = 0; i < 100; ++i) {
                queue.async([&ran, i] { ran.push_back(i); });
            }
            queue.finish();
            require(ran.size() == 100, "what was queued ran before the thread ended");
            bool current = false;
            queue.async([&] {
                current = queue.isCurrent();
                ran.push_back(100);
            });
            require(current, "work run on the caller is on the queue");
            require(!queue.isCurrent(), "the caller is not on the queue outside the work");
            require(queue.sync([] { return 7; }) == 7, "sync still answers");
            require(ran.size() == 101 && ran.back() == 100, "later work runs in order");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace sorvel
