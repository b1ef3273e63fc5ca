// The per-operation channel: issues climb stacked forwarders and are logged once; blocking questions
// pause the shared gate once and give back what the handler answered.
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "SorvelBase/Concurrency/Future.h"
#include "SorvelBase/Concurrency/Task.h"
#include "SorvelLog/Logger/SorvelLogger.h"
#include "SorvelLog/Transfer/TransferContext.h"

using namespace sorvel;
using namespace std::chrono_literals;

namespace {

TransferIssue sampleIssue(const std::string& source = "/src/a")
{
    return TransferIssue::posix(ENOSPC, TransferIssue::Stage::writeDestination, source);
}

// Collects the shared logger's events with a given message.
class LogWatch {
public:
    explicit LogWatch(std::string message) : message_(std::move(message))
    {
        id_ = SorvelLogger::shared().addObserver([this](const LogEvent& e) {
            if (e.message == message_) {
                std::lock_guard lock(mutex_);
                events_.push_back(e);
            }
        });
    }
    ~LogWatch() { SorvelLogger::shared().removeObserver(id_); }
    std::vector<LogEvent> events()
    {
        SorvelLogger::shared().flush();
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    std::string message_;
    QUuid id_;
    std::mutex mutex_;
    std::vector<LogEvent> events_;
};

} // namespace

TEST(TransferContext, StackedForwardersTransformAndLogOnce)
{
    LogWatch watch("Transfer issue");
    std::vector<std::string> seen;
    std::mutex mutex;
    auto record = [&](const char* who) {
        return [&, who](const TransferIssue& i) {
            std::lock_guard lock(mutex);
            seen.push_back(std::string(who) + ":" + i.message);
        };
    };
    auto top = TransferContext::make(nullptr, true, record("top"), nullptr);
    auto appendMark = [](const char* mark) {
        return [mark](const TransferIssue& i) {
            TransferIssue changed = i;
            changed.message += mark;
            return changed;
        };
    };
    auto middle = TransferContext::forwarding(top, appendMark("+1"), record("middle"));
    auto bottom = TransferContext::forwarding(middle, appendMark("+2"), record("bottom"));
    EXPECT_TRUE(bottom->continueOnError());
    EXPECT_EQ(bottom->control(), top->control());

    auto issue = sampleIssue();
    issue.message = "m";
    bottom->report(issue);
    EXPECT_EQ(seen, (std::vector<std::string>{"bottom:m+2", "middle:m+2+1", "top:m+2+1"}));
    auto logged = watch.events();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].params->at("destination"), "");
    EXPECT_EQ(logged[0].params->at("message"), "m+2+1");
    EXPECT_EQ(logged[0].params->at("fatal"), "true");
}

TEST(TransferContext, QuestionsPauseOnceAndKeepTheUsersPause)
{
    auto control = std::make_shared<TransferControl>();
    std::atomic<bool> pausedWhileAsking{false};
    auto top = TransferContext::make(control, true, nullptr, [&](const TransferIssue&) {
        pausedWhileAsking = control->isPaused();
        return FatalDecision::abort;
    });
    auto forwarder = TransferContext::forwarding(top, nullptr, nullptr);
    EXPECT_EQ(forwarder->resolveFatal(sampleIssue()), FatalDecision::abort);
    EXPECT_TRUE(pausedWhileAsking);
    EXPECT_FALSE(control->isPaused());
    EXPECT_EQ(control->generation(), 1);

    control->pause();
    top->resolveFatal(sampleIssue());
    EXPECT_TRUE(control->isPaused()) << "the user's pause survives the answer";
}

TEST(TransferContext, BlockingQuestionsReturnTheAnswerOrAbortOnCancel)
{
    for (auto answer : {FatalDecision::retry, FatalDecision::skip, FatalDecision::abort}) {
        auto context = TransferContext::make(nullptr, false, nullptr, [answer](const TransferIssue&) {
            std::this_thread::sleep_for(5ms);
            return answer;
        });
        EXPECT_EQ(spawn([&] { return context->resolveFatalBlocking(sampleIssue()); }).get(), answer);
    }

    // A question nobody answers: the asking task's cancellation ends the wait with abort.
    Promise<FatalDecision> never;
    auto control = std::make_shared<TransferControl>();
    auto stuck = TransferContext::make(control, false, nullptr, [&](const TransferIssue&) {
        return withoutCancellation([&] { return never.future().get(); });
    });
    auto asking = spawn([&] { return stuck->resolveFatalBlocking(sampleIssue()); });
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(control->isPaused());
    asking.cancel();
    EXPECT_EQ(asking.get(), FatalDecision::abort);
    std::atomic<bool> flag{false};
    auto polled = spawn([&] { return stuck->resolveFatalBlocking(sampleIssue(), [&] { return flag.load(); }); });
    flag = true;
    EXPECT_EQ(polled.get(), FatalDecision::abort);
    never.setValue(FatalDecision::skip);
    for (int i = 0; i < 200 && control->isPaused(); ++i) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_FALSE(control->isPaused()) << "answering the open questions gives the pause back";
}

TEST(TransferContext, CurrentIsInheritedBySpawnedTasks)
{
    EXPECT_EQ(TransferContext::current(), nullptr);
    auto context = TransferContext::make(nullptr, false, nullptr, nullptr);
    {
        auto binding = TransferContext::bind(context);
        EXPECT_EQ(TransferContext::current(), context);
        EXPECT_EQ(spawn([] { return TransferContext::current(); }).get(), context);
        std::shared_ptr<TransferContext> inPlainThread = context;
        std::thread([&] { inPlainThread = TransferContext::current(); }).join();
        EXPECT_EQ(inPlainThread, nullptr) << "a detached thread has no bindings";
    }
    EXPECT_EQ(TransferContext::current(), nullptr);
    EXPECT_EQ(fatalDecisionFromRaw("skip"), FatalDecision::skip);
    EXPECT_EQ(fatalDecisionFromRaw("Skip"), std::nullopt);
}
