#include "SorvelLog/Transfer/TransferContext.h"

#include <chrono>
#include <thread>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Concurrency/Future.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel {

namespace {

const TaskLocal<std::shared_ptr<TransferContext>>& currentContext()
{
    static const TaskLocal<std::shared_ptr<TransferContext>> key;
    return key;
}

// Gives the question's pause back however the handler ends.
struct QuestionScope {
    TransferControl& control;
    explicit QuestionScope(TransferControl& c) : control(c) { control.beginQuestion(); }
    ~QuestionScope() { control.endQuestion(); }
    QuestionScope(const QuestionScope&) = delete;
    QuestionScope& operator=(const QuestionScope&) = delete;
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
    auto forwardFatal = [parent, transform](const TransferIssue& issue) {
        return parent->resolveFatal(transform ? transform(issue) : issue);
    };
    return std::make_shared<TransferContext>(Passkey{}, parent->control_, parent->continueOnError_,
                                             std::move(forwardIssue), std::move(forwardFatal), true);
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

FatalDecision TransferContext::resolveFatal(const TransferIssue& issue) const
{
    auto ask = [&] {
        try {
            return onFatal_ ? onFatal_(issue) : FatalDecision::abort;
        } catch (...) {
            return FatalDecision::abort;
        }
    };
    if (isForwarder_) {
        return ask();
    }
    QuestionScope question(*control_);
    Log::notice(LogCategory::transfer, "Blocking transfer problem",
                LogParams{{"source", issue.sourcePath},
                          {"destination", issue.destinationPath.value_or("")},
                          {"code", issue.technicalCode()},
                          {"stage", std::string(rawValue(issue.stage))}});
    FatalDecision decision = ask();
    Log::info(LogCategory::transfer, "Blocking problem decision",
              LogParams{{"decision", std::string(rawValue(decision))}, {"source", issue.sourcePath}});
    return decision;
}

FatalDecision TransferContext::resolveFatalBlocking(const TransferIssue& issue,
                                                    const std::function<bool()>& isCancelled) const
{
    Promise<FatalDecision> answer;
    auto future = answer.future();
    // The question runs on a thread of its own, without this task's bindings or cancellation, so the
    // handler may take as long as the user does while this thread can still give up.
    std::thread([self = shared_from_this(), issue, answer]() mutable {
        answer.setValue(self->resolveFatal(issue));
    }).detach();
    try {
        for (;;) {
            try {
                return future.get(std::chrono::milliseconds(100));
            } catch (const TimeoutError&) {
                if (isCancelled && isCancelled()) {
                    return FatalDecision::abort;
                }
            }
        }
    } catch (const CancellationError&) {
        return FatalDecision::abort;
    }
}

} // namespace sorvel
