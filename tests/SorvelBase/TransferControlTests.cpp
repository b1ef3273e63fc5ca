// The pause gate shared by an operation's workers.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Concurrency/Task.h"
#include "SorvelBase/Transfer/TransferControl.h"

using namespace sorvel;
using namespace std::chrono_literals;

TEST(TransferControl, GenerationAndPausedTime)
{
    TransferControl control;
    control.resume();
    EXPECT_EQ(control.generation(), 0);
    EXPECT_EQ(control.pausedDuration(), 0);
    control.pause();
    std::this_thread::sleep_for(20ms);
    control.pause();
    double during = control.pausedDuration();
    EXPECT_GT(during, 0.015);
    control.resume();
    EXPECT_EQ(control.generation(), 1);
    double after = control.pausedDuration();
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(control.pausedDuration(), after);
    EXPECT_FALSE(control.isPaused());
}

TEST(TransferControl, SixtyFourWaitersSeePauseResumeAndCancel)
{
    TransferControl control;
    control.pause();
    std::atomic<int> released{0};
    std::atomic<int> cancelled{0};
    std::vector<Task<void>> asyncWaiters;
    std::vector<std::thread> blockingWaiters;
    std::atomic<bool> stopBlocking{false};
    for (int i = 0; i < 32; ++i) {
        asyncWaiters.push_back(spawn([&] {
            try {
                control.waitIfPaused();
                ++released;
            } catch (const CancellationError&) {
                ++cancelled;
            }
        }));
        blockingWaiters.emplace_back([&] {
            if (control.blockIfPaused([&] { return stopBlocking.load(); })) {
                ++released;
            } else {
                ++cancelled;
            }
        });
    }
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(released.load(), 0);
    // Cancel half of the task waiters: they leave, and the gate stays closed for the rest.
    for (int i = 0; i < 16; ++i) {
        asyncWaiters[static_cast<std::size_t>(i)].cancel();
    }
    for (int i = 0; i < 16; ++i) {
        asyncWaiters[static_cast<std::size_t>(i)].join();
    }
    EXPECT_EQ(cancelled.load(), 16);
    EXPECT_TRUE(control.isPaused());
    control.resume();
    for (auto& t : asyncWaiters) {
        t.join();
    }
    for (auto& t : blockingWaiters) {
        t.join();
    }
    EXPECT_EQ(released.load(), 48);
    EXPECT_EQ(control.generation(), 1);
}

TEST(TransferControl, CancellationWithoutResume)
{
    TransferControl control;
    // A task that is already cancelled throws even on an open gate.
    auto early = spawn([&] {
        while (!isTaskCancelled()) {
            std::this_thread::yield();
        }
        control.waitIfPaused();
    });
    early.cancel();
    EXPECT_THROW(early.get(), CancellationError);

    EXPECT_TRUE(control.blockIfPaused([] { return false; }));
    EXPECT_FALSE(control.blockIfPaused([] { return true; }));

    control.pause();
    std::atomic<bool> flag{false};
    std::thread blocked([&] { EXPECT_FALSE(control.blockIfPaused([&] { return flag.load(); })); });
    std::this_thread::sleep_for(20ms);
    flag = true;
    blocked.join();
    EXPECT_TRUE(control.isPaused());
}

TEST(TransferControl, OverlappingQuestionsShareOnePause)
{
    TransferControl control;
    control.beginQuestion();
    control.beginQuestion();
    EXPECT_TRUE(control.isPaused());
    control.endQuestion();
    EXPECT_TRUE(control.isPaused()) << "the second question is still open";
    control.endQuestion();
    EXPECT_FALSE(control.isPaused());
    EXPECT_EQ(control.generation(), 1);

    // The user's own pause outlives every question.
    control.pause();
    control.beginQuestion();
    control.endQuestion();
    EXPECT_TRUE(control.isPaused());
    control.endQuestion(); // an extra end changes nothing
    EXPECT_TRUE(control.isPaused());
}

TEST(TransferControl, AQuestionAskedAfterTheUserResumedClosesTheGateAgain)
{
    TransferControl control;
    control.beginQuestion();
    control.resume(); // the user lets the operation run on while the first question waits
    EXPECT_FALSE(control.isPaused());
    control.beginQuestion();
    EXPECT_TRUE(control.isPaused()) << "every open question holds the workers";
    control.endQuestion();
    EXPECT_TRUE(control.isPaused()) << "the second question is still open";
    control.endQuestion();
    EXPECT_FALSE(control.isPaused());

    // A question that finds the user's pause leaves it, even after an earlier question in the
    // same run of questions closed the gate itself.
    control.pause();
    control.beginQuestion();
    control.endQuestion();
    EXPECT_TRUE(control.isPaused());
}

TEST(TransferControl, PauseReasonsAreCountedApart)
{
    // The user pauses while a question already holds the gate: the answer leaves it closed.
    TransferControl control;
    control.beginQuestion();
    control.pause();
    control.endQuestion();
    EXPECT_TRUE(control.isPaused()) << "the answer never resumes what the user paused";
    control.endUserPause();
    EXPECT_FALSE(control.isPaused());
    EXPECT_EQ(control.generation(), 1);

    // The user's pause ends while a question is open: the gate opens with the answer, not before.
    control.pause();
    control.beginQuestion();
    control.endUserPause();
    EXPECT_TRUE(control.isPaused()) << "the open question still holds the workers";
    EXPECT_EQ(control.generation(), 1);
    control.endQuestion();
    EXPECT_FALSE(control.isPaused()) << "nothing is left holding the gate";
    EXPECT_EQ(control.generation(), 2);

    // Without a question, ending the user's pause is a plain resume.
    control.pause();
    control.endUserPause();
    EXPECT_FALSE(control.isPaused());
    control.endUserPause();
    EXPECT_EQ(control.generation(), 3) << "ending a pause that is not there changes nothing";
}
