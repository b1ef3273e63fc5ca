/*
 * Holds the state of one operation as the views see it, and turns the engine's reports into that
 * state. Field setters mostly signal only real changes; progress reports pass a filter against
 * stale ones, and a timer turns the accepted counts into speed and remaining time. Issues get a
 * quick explanation at once and a fuller one later, matched back by issue ID and presentation.
 * Blocking questions wait in a queue whose head is the one shown, and each queued question gets
 * one answer, also on cancel and destruction, because a worker may be waiting for it.
 */
#include "Sorvel/Operations/OperationRecord.h"

#include <algorithm>
#include <cmath>

#include "Sorvel/Explanations/ExplanationQueue.h"
#include "Sorvel/Operations/OperationServices.h"
#include "Sorvel/Operations/OperationTask.h"
#include "SorvelBase/Concurrency/Clocks.h"
#include "SorvelBase/Model/Coding/UuidText.h"
#include "SorvelCore/Engine/FileOperationEngine.h"
#include "SorvelCore/Explainer/ErrorExplainer.h"
#include "SorvelCore/Network/LateWrites.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::app {

namespace {

// Assigns and tells whether the value changed, so that observers hear only of real changes.
template <typename T> bool assign(T& field, T value)
{
    if (field == value) {
        return false;
    }
    field = std::move(value);
    return true;
}

// Chooses the unit of speed and remaining time in sample(): items for removals, bytes for the
// rest. A record without a kind compares unequal to both and gives false.
bool countsItems(std::optional<OperationRecord::Kind> kind)
{
    return kind == OperationRecord::Kind::delete_ || kind == OperationRecord::Kind::trash;
}

} // namespace

OperationRecord::SamplerClock OperationRecord::SamplerClock::uptime()
{
    return {[] { return std::chrono::duration<double>(UptimeClock::now().time_since_epoch()).count(); },
            true};
}

OperationRecord::OperationRecord(QString title, std::optional<Kind> kind, QObject* parent)
    : OperationRecord(std::move(title), kind, SamplerClock::uptime(), parent)
{
}

OperationRecord::OperationRecord(QString title, std::optional<Kind> kind, SamplerClock clock, QObject* parent)
    : QObject(parent), title_(std::move(title)), kind_(kind), clock_(std::move(clock))
{
    // A record without a kind leaves before sampling is switched on and gets no timer.
    if (!kind_) {
        return;
    }
    sampling_ = true;
    // With a clock that does not tick no timer is made, and samples are taken only when sample()
    // is called directly.
    if (clock_.ticks) {
        sampler_ = new QTimer(this);
        sampler_->setInterval(std::chrono::milliseconds(static_cast<int>(samplingPeriod * 1000)));
        connect(sampler_, &QTimer::timeout, this, [this] {
            // The timer stops itself at the first tick after the record has ended, even if
            // stopSampling() was not called.
            if (state_ != State::running) {
                sampler_->stop();
                return;
            }
            sample();
        });
        sampler_->start();
    }
}

OperationRecord::~OperationRecord()
{
    // The queue is moved out first, so an answer that reaches back into the record cannot change
    // the container being walked. Without the abort a worker waiting for its decision would never
    // go on.
    auto open = std::move(fatalQueue_);
    for (auto& question : open) {
        question.answer(FatalDecision::abort);
    }
}

// ---- Observable fields

void OperationRecord::setHiddenInTransfersWindow(bool hidden)
{
    if (assign(hiddenInTransfersWindow_, hidden)) {
        emit hiddenInTransfersWindowChanged();
    }
}

void OperationRecord::setKeptItems(std::int64_t count)
{
    if (assign(keptItems_, count)) {
        emit keptItemsChanged();
    }
}

void OperationRecord::setProgress(const TransferProgress& progress)
{
    if (assign(progress_, progress)) {
        emit progressChanged();
    }
}

// Changes the phase alone and keeps the counts. Unlike setProgress() it signals even when the
// phase is the same. update() then measures the next report against this phase.
void OperationRecord::setProgressPhase(TransferPhase phase)
{
    progress_.phase = phase;
    emit progressChanged();
}

void OperationRecord::setState(State state)
{
    if (assign(state_, state)) {
        emit stateChanged();
    }
}

void OperationRecord::setServerID(std::optional<QUuid> id)
{
    if (assign(serverID_, id)) {
        emit serverIDChanged();
    }
}

void OperationRecord::setRetryOrigin(std::optional<core::RetryOrigin> origin)
{
    // The origin has no equality: every assignment counts as a change.
    retryOrigin_ = std::move(origin);
    emit retryOriginChanged();
}

void OperationRecord::changeRetryOrigin(const std::function<void(core::RetryOrigin&)>& change)
{
    // Without an origin `change` is not called and nothing is signalled.
    if (!retryOrigin_) {
        return;
    }
    change(*retryOrigin_);
    emit retryOriginChanged();
}

void OperationRecord::setFinishedAt(std::optional<Date> date)
{
    if (assign(finishedAt_, date)) {
        emit finishedAtChanged();
    }
}

void OperationRecord::setSummary(std::optional<QString> summary)
{
    if (assign(summary_, std::move(summary))) {
        emit summaryChanged();
    }
}

void OperationRecord::setNotes(std::vector<std::string> notes)
{
    if (assign(notes_, std::move(notes))) {
        emit notesChanged();
    }
}

void OperationRecord::setPendingFatal(std::optional<ExplainedIssue> question)
{
    if (assign(pendingFatal_, std::move(question))) {
        emit pendingFatalChanged();
    }
}

void OperationRecord::setPaused(bool paused)
{
    if (assign(isPaused_, paused)) {
        emit isPausedChanged();
    }
    // The progress value carries its own pause flag, which is compared separately, so that views
    // reading either one agree.
    if (progress_.isPaused != paused) {
        progress_.isPaused = paused;
        emit progressChanged();
    }
}

void OperationRecord::setSpeed(double speed)
{
    if (assign(speed_, speed)) {
        emit speedChanged();
    }
}

void OperationRecord::setEta(std::optional<double> eta)
{
    // Once a cancel is requested no estimate is accepted, so a sample taken while the operation
    // winds down cannot bring the remaining time back.
    if (cancelRequested_) {
        eta.reset();
    }
    if (assign(eta_, eta)) {
        emit etaChanged();
    }
}

// ---- Commands

bool OperationRecord::hasProblems() const
{
    return state_ == State::failed || !issues_.empty() || pendingFatal_.has_value();
}

namespace {

// The issues of the stage that say an item is left on a disk or a server, each item once.
std::vector<const TransferIssue*> leftAt(const std::vector<ExplainedIssue>& issues,
                                         TransferIssue::Stage stage)
{
    std::vector<const TransferIssue*> left;
    for (const auto& explained : issues) {
        const auto& issue = explained.issue;
        if (issue.domain == IssueDomain::sorvel &&
            issue.code == static_cast<std::int64_t>(SorvelIssueCode::temporaryFolderLeftover) &&
            issue.stage == stage && !core::LateWrites::isOne(issue) &&
            std::none_of(left.begin(), left.end(),
                         [&](const TransferIssue* named) { return named->sourcePath == issue.sourcePath; })) {
            left.push_back(&issue);
        }
    }
    return left;
}

bool says(const TransferIssue& issue, const char* fact)
{
    // A missing fact counts as false, as does any text other than exactly "true".
    const auto found = issue.facts.find(fact);
    return found != issue.facts.end() && found->second == "true";
}

// The source paths of those of `issues` for which `keep` holds.
template <typename Keep>
std::vector<std::string> pathsOf(const std::vector<const TransferIssue*>& issues, Keep keep)
{
    std::vector<std::string> paths;
    for (const auto* issue : issues) {
        if (keep(*issue)) {
            paths.push_back(issue->sourcePath);
        }
    }
    return paths;
}

} // namespace

std::vector<std::string> OperationRecord::partialsLeft() const
{
    // The wholeCopy fact divides the leftovers of the writing stage: those without it are listed
    // here, those with it by newCopiesLeft(), so no path appears in both lists.
    return pathsOf(leftAt(issues_, TransferIssue::Stage::writeDestination),
                   [](const TransferIssue& issue) { return !says(issue, IssueFact::wholeCopy); });
}

std::vector<OperationRecord::NewCopyLeft> OperationRecord::newCopiesLeft() const
{
    std::vector<NewCopyLeft> copies;
    for (const auto* issue : leftAt(issues_, TransferIssue::Stage::writeDestination)) {
        if (says(*issue, IssueFact::wholeCopy)) {
            // Without a destination path the copy's own path stands in for it.
            copies.push_back({issue->sourcePath, issue->destinationPath.value_or(issue->sourcePath),
                              says(*issue, IssueFact::moveUnconfirmed)});
        }
    }
    return copies;
}

std::vector<std::string> OperationRecord::setAsidesLeft() const
{
    return pathsOf(leftAt(issues_, TransferIssue::Stage::replaceExisting),
                   [](const TransferIssue&) { return true; });
}

// A subset of setAsidesLeft(): those whose issue also carries the moveUnconfirmed fact.
std::vector<std::string> OperationRecord::setAsidesUnconfirmed() const
{
    return pathsOf(leftAt(issues_, TransferIssue::Stage::replaceExisting),
                   [](const TransferIssue& issue) { return says(issue, IssueFact::moveUnconfirmed); });
}

std::vector<std::string> OperationRecord::lateItems() const
{
    // Unlike the lists built on leftAt(), this one keeps repeats: two late writes to one path give
    // two entries.
    std::vector<std::string> late;
    for (const auto& explained : issues_) {
        if (core::LateWrites::isOne(explained.issue)) {
            late.push_back(explained.issue.sourcePath);
        }
    }
    return late;
}

// May be called repeatedly: the stopping signal goes out only on the first request of a running
// record, while the task and any open questions are cancelled each time. The state does not change
// here; the record stays running until its ending is set from outside.
void OperationRecord::cancel()
{
    Log::info(LogCategory::fileOps, "Operation cancel requested", LogParams{{"title", title_.toStdString()}});
    const bool first = !cancelRequested_;
    // The flag is set before the steps below, because setEta() reads it and askFatal() answers
    // abort by it, so a question that arrives from now on is not shown.
    cancelRequested_ = true;
    if (first && state_ == State::running) {
        setEta(std::nullopt);
        emit isStoppingChanged();
    }
    if (task_) {
        task_->cancel();
    }
    // One abort is enough, since resolveFatal() passes it on to all waiting questions.
    if (!fatalQueue_.empty()) {
        resolveFatal(FatalDecision::abort);
    }
}

void OperationRecord::pause()
{
    // While a question is shown the user cannot pause, and a record without a kind cannot be
    // paused at all.
    if (!kind_ || state_ != State::running || isPaused_ || pendingFatal_) {
        return;
    }
    control_->pause();
    setPaused(true);
    Log::info(LogCategory::transfer, "Transfer paused",
              LogParams{{"title", title_.toStdString()},
                        {"bytesDone", std::to_string(progress_.bytesDone)},
                        {"itemsDone", std::to_string(progress_.itemsDone)}});
}

void OperationRecord::resume()
{
    // Only the pause flag is checked, not the state, so a record that ended while paused can still
    // have its flag cleared.
    if (!isPaused_) {
        return;
    }
    setPaused(false);
    // Only the user's own pause ends here: while a question holds the gate it opens with the answer,
    // and a resume during a question can no longer leave the gate closed for good.
    control_->endUserPause();
    Log::info(LogCategory::transfer, "Transfer resumed", LogParams{{"title", title_.toStdString()}});
}

// Takes a progress report unless the record has ended or the report is older than what is shown.
void OperationRecord::update(const TransferProgress& report)
{
    if (state_ != State::running) {
        return;
    }
    // Within one phase a report is dropped when a count fell and neither grew. With 500 bytes and
    // 3 items shown, a report of 400 bytes and 3 items is dropped, but one of 400 bytes and 4
    // items is taken. Equal counts pass too, as other fields may differ. A new phase may start
    // again from 0, so it is not compared.
    if (report.phase == progress_.phase) {
        const bool grew = report.bytesDone > progress_.bytesDone || report.itemsDone > progress_.itemsDone;
        const bool shrank = report.bytesDone < progress_.bytesDone || report.itemsDone < progress_.itemsDone;
        if (!grew && shrank) {
            return;
        }
    }
    TransferProgress next = report;
    // The record's own pause flag wins over the report's, which would otherwise undo a pause on
    // display.
    next.isPaused = isPaused_;
    setProgress(next);
}

// ---- Problems

TransferIssue OperationRecord::stamped(const TransferIssue& issue) const
{
    // Only an issue with a remote end, on a record whose server is known and still found, is
    // stamped; anything else comes back unchanged. The server ID is always overwritten, whereas a
    // server name or user already among the facts is kept.
    if (!(issue.sourceIsRemote || issue.destinationIsRemote) || !serverID_) {
        return issue;
    }
    const auto& lookup = operationServices().server;
    auto server = lookup ? lookup(*serverID_) : std::nullopt;
    if (!server) {
        return issue;
    }
    TransferIssue out = issue;
    out.facts[IssueFact::serverID] = uuidText(*serverID_);
    if (!out.facts.contains(IssueFact::serverName)) {
        out.facts[IssueFact::serverName] = server->name.empty() ? server->host : server->name;
    }
    if (!out.facts.contains(IssueFact::remoteUser) && !server->username.empty()) {
        out.facts[IssueFact::remoteUser] = server->username;
    }
    return out;
}

void OperationRecord::markLostIfConnectionLoss(const TransferIssue& issue) const
{
    const auto& markLost = operationServices().markConnectionLost;
    if (issue.isConnectionLoss() && serverID_ && markLost) {
        markLost(*serverID_);
    }
}

// The presentation follows the retry origin, so setting or clearing the origin changes it.
// applyExplanation() relies on this to recognise texts requested under the other form.
core::ExplainPresentation OperationRecord::listPresentation() const
{
    return retryOrigin_ ? core::ExplainPresentation::listedWithRetryButton()
                        : core::ExplainPresentation::listed();
}

ExplainedIssue OperationRecord::explained(const TransferIssue& issue,
                                          const core::ExplainPresentation& presentation) const
{
    return ExplainedIssue{issue, presentation, core::ErrorExplainer::quickExplanation(issue, presentation),
                          std::nullopt, false};
}

// The pointer holds only until the next issue is appended, which may move the vector's storage.
ExplainedIssue* OperationRecord::listedIssue(const QUuid& id)
{
    auto found = issueIndex_.find(id);
    return found != issueIndex_.end() ? &issues_[found->second] : nullptr;
}

// Lists an issue once. An ID already known is ignored without a signal, a request or word to the
// transfers window.
void OperationRecord::add(const TransferIssue& issue)
{
    // The index stores the position the issue is about to take, so it must be read before
    // push_back. It stays right as long as issues are only appended and never removed or
    // reordered.
    if (!issueIndex_.try_emplace(issue.id(), issues_.size()).second) {
        return;
    }
    auto issueStamped = stamped(issue);
    markLostIfConnectionLoss(issueStamped);
    auto presentation = listPresentation();
    issues_.push_back(explained(issueStamped, presentation));
    emit issuesChanged();
    // Requested after the entry is in the list, so that an explanation arriving at once finds it.
    explain(issueStamped, presentation);
    if (auto* window = operationServices().transferWindow) {
        window->problemReported(*this);
    }
}

// The state changes before the failure is filled in, so a listener to stateChanged may not find it
// yet; failureChanged tells when it is there. The failure is not added to the list of issues, so
// one that was not listed before has no part in retryPlan().
void OperationRecord::fail(const TransferIssue& issue)
{
    setState(State::failed);
    // A listed issue is copied with whatever explanation it has and is not requested again: the
    // request made by add() fills both places when it is answered.
    if (auto* listed = listedIssue(issue.id())) {
        failure_ = *listed;
        emit failureChanged();
        return;
    }
    auto issueStamped = stamped(issue);
    auto presentation = listPresentation();
    failure_ = explained(issueStamped, presentation);
    emit failureChanged();
    explain(issueStamped, presentation);
}

void OperationRecord::explain(const TransferIssue& issue, const core::ExplainPresentation& presentation)
{
    auto* queue = operationServices().explanations;
    if (!queue) {
        return;
    }
    // The callback keeps the ID instead of a pointer to the entry, which could dangle by the time
    // the answer comes. Without a queue the quick explanation simply stays.
    queue->request(issue, presentation, this, [this, id = issue.id(), presentation](const auto& explanation) {
        applyExplanation(id, presentation, explanation);
    });
}

void OperationRecord::applyExplanation(const QUuid& id, const core::ExplainPresentation& presentation,
                                       const core::IssueExplanation& explanation)
{
    // An explanation made for a form the list no longer uses is dropped, for instance one written
    // without a retry button before the origin was set. The quick text then stays. The shown
    // question is compared with its own presentation instead, so a text for the list never lands
    // in a question.
    if (presentation == listPresentation()) {
        if (auto* entry = listedIssue(id)) {
            entry->explanation = explanation;
            emit issuesChanged();
        }
        if (failure_ && failure_->id() == id) {
            failure_->explanation = explanation;
            emit failureChanged();
        }
    }
    if (pendingFatal_ && pendingFatal_->id() == id && pendingFatal_->presentation == presentation) {
        pendingFatal_->explanation = explanation;
        emit pendingFatalChanged();
    }
}

std::optional<core::RetryPlan> OperationRecord::retryPlan() const
{
    // No plan exists while the record runs, as further issues may still come.
    if (state_ == State::running || !retryOrigin_) {
        return std::nullopt;
    }
    std::vector<TransferIssue> open;
    // Issues already handed to a retry are skipped, so no item is done again twice: with three
    // issues, one of them marked, the plan is made from two.
    for (const auto& entry : issues_) {
        if (!entry.retried) {
            open.push_back(entry.issue);
        }
    }
    if (open.empty()) {
        return std::nullopt;
    }
    auto plan = core::FileOperationEngine::planRetry(*retryOrigin_, open);
    if (plan.isEmpty()) {
        return std::nullopt;
    }
    return plan;
}

void OperationRecord::markRetried(const std::unordered_set<QUuid>& ids)
{
    // However many entries change, one signal is sent, and none when all were marked before or
    // unknown.
    bool changed = false;
    for (auto& entry : issues_) {
        if (ids.contains(entry.id()) && !entry.retried) {
            entry.retried = true;
            changed = true;
        }
    }
    if (changed) {
        emit issuesChanged();
    }
}

// ---- Blocking questions

void OperationRecord::askFatal(const TransferIssue& issue, FatalAnswer answer)
{
    // A lost connection is marked before the cancel check, so the server's state is right even
    // when the question is never shown.
    auto issueStamped = stamped(issue);
    markLostIfConnectionLoss(issueStamped);
    // The task is asked as well, since it can be cancelled without going through cancel().
    if (cancelRequested_ || (task_ && task_->isCancelled())) {
        answer(FatalDecision::abort);
        return;
    }
    fatalQueue_.push_back({std::move(issueStamped), std::move(answer)});
    // Only the first question is shown; later ones wait until resolveFatal() moves on.
    if (!pendingFatal_) {
        presentNextFatal();
    }
}

void OperationRecord::presentNextFatal()
{
    if (fatalQueue_.empty()) {
        setPendingFatal(std::nullopt);
        return;
    }
    const auto& head = fatalQueue_.front().issue;
    // Retry is not offered for SSH issues or a lost connection.
    const bool canRetry = head.domain != IssueDomain::ssh && !head.isConnectionLoss();
    auto presentation = core::ExplainPresentation::asking(canRetry);
    setPendingFatal(explained(head, presentation));
    explain(head, presentation);
    if (auto* window = operationServices().transferWindow) {
        window->show(true);
        window->requestCriticalAttention();
    }
}

// Answers the shown question. With three waiting, a retry answers the first and shows the second,
// while an abort answers all three and lists only the first one's issue.
void OperationRecord::resolveFatal(FatalDecision decision)
{
    if (fatalQueue_.empty()) {
        return;
    }
    // The head leaves the queue before anything else runs, so signals and answers below cannot
    // meet it a second time.
    auto head = std::move(fatalQueue_.front());
    fatalQueue_.pop_front();
    Log::info(LogCategory::transfer, "Blocking problem answered",
              LogParams{{"decision", std::string(rawValue(decision))},
                        {"source", head.issue.sourcePath},
                        {"code", head.issue.technicalCode()}});
    // On abort the other questions move to a local queue, so a question asked from within an
    // answer joins a fresh queue and is not swept up here.
    std::deque<Question> waiting;
    if (decision == FatalDecision::abort) {
        add(head.issue);
        waiting.swap(fatalQueue_);
    }
    // Cleared before the answers run, so that no answered question is still on display when the
    // workers go on.
    setPendingFatal(std::nullopt);
    for (auto& question : waiting) {
        question.answer(FatalDecision::abort);
    }
    head.answer(decision);
    presentNextFatal();
}

// ---- Speed and remaining time

void OperationRecord::sample()
{
    if (!sampling_ || state_ != State::running) {
        return;
    }
    const double now = clock_.now();
    const auto generation = control_->generation();
    // When the control's generation has changed since the last sample the window starts afresh, so
    // that no rate is computed across the change. This comes before the pause check below, so the
    // change is noted even while paused.
    if (generation != sampledGeneration_) {
        samples_.clear();
        sampledGeneration_ = generation;
    }
    const bool items = countsItems(kind_);
    const std::int64_t total = items ? progress_.itemsTotal : progress_.bytesTotal;
    const std::int64_t done = items ? progress_.itemsDone : progress_.bytesDone;
    // These early exits leave the last speed and estimate as they are; nothing is reset during a
    // pause or a question.
    if (control_->isPaused() || pendingFatal_ || total <= 0) {
        return;
    }
    if (progress_.phase != TransferPhase::transferring && progress_.phase != TransferPhase::archiving) {
        return;
    }
    // The rate spans the whole window, from its oldest sample to this one, which evens out single
    // bursts. The oldest samples fall out once the window is full.
    samples_.push_back({now, done});
    while (samples_.size() > sampleWindow) {
        samples_.pop_front();
    }
    const auto& first = samples_.front();
    const double span = now - first.time;
    if (span < shortestSpan) {
        return;
    }
    double rate = static_cast<double>(done - first.amount) / span;
    // Written as a negation because not-a-number fails every comparison and `rate < 0` would let
    // it through. A negative rate is possible, since update() accepts fewer bytes when the item
    // count grew.
    if (!(rate >= 0)) { // negative, or not a number
        rate = 0;
    }
    // The first rate is taken whole, later ones are smoothed: a speed of 10 and a new rate of 20
    // give 0.7 * 10 + 0.3 * 20 = 13. The history below gets the raw rate, not the smoothed one.
    setSpeed(speed_ == 0 ? rate : 0.7 * speed_ + 0.3 * rate);
    history_.record(progress_.fraction().value_or(0), rate);
    emit historyChanged();
    // Below 0.05 items or 1 byte a second no estimate is given, as dividing by almost nothing
    // would yield absurd times. Above it, 600 bytes left at 200 a second give 3 seconds. The max()
    // keeps the estimate at 0 when more was done than the total foretold.
    const double threshold = items ? 0.05 : 1;
    if (speed_ > threshold) {
        setEta(static_cast<double>(std::max<std::int64_t>(0, total - done)) / speed_);
    } else {
        setEta(std::nullopt);
    }
}

// Ends sampling for good, for the timer and for direct calls of sample() alike. The last speed and
// the history stay; only the estimate is cleared.
void OperationRecord::stopSampling()
{
    sampling_ = false;
    if (sampler_) {
        sampler_->stop();
        // Deleted later rather than at once, because this may run inside the timer's own timeout
        // signal.
        sampler_->deleteLater();
        sampler_ = nullptr;
    }
    setEta(std::nullopt);
}

std::string_view rawValue(OperationRecord::Kind kind)
{
    switch (kind) {
    case OperationRecord::Kind::copy:
        return "copy";
    case OperationRecord::Kind::move:
        return "move";
    case OperationRecord::Kind::delete_:
        return "delete";
    case OperationRecord::Kind::trash:
        return "trash";
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new kind is not handled.
    return "copy";
}

std::string_view rawValue(OperationRecord::State state)
{
    switch (state) {
    case OperationRecord::State::running:
        return "running";
    case OperationRecord::State::succeeded:
        return "succeeded";
    case OperationRecord::State::failed:
        return "failed";
    case OperationRecord::State::cancelled:
        return "cancelled";
    }
    return "running";
}

} // namespace sorvel::app
