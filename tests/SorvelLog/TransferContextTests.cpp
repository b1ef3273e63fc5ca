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

    // A question nobody answers, from a handler that does not even look at cancellation: the asking
    // task's cancellation, or the asker's own flag, ends the wait with abort and opens the gate.
    Promise<FatalDecision> never;
    auto control = std::make_shared<TransferControl>();
    auto stuck = TransferContext::make(control, false, nullptr, [never](const TransferIssue&) {
        return withoutCancellation([&] { return never.future().get(); });
    });
    auto asking = spawn([&] { return stuck->resolveFatalBlocking(sampleIssue()); });
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(control->isPaused());
    asking.cancel();
    EXPECT_EQ(asking.get(), FatalDecision::abort);
    EXPECT_FALSE(control->isPaused()) << "a question given up no longer holds the gate";
    std::atomic<bool> flag{false};
    auto polled = spawn([&] { return stuck->resolveFatalBlocking(sampleIssue(), [&] { return flag.load(); }); });
    flag = true;
    EXPECT_EQ(polled.get(), FatalDecision::abort);
    EXPECT_FALSE(control->isPaused());
    // The late answer reaches handlers whose questions are settled already; it changes nothing.
    never.setValue(FatalDecision::skip);
}

namespace {

// The owner's side of a question as a presenter does it: shown until the user answers, taken away
// when the handler's wait is cancelled.
struct Presenter {
    Promise<void> shown;
    Promise<FatalDecision> userAnswer;
    Promise<void> withdrawn;
    std::atomic<int> asked{0};

    TransferContext::FatalHandler handler()
    {
        return [this, shown = shown, answer = userAnswer.future(), withdrawn = withdrawn](
                   const TransferIssue&) mutable {
            if (asked++ == 0) {
                shown.setValue();
            }
            try {
                return answer.get();
            } catch (const CancellationError&) {
                withdrawn.setValue();
                throw;
            }
        };
    }
};

std::vector<std::string> decisions(LogWatch& watch)
{
    std::vector<std::string> out;
    for (const auto& e : watch.events()) {
        out.push_back(e.params->at("decision"));
    }
    return out;
}

} // namespace

TEST(TransferContext, ACancelledQuestionIsAnsweredAbortWithdrawnAndOpensTheGate)
{
    enum class Asking { blockingCancelled, blockingFlag, inTask };
    for (auto how : {Asking::blockingCancelled, Asking::blockingFlag, Asking::inTask}) {
        for (bool userPausedFirst : {false, true}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(how)) + (userPausedFirst ? " paused" : ""));
            LogWatch watch("Blocking problem decision");
            Presenter presenter;
            auto control = std::make_shared<TransferControl>();
            if (userPausedFirst) {
                control->pause();
            }
            auto context = TransferContext::make(control, true, nullptr, presenter.handler());
            std::atomic<bool> flag{false};
            auto worker = spawn([&] {
                switch (how) {
                case Asking::blockingCancelled:
                    return context->resolveFatalBlocking(sampleIssue());
                case Asking::blockingFlag:
                    return context->resolveFatalBlocking(sampleIssue(), [&] { return flag.load(); });
                case Asking::inTask:
                    return context->resolveFatal(sampleIssue());
                }
                return FatalDecision::retry;
            });
            presenter.shown.future().get();
            EXPECT_TRUE(control->isPaused());
            if (how == Asking::blockingFlag) {
                flag = true;
            } else {
                worker.cancel();
            }
            EXPECT_EQ(worker.get(), FatalDecision::abort);
            EXPECT_EQ(control->isPaused(), userPausedFirst);
            // The bound only keeps a failure from hanging the run.
            EXPECT_NO_THROW(presenter.withdrawn.future().get(10s)) << "the presenter was told";
            EXPECT_EQ(decisions(watch), std::vector<std::string>{"abort"});
        }
    }
}

TEST(TransferContext, AnAlreadyCancelledTaskGetsAbortWithoutBeingAsked)
{
    LogWatch watch("Blocking problem decision");
    Presenter presenter;
    auto control = std::make_shared<TransferControl>();
    auto context = TransferContext::make(control, true, nullptr, presenter.handler());
    auto forwarder = TransferContext::forwarding(context, nullptr, nullptr);
    auto worker = spawn([&] {
        while (!isTaskCancelled()) {
            std::this_thread::yield();
        }
        return std::vector<FatalDecision>{context->resolveFatal(sampleIssue()), forwarder->resolveFatal(sampleIssue()),
                                          context->resolveFatalBlocking(sampleIssue())};
    });
    worker.cancel();
    EXPECT_EQ(worker.get(), std::vector<FatalDecision>(3, FatalDecision::abort));
    EXPECT_EQ(presenter.asked.load(), 0);
    EXPECT_EQ(control->generation(), 0) << "the gate never closed";
    EXPECT_EQ(decisions(watch), std::vector<std::string>(3, "abort"));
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
