// The channel between the workers of one operation and its owner: issues reported, blocking questions
// asked (retry, skip or abort) and the shared pause gate. Bound to the operation's task as
// TransferContext::current, so code far below the operation finds it without a parameter.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "SorvelBase/Concurrency/TaskLocal.h"
#include "SorvelBase/Issues/TransferIssue.h"
#include "SorvelBase/Transfer/TransferControl.h"

namespace sorvel {

enum class FatalDecision { retry, skip, abort };
std::string_view rawValue(FatalDecision decision);
std::optional<FatalDecision> fatalDecisionFromRaw(std::string_view raw);

class TransferContext : public std::enable_shared_from_this<TransferContext> {
public:
    using IssueHandler = std::function<void(const TransferIssue&)>;
    // Produces the answer to a blocking issue; may block until the user answers. Called from any thread.
    using FatalHandler = std::function<FatalDecision(const TransferIssue&)>;
    using Transform = std::function<TransferIssue(const TransferIssue&)>;

    static std::shared_ptr<TransferContext> make(std::shared_ptr<TransferControl> control, bool continueOnError,
                                                 IssueHandler onIssue, FatalHandler onFatal);
    // A context for one step of a layer that wants to see or amend the issues of the layers below: each
    // issue is transformed, shown to onIssue, then reported to the parent. It neither logs nor pauses.
    static std::shared_ptr<TransferContext> forwarding(const std::shared_ptr<TransferContext>& parent,
                                                       Transform transform, IssueHandler onIssue);

    // The context bound to the running task, or null.
    static std::shared_ptr<TransferContext> current();
    // Binds a context for the guard's lifetime; spawned tasks inherit it.
    [[nodiscard]] static TaskLocal<std::shared_ptr<TransferContext>>::Binding bind(std::shared_ptr<TransferContext> context);

    const std::shared_ptr<TransferControl>& control() const { return control_; }
    bool continueOnError() const { return continueOnError_; }
    bool isForwarder() const { return isForwarder_; }

    void report(const TransferIssue& issue) const;
    // Asks the owner through the top context, which logs the question and its decision and holds the
    // gate closed while it is open; never throws (a failing handler answers abort). The handler runs
    // on the calling thread under the task's cancellation. A cancelled question is answered abort at
    // once and the gate opens, unless the user paused; a task already cancelled is not asked at all.
    FatalDecision resolveFatal(const TransferIssue& issue) const;
    // For threads that must not return before the answer: parks the thread while the handler runs on
    // a thread of its own. When the calling task is cancelled or `isCancelled` turns true (looked at
    // every 0.1 s), the question is answered abort and withdrawn: the handler's thread is cancelled,
    // so a handler waiting through the kit wakes and takes the question away from its presenter.
    FatalDecision resolveFatalBlocking(const TransferIssue& issue, const std::function<bool()>& isCancelled = {}) const;

    struct Passkey {
    private:
        Passkey() = default;
        friend class TransferContext;
    };
    TransferContext(Passkey, std::shared_ptr<TransferControl> control, bool continueOnError, IssueHandler onIssue,
                    FatalHandler onFatal, bool isForwarder);

private:
    // The context that asks the owner (the first that is not a forwarder) and the issue as it arrives there.
    std::pair<const TransferContext*, TransferIssue> asker(const TransferIssue& issue) const;
    FatalDecision ask(const TransferIssue& issue) const;
    FatalDecision askHere(const TransferIssue& issue) const;
    FatalDecision askBlocking(const TransferIssue& issue, const std::function<bool()>& isCancelled) const;

    std::shared_ptr<TransferControl> control_;
    bool continueOnError_;
    IssueHandler onIssue_;
    FatalHandler onFatal_;
    bool isForwarder_;
    // Forwarders only: where questions go, and how they change on the way.
    std::shared_ptr<TransferContext> parent_;
    Transform transform_;
};

} // namespace sorvel
