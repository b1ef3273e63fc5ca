#include "SorvelLog/Transfer/TransferContext.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Concurrency/ProcessThreads.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel {

namespace {

const TaskLocal<std::shared_ptr<TransferContext>>& currentContext()
{
    static const TaskLocal<std::shared_ptr<TransferContext>> key;
    return key;
}

// One blocking question, asked by the top context: logged when it opens, holding the gate closed (when
// it was really asked), and settled exactly once, by the owner's answer or by the asker giving up,
// whichever comes first. Settling logs the decision and gives the gate back.
class Question {
public:
    Question(std::shared_ptr<TransferControl> control, const TransferIssue& issue, bool holdsGate)
        : control_(std::move(control)), source_(issue.sourcePath), holdsGate_(holdsGate)
    {
        if (holdsGate_) {
            control_->beginQuestion();
        }
        Log::notice(LogCategory::transfer, "Blocking transfer problem",
                    LogParams{{"source", issue.sourcePath},
                              {"destination", issue.destinationPath.value_or("")},
                              {"code", issue.technicalCode()},
                              {"stage", std::string(rawValue(issue.stage))}});
    }
    ~Question() { settle(FatalDecision::abort); }
    Question(const Question&) = delete;
    Question& operator=(const Question&) = delete;

    // The decision that stands: this one when the question was still open, else the earlier one.
    // Returns once the question is settled, its decision logged and the gate given back.
    FatalDecision settle(FatalDecision decision)
    {
        {
            std::unique_lock lock(mutex_);
            if (decision_) {
                settledCondition_.wait(lock, [this] { return settled_; });
                return *decision_;
            }
            decision_ = decision;
        }
        Log::info(LogCategory::transfer, "Blocking problem decision",
                  LogParams{{"decision", std::string(rawValue(decision))}, {"source", source_}});
        if (holdsGate_) {
            control_->endQuestion();
        }
        {
            std::lock_guard lock(mutex_);
            settled_ = true;
        }
        settledCondition_.notify_all();
        return decision;
    }

    // The decision once the question is settled; none when the time runs out or the waiting task is
    // cancelled first.
    std::optional<FatalDecision> waitFor(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex_);
        if (!settledCondition_.wait_for(lock, currentStopToken(), timeout, [this] { return settled_; })) {
            return std::nullopt;
        }
        return decision_;
    }

private:
    std::shared_ptr<TransferControl> control_;
    std::string source_;
    bool holdsGate_;
    std::mutex mutex_;
    std::condition_variable_any settledCondition_;
    std::optional<FatalDecision> decision_;
    bool settled_ = false;
};

} // namespace

std::string_view rawValue(FatalDecision decision)
{
    switch (decision) {
    case FatalDecision::retry:
        return "retry";
    case FatalDecision::skip:
        return "skip";
    case FatalDecision::abort:
        return "abort";
    }
    return "abort";
}

std::optional<FatalDecision> fatalDecisionFromRaw(std::string_view raw)
{
    for (auto d : {FatalDecision::retry, FatalDecision::skip, FatalDecision::abort}) {
        if (rawValue(d) == raw) {
            return d;
        }
    }
    return std::nullopt;
}

TransferContext::TransferContext(Passkey, std::shared_ptr<TransferControl> control, bool continueOnError,
                                 IssueHandler onIssue, FatalHandler onFatal, bool isForwarder)
    : control_(std::move(control)), continueOnError_(continueOnError), onIssue_(std::move(onIssue)),
      onFatal_(std::move(onFatal)), isForwarder_(isForwarder)
{
    if (!control_) {
        control_ = std::make_shared<TransferControl>();
    }
}

std::shared_ptr<TransferContext> TransferContext::make(std::shared_ptr<TransferControl> control, bool continueOnError,
                                                       IssueHandler onIssue, FatalHandler onFatal)
{
    return std::make_shared<TransferContext>(Passkey{}, std::move(control), continueOnError, std::move(onIssue),
                                             std::move(onFatal), false);
}

std::shared_ptr<TransferContext> TransferContext::forwarding(const std::shared_ptr<TransferContext>& parent,
                                                             Transform transform, IssueHandler onIssue)
{
    auto forwardIssue = [parent, transform, onIssue](const TransferIssue& issue) {
        TransferIssue changed = transform ? transform(issue) : issue;
        if (onIssue) {
            onIssue(changed);
        }
        parent->report(changed);
    };
    auto context = std::make_shared<TransferContext>(Passkey{}, parent->control_, parent->continueOnError_,
                                                     std::move(forwardIssue), nullptr, true);
    // Questions go up to the context that asks, transformed at every step on the way.
    context->parent_ = parent;
    context->transform_ = std::move(transform);
    return context;
}

std::shared_ptr<TransferContext> TransferContext::current()
{
    const auto* bound = currentContext().get();
    return bound ? *bound : nullptr;
}

TaskLocal<std::shared_ptr<TransferContext>>::Binding TransferContext::bind(std::shared_ptr<TransferContext> context)
{
    return currentContext().bind(std::move(context));
}

void TransferContext::report(const TransferIssue& issue) const
{
    if (!isForwarder_) {
        Log::warning(LogCategory::transfer, "Transfer issue",
                     LogParams{{"source", issue.sourcePath},
                               {"destination", issue.destinationPath.value_or("")},
                               {"stage", std::string(rawValue(issue.stage))},
                               {"code", issue.technicalCode()},
                               {"message", issue.message},
                               {"fatal", issue.isFatal ? "true" : "false"},
                               {"affected", std::to_string(issue.affectedItemCount)}});
    }
    if (onIssue_) {
        onIssue_(issue);
    }
}

std::pair<const TransferContext*, TransferIssue> TransferContext::asker(const TransferIssue& issue) const
{
    if (!isForwarder_) {
        return {this, issue};
    }
    return parent_->asker(transform_ ? transform_(issue) : issue);
}

FatalDecision TransferContext::ask(const TransferIssue& issue) const
{
    try {
        return onFatal_ ? onFatal_(issue) : FatalDecision::abort;
    } catch (...) {
        return FatalDecision::abort;
    }
}

FatalDecision TransferContext::resolveFatal(const TransferIssue& issue) const
{
    auto [top, changed] = asker(issue);
    return top->askHere(changed);
}

FatalDecision TransferContext::askHere(const TransferIssue& issue) const
{
    // A task that is already cancelled is not asked: it gets abort at once, as logged as any answer.
    if (isTaskCancelled()) {
        return Question(control_, issue, false).settle(FatalDecision::abort);
    }
    auto question = std::make_shared<Question>(control_, issue, true);
    // Cancelled while the owner thinks: the question is answered abort there and then, and the gate
    // opens; the owner's handler sees the cancellation in its own waits and withdraws the question.
    CancellationHandler withdraw([question] { question->settle(FatalDecision::abort); });
    if (isTaskCancelled()) {
        return question->settle(FatalDecision::abort);
    }
    FatalDecision answer = ask(issue);
    return question->settle(isTaskCancelled() ? FatalDecision::abort : answer);
}

FatalDecision TransferContext::resolveFatalBlocking(const TransferIssue& issue,
                                                    const std::function<bool()>& isCancelled) const
{
    auto [top, changed] = asker(issue);
    return top->askBlocking(changed, isCancelled);
}

FatalDecision TransferContext::askBlocking(const TransferIssue& issue, const std::function<bool()>& isCancelled) const
{
    auto gaveUp = [&] { return isTaskCancelled() || (isCancelled && isCancelled()); };
    if (gaveUp()) {
        return Question(control_, issue, false).settle(FatalDecision::abort);
    }
    auto question = std::make_shared<Question>(control_, issue, true);
    // The owner's handler runs on a thread of its own, without this task's bindings, so it may take as
    // long as the user does while this thread can still give up. Its stop token is the question's:
    // stopped when the asker gives up, so the handler's waits wake and it withdraws the question.
    std::stop_source withdrawal;
    try {
        // Kept until the end of main, which waits for it: the asker has given up by then (the quit
        // cancels what runs), and so the handler has withdrawn its question.
        if (!ProcessThreads::launch(ProcessThreads::Stage::workers, "SorvelLog.question",
                                    [self = shared_from_this(), question, issue, token = withdrawal.get_token()] {
                                        StopTokenScope scope(token);
                                        question->settle(self->ask(issue));
                                    })) {
            return question->settle(FatalDecision::abort);
        }
    } catch (...) {
        return question->settle(FatalDecision::abort);
    }
    while (!gaveUp()) {
        if (auto settled = question->waitFor(std::chrono::milliseconds(100))) {
            return *settled;
        }
    }
    withdrawal.request_stop();
    return question->settle(FatalDecision::abort);
}

} // namespace sorvel
