// The observable record of one user operation: a copy, a move, a move to the Trash, a permanent
// deletion, or one of the shorter jobs (compress, extract) that have no kind. The operation centre
// creates it and writes its progress, problems, state and end; views observe it through its signals
// and call its commands. Main thread only, like every view.
//
// The record is the one place where, for its operation:
// - progress reports arrive and stale ones are dropped (update);
// - every problem becomes an ExplainedIssue, explained at once from its own facts and later in full
//   by the explanation queue (add, fail);
// - the user's pause, resume and cancel act on the shared TransferControl and the task;
// - speed and remaining time are measured four times a second (records with a kind only);
// - blocking questions of the workers wait in a queue and are shown one at a time (askFatal,
//   resolveFatal);
// - the plan for retrying the failed items is made (retryPlan).
//
// Each observable field has its own change signal, emitted only when an assignment changes the value;
// an in-place change (an issue appended, a sample recorded into the history, a field of the retry
// origin) always emits.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUuid>

#include "Sorvel/Explanations/ExplainedIssue.h"
#include "SorvelBase/Issues/TransferIssue.h"
#include "SorvelBase/Model/Coding/DateCoding.h"
#include "SorvelBase/Transfer/TransferControl.h"
#include "SorvelBase/Transfer/TransferProgress.h"
#include "SorvelCore/Engine/Retry/RetryPlan.h"
#include "SorvelLog/Transfer/TransferContext.h"

namespace sorvel::app {

class OperationTask;

class OperationRecord : public QObject {
    Q_OBJECT

public:
    // Delete and trash count items, copy and move count bytes.
    enum class Kind { copy, move, delete_, trash };
    enum class State { running, succeeded, failed, cancelled };
    // Receives the answer to a blocking question, exactly once, on the main thread.
    using FatalAnswer = std::function<void(FatalDecision)>;

    // Where the sampler's time comes from: system uptime and a timer of 0.25 s in the program; a clock
    // of the test's own, with sample() called by hand, in tests.
    struct SamplerClock {
        std::function<double()> now;
        bool ticks = true;
        static SamplerClock uptime();
        static SamplerClock manual(std::function<double()> now) { return {std::move(now), false}; }
    };

    static constexpr double samplingPeriod = 0.25;
    static constexpr std::size_t sampleWindow = 9;
    static constexpr double shortestSpan = 0.2;
    static constexpr int historyBuckets = 200;

    // A record with a kind starts its sampler at once.
    OperationRecord(QString title, std::optional<Kind> kind, QObject* parent = nullptr);
    OperationRecord(QString title, std::optional<Kind> kind, SamplerClock clock, QObject* parent = nullptr);
    // Answers every open question with abort: no worker stays waiting for a record that is gone.
    ~OperationRecord() override;

    const QUuid& id() const { return id_; }
    const QString& title() const { return title_; }
    Date startedAt() const { return startedAt_; }
    std::optional<Kind> kind() const { return kind_; }

    bool hiddenInTransfersWindow() const { return hiddenInTransfersWindow_; }
    void setHiddenInTransfersWindow(bool hidden);
    // How many items an operation that stopped before its end had already done and left in place.
    std::int64_t keptItems() const { return keptItems_; }
    void setKeptItems(std::int64_t count);
    const TransferProgress& progress() const { return progress_; }
    void setProgressPhase(TransferPhase phase);
    State state() const { return state_; }
    // The operation centre's; the record itself only ever sets failed (fail).
    void setState(State state);
    // The one problem that made the whole operation fail.
    const std::optional<ExplainedIssue>& failure() const { return failure_; }
    const std::optional<QUuid>& serverID() const { return serverID_; }
    void setServerID(std::optional<QUuid> id);
    // What a retry needs; its presence also decides how problems are presented.
    const std::optional<core::RetryOrigin>& retryOrigin() const { return retryOrigin_; }
    void setRetryOrigin(std::optional<core::RetryOrigin> origin);
    // The issues of earlier attempts naming files they left short under their own names, which this
    // record's transfers were to replace: a retry of this record knows those files as the program's own
    // as long as they still can be.
    const std::vector<TransferIssue>& leftShortBefore() const { return leftShortBefore_; }
    void setLeftShortBefore(std::vector<TransferIssue> issues) { leftShortBefore_ = std::move(issues); }
    // Changes the retry origin in place, when there is one.
    void changeRetryOrigin(const std::function<void(core::RetryOrigin&)>& change);
    const std::optional<Date>& finishedAt() const { return finishedAt_; }
    void setFinishedAt(std::optional<Date> date);
    const std::optional<QString>& summary() const { return summary_; }
    void setSummary(std::optional<QString> summary);
    const std::shared_ptr<OperationTask>& task() const { return task_; }
    void setTask(std::shared_ptr<OperationTask> task) { task_ = std::move(task); }
    // Shared by every worker of the operation through its TransferContext.
    const std::shared_ptr<TransferControl>& control() const { return control_; }
    // The user has paused the operation.
    bool isPaused() const { return isPaused_; }
    // Cancelled by the user and not yet ended: its workers are stopping, which against a server that
    // does not answer takes the clean-up's bounded wait. It has no time estimate meanwhile.
    bool isStopping() const { return cancelRequested_ && state_ == State::running; }
    // In order of arrival, each issue identifier once.
    const std::vector<ExplainedIssue>& issues() const { return issues_; }
    const std::vector<std::string>& notes() const { return notes_; }
    void setNotes(std::vector<std::string> notes);
    // The blocking question shown now.
    const std::optional<ExplainedIssue>& pendingFatal() const { return pendingFatal_; }
    // Open questions, the shown one included.
    std::size_t openQuestions() const { return fatalQueue_.size(); }
    // Bytes per second for copy and move, items per second for delete and trash.
    double speed() const { return speed_; }
    // Seconds left; none without an estimate.
    const std::optional<double>& eta() const { return eta_; }
    const SpeedHistory& history() const { return history_; }

    bool hasProblems() const;
    // Where the operation's clean-up could not remove what it had partly written (its issues say so):
    // the paths of those items, in the order of the issues.
    std::vector<std::string> partialsLeft() const;
    // A new copy of a replacement that did not finish, which arrived whole and is left under a hidden
    // name: that path and the place it was to take, where it may stand instead when its move in was not
    // confirmed.
    struct NewCopyLeft {
        std::string hidden;
        std::string place;
        bool unconfirmed = false;
    };
    // Those the issues name, in their order. Not among partialsLeft.
    std::vector<NewCopyLeft> newCopiesLeft() const;
    // Where a replacement that did not finish left the item that stood at a place under a hidden name
    // beside it (its issues say so): those hidden paths, in the order of the issues.
    std::vector<std::string> setAsidesLeft() const;
    // Those of setAsidesLeft whose move aside was not confirmed: each may stand in its place instead.
    std::vector<std::string> setAsidesUnconfirmed() const;
    // Where a server that stopped answering may still write what the operation had asked of it (its
    // issues say so): the paths of those items, in the order of the issues. Not among partialsLeft.
    std::vector<std::string> lateItems() const;
    // A record that has ended, keeps a retry origin and has issues not yet retried: the engine's plan
    // for them, unless it is empty.
    std::optional<core::RetryPlan> retryPlan() const;
    void markRetried(const std::unordered_set<QUuid>& ids);

    void cancel();
    void pause();
    void resume();
    void update(const TransferProgress& progress);
    void add(const TransferIssue& issue);
    void fail(const TransferIssue& issue);

    // A worker's blocking question (through the operation's TransferContext). Answered abort at once
    // when the operation was cancelled; otherwise it waits in the queue and is shown in its turn.
    void askFatal(const TransferIssue& issue, FatalAnswer answer);
    // The answer to the shown question; abort also answers every waiting one.
    void resolveFatal(FatalDecision decision);

    // One measurement of the speed and remaining time; the sampler's tick calls it.
    void sample();
    void stopSampling();

signals:
    void hiddenInTransfersWindowChanged();
    void keptItemsChanged();
    void progressChanged();
    void stateChanged();
    void failureChanged();
    void serverIDChanged();
    void retryOriginChanged();
    void finishedAtChanged();
    void summaryChanged();
    void isPausedChanged();
    void issuesChanged();
    void notesChanged();
    void pendingFatalChanged();
    void speedChanged();
    void etaChanged();
    void historyChanged();
    void isStoppingChanged();

private:
    // The listed issue with this id, or null.
    ExplainedIssue* listedIssue(const QUuid& id);
    struct Question {
        TransferIssue issue;
        FatalAnswer answer;
    };

    TransferIssue stamped(const TransferIssue& issue) const;
    void markLostIfConnectionLoss(const TransferIssue& issue) const;
    core::ExplainPresentation listPresentation() const;
    ExplainedIssue explained(const TransferIssue& issue, const core::ExplainPresentation& presentation) const;
    void explain(const TransferIssue& issue, const core::ExplainPresentation& presentation);
    void applyExplanation(const QUuid& id, const core::ExplainPresentation& presentation,
                          const core::IssueExplanation& explanation);
    void presentNextFatal();
    void setPendingFatal(std::optional<ExplainedIssue> question);
    void setProgress(const TransferProgress& progress);
    void setPaused(bool paused);
    void setSpeed(double speed);
    void setEta(std::optional<double> eta);

    const QUuid id_ = QUuid::createUuid();
    const QString title_;
    const Date startedAt_ = std::chrono::system_clock::now();
    const std::optional<Kind> kind_;
    bool hiddenInTransfersWindow_ = false;
    std::int64_t keptItems_ = 0;
    TransferProgress progress_;
    State state_ = State::running;
    std::optional<ExplainedIssue> failure_;
    std::optional<QUuid> serverID_;
    std::optional<core::RetryOrigin> retryOrigin_;
    std::vector<TransferIssue> leftShortBefore_;
    std::optional<Date> finishedAt_;
    std::optional<QString> summary_;
    std::shared_ptr<OperationTask> task_;
    const std::shared_ptr<TransferControl> control_ = std::make_shared<TransferControl>();
    bool isPaused_ = false;
    // cancel() was asked, with or without a task to cancel.
    bool cancelRequested_ = false;
    std::vector<ExplainedIssue> issues_;
    // Where each listed issue sits in issues_, which only grows: a record of tens of thousands of
    // problems finds an issue by its id without walking the list.
    std::unordered_map<QUuid, std::size_t> issueIndex_;
    std::vector<std::string> notes_;
    std::optional<ExplainedIssue> pendingFatal_;
    std::deque<Question> fatalQueue_;
    double speed_ = 0;
    std::optional<double> eta_;
    SpeedHistory history_{historyBuckets};
    struct Sample {
        double time;
        std::int64_t amount;
    };
    std::deque<Sample> samples_;
    std::int64_t sampledGeneration_ = 0;
    SamplerClock clock_;
    bool sampling_ = false;
    QTimer* sampler_ = nullptr;
};

std::string_view rawValue(OperationRecord::Kind kind);
std::string_view rawValue(OperationRecord::State state);

} // namespace sorvel::app
