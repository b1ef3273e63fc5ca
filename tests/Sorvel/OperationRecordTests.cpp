// The operation record: which progress reports it takes, its problem list with explanations and
// server facts, the user's pause and resume against the shared gate, the retry plan, and its blocking
// questions asked by real worker threads through the operation's TransferContext.
#include <atomic>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "Sorvel/Explanations/ExplanationQueue.h"
#include "Sorvel/Operations/OperationCenter.h"
#include "Sorvel/Operations/OperationRecord.h"
#include "Sorvel/Operations/OperationTask.h"
#include "SorvelBase/Model/Coding/UuidText.h"
#include "tests/Sorvel/AppTestSupport.h"
#include "tests/Sorvel/OperationsTestSupport.h"
#include "tests/Support/LogRecorder.h"

using namespace sorvel;
using namespace sorvel::app;
using namespace sorvel::testing;
using Kind = OperationRecord::Kind;
using State = OperationRecord::State;
using Stage = TransferIssue::Stage;

namespace {

// The totals have defaults so that two reports differ only in the values a test names; the tests
// compare whole TransferProgress values.
TransferProgress progress(TransferPhase phase, std::int64_t bytesDone, std::int64_t itemsDone,
                          std::int64_t bytesTotal = 1000, std::int64_t itemsTotal = 10)
{
    TransferProgress p;
    p.phase = phase;
    p.bytesDone = bytesDone;
    p.itemsDone = itemsDone;
    p.bytesTotal = bytesTotal;
    p.itemsTotal = itemsTotal;
    return p;
}

TransferIssue issueAt(const std::string& path, int errnoValue = EACCES, Stage stage = Stage::writeDestination)
{
    return TransferIssue::posix(errnoValue, stage, path);
}

// Built as a posix issue, then given another domain and code, so it is classed as a lost server
// connection and no longer as EIO.
TransferIssue connectionLoss(const std::string& path)
{
    auto issue = TransferIssue::posix(EIO, Stage::remote, path, std::nullopt, true);
    issue.domain = IssueDomain::sorvel;
    issue.code = static_cast<std::int64_t>(SorvelIssueCode::serverNotConnected);
    return issue;
}

// A worker of the operation that asks a blocking question through the record's context and waits.
class Asker {
public:
    Asker(std::shared_ptr<TransferContext> context, TransferIssue issue) : state_(std::make_shared<Shared>())
    {
        // The thread is detached and owns the context and the shared state through its own
        // pointers. An Asker can therefore be destroyed while its question is still unanswered,
        // without a join that would block the test.
        std::thread([state = state_, context = std::move(context), issue = std::move(issue)] {
            // The decision is written before the atomic flag. A reader that has seen done() return
            // true can then read the plain decision field without a lock.
            state->decision = context->resolveFatal(issue);
            state->done = true;
        }).detach();
    }
    bool done() const { return state_->done; }
    // Meaningful only after done() has returned true. The initial value is retry, which is also a
    // real answer, so an early read could pass for one.
    FatalDecision decision() const { return state_->decision; }

private:
    struct Shared {
        std::atomic<bool> done{false};
        FatalDecision decision = FatalDecision::retry;
    };
    std::shared_ptr<Shared> state_;
};

class OperationRecordTest : public OperationsTest {
protected:
    // The record's questions are waiting; the workers have reached the main thread.
    bool questionsOpen(OperationRecord& record, std::size_t count)
    {
        return runEventsUntil([&] { return record.openQuestions() == count; });
    }
    OperationCenter center;
};

TEST_F(OperationRecordTest, ProgressReportsThatShrinkOrComeLateAreIgnored)
{
    struct Case {
        const char* name;
        TransferProgress next;
        bool taken;
    };
    const auto current = progress(TransferPhase::transferring, 500, 5);
    // A report with lower counts is taken only when something else shows that the work moved on.
    // Against 500 bytes and 5 items, 400 and 5 is refused, 400 and 6 passes because another item
    // is finished, and 0 and 0 passes because the phase changed.
    for (const auto& c : std::vector<Case>{
             {"fewer bytes, same items", progress(TransferPhase::transferring, 400, 5), false},
             {"fewer bytes and items", progress(TransferPhase::transferring, 400, 4), false},
             {"fewer bytes, more items", progress(TransferPhase::transferring, 400, 6), true},
             {"same counts, another file",
              [&] {
                  auto p = current;
                  p.currentFile = "b";
                  return p;
              }(),
              true},
             {"a new phase with lower counts", progress(TransferPhase::finalizing, 0, 0), true},
         }) {
        SCOPED_TRACE(c.name);
        // A new record for each case keeps one case's progress out of the next, and the sampler
        // clock stands still at 0.
        OperationRecord record("t", Kind::copy, OperationRecord::SamplerClock::manual([] { return 0.0; }));
        record.update(current);
        record.update(c.next);
        EXPECT_EQ(record.progress(), c.taken ? c.next : current);
    }

    // 900 bytes and 9 items would count as an advance for a running record, so a refusal here can
    // only come from the ended state.
    for (auto ending : {State::succeeded, State::failed, State::cancelled}) {
        OperationRecord record("t", Kind::copy);
        record.update(current);
        record.setState(ending);
        record.update(progress(TransferPhase::transferring, 900, 9));
        EXPECT_EQ(record.progress(), current);
    }
}

TEST_F(OperationRecordTest, TheRecordNotTheReportDecidesThePausedFlagAndEqualReportsStayQuiet)
{
    OperationRecord record("t", Kind::copy);
    int changes = 0;
    QObject::connect(&record, &OperationRecord::progressChanged, [&] { ++changes; });
    auto report = progress(TransferPhase::transferring, 10, 1);
    report.isPaused = true;
    record.update(report);
    EXPECT_FALSE(record.progress().isPaused);
    // The stored progress has isPaused false while the report says true. The record has to put in
    // its own flag before it compares, or this identical report would look new and signal a second
    // time.
    record.update(report);
    EXPECT_EQ(changes, 1) << "the same report again changes nothing";
}

TEST_F(OperationRecordTest, EachIssueOnceWithItsPresentationAndFullExplanation)
{
    OperationRecord record("t", Kind::copy);
    auto issue = issueAt("/nowhere/sorvel-missing/a");
    record.add(issue);
    record.add(issue);
    ASSERT_EQ(record.issues().size(), 1u);
    EXPECT_EQ(window.problems.size(), 1u) << "the transfers window hears of it once";
    EXPECT_EQ(record.issues()[0].presentation, core::ExplainPresentation::listed());
    EXPECT_FALSE(record.issues()[0].quick.title.empty());
    // The quick explanation is there as soon as add() returns; the full one comes from the queue's
    // workers and needs the event loop to run.
    EXPECT_TRUE(runEventsUntil([&] { return record.issues()[0].explanation.has_value(); }));

    // fail() with a listed issue reuses the entry, full explanation and all, and adds nothing.
    record.fail(issue);
    EXPECT_EQ(record.state(), State::failed);
    ASSERT_TRUE(record.failure());
    EXPECT_EQ(*record.failure(), record.issues()[0]);
    EXPECT_EQ(record.issues().size(), 1u);

    // A record that can retry lists its problems with the retry button.
    OperationRecord retrying("t", Kind::copy);
    // Set before add(), because the origin decides which presentation the new entry gets.
    retrying.setRetryOrigin(core::RetryOrigin{});
    retrying.add(issueAt("/nowhere/b"));
    EXPECT_EQ(retrying.issues()[0].presentation, core::ExplainPresentation::listedWithRetryButton());
}

TEST_F(OperationRecordTest, AnExplanationWhosePresentationNoLongerFitsIsDropped)
{
    OperationRecord record("t", Kind::copy);
    record.add(issueAt("/nowhere/c"));
    // No events have run since add(), so the plain explanation is still on its way. The record now
    // lists its problems with the retry button, and a text made for the plain listing no longer
    // matches.
    record.setRetryOrigin(core::RetryOrigin{}); // before the explanation could arrive
    auto& queue = *operationServices().explanations;
    // Waits until the queue has finished, then runs the events once more, so that a missing
    // explanation means it was dropped and not merely late.
    ASSERT_TRUE(runEventsUntil([&] { return queue.pendingCount() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(record.issues()[0].explanation);
    EXPECT_FALSE(record.issues()[0].quick.title.empty()) << "the quick explanation stays";
}

TEST_F(OperationRecordTest, ProblemsIncludeAFailureWithoutIssuesAndAShownQuestion)
{
    OperationRecord failed("t", Kind::copy);
    EXPECT_FALSE(failed.hasProblems());
    // An issue that was never added becomes the failure without entering the list, so
    // hasProblems() has to look at failure() as well as issues().
    failed.fail(issueAt("/nowhere/d"));
    EXPECT_TRUE(failed.hasProblems());
    EXPECT_TRUE(failed.issues().empty());

    OperationRecord asking("t", Kind::copy);
    Asker worker(center.transferContext(asking), issueAt("/nowhere/e", ENOSPC));
    ASSERT_TRUE(questionsOpen(asking, 1));
    EXPECT_TRUE(asking.hasProblems());
    // The question is answered before the record goes out of scope, and the wait lets the worker's
    // thread finish its call.
    asking.resolveFatal(FatalDecision::skip);
    EXPECT_TRUE(runEventsUntil([&] { return worker.done(); }));
}

TEST_F(OperationRecordTest, IssuesOnAServerCarryItsFactsAndALostConnectionIsReported)
{
    const auto id = QUuid::createUuid();
    ServerConfig server;
    server.id = id;
    // The name is left empty on purpose, so that the server name fact has to fall back to the
    // host.
    server.host = "files.example";
    server.username = "ann";
    std::vector<QUuid> lost;
    operationServices().server = [&](const QUuid& asked) {
        return asked == id ? std::optional(server) : std::nullopt;
    };
    operationServices().markConnectionLost = [&](const QUuid& server) { lost.push_back(server); };

    OperationRecord record("t", Kind::copy);
    record.setServerID(id);
    auto carrying = connectionLoss("/srv/a");
    // The two facts follow opposite rules. The server id comes from the record and overwrites what
    // the issue brought, while the user is filled in only if absent, so "bob" wins over the
    // configured "ann".
    carrying.facts[IssueFact::serverID] = "stale";
    carrying.facts[IssueFact::remoteUser] = "bob";
    record.add(carrying);
    const auto& facts = record.issues()[0].issue.facts;
    EXPECT_EQ(facts.at(IssueFact::serverID), uuidText(id)) << "always replaced";
    EXPECT_EQ(facts.at(IssueFact::serverName), "files.example") << "the host stands in for an empty name";
    EXPECT_EQ(facts.at(IssueFact::remoteUser), "bob") << "a fact the issue carries stays";
    EXPECT_EQ(lost, std::vector<QUuid>{id});

    // The record still has its server id here, so it is the issue itself that decides whether
    // facts are added and a loss is marked.
    record.add(issueAt("/local/only")); // not on a server: no facts added
    EXPECT_FALSE(record.issues()[1].issue.facts.contains(IssueFact::serverID));
    EXPECT_EQ(lost.size(), 1u);
}

TEST_F(OperationRecordTest, PauseAndResumeActOnlyWhereTheyMayAndLogWhatTheyDo)
{
    LogRecorder log;
    // A record without a kind cannot be paused: pause() has to leave both its own flag and the
    // gate the workers wait at unchanged.
    OperationRecord job("Compressing 2 items", std::nullopt);
    job.pause();
    EXPECT_FALSE(job.isPaused());
    EXPECT_FALSE(job.control()->isPaused());

    OperationRecord record("Copying", Kind::copy);
    record.update(progress(TransferPhase::transferring, 42, 3));
    record.pause();
    EXPECT_TRUE(record.isPaused());
    // The flag in the progress changes with pause() itself and does not wait for the next report.
    // The log entry takes its counts from the last accepted report, written as text.
    EXPECT_TRUE(record.progress().isPaused);
    EXPECT_TRUE(record.control()->isPaused());
    auto paused = log.withMessage("Transfer paused");
    ASSERT_EQ(paused.size(), 1u);
    EXPECT_EQ(paused[0].params->at("bytesDone"), "42");
    EXPECT_EQ(paused[0].params->at("itemsDone"), "3");
    record.resume();
    EXPECT_FALSE(record.control()->isPaused());
    EXPECT_EQ(log.withMessage("Transfer resumed").size(), 1u);

    record.setState(State::succeeded);
    record.pause();
    EXPECT_FALSE(record.isPaused()) << "an ended operation cannot be paused";
}

// The gate has two independent holders, the user's pause and an open question, and opens only when
// both have let go. record.isPaused() tells of the user's pause alone, control()->isPaused() of
// either.
TEST_F(OperationRecordTest, AQuestionNeverResumesWhatTheUserPausedAndAResumeDuringItDoesNotHang)
{
    // The user's pause, a question, its answer: the operation stays paused.
    OperationRecord record("t", Kind::copy);
    auto context = center.transferContext(record);
    record.pause();
    {
        Asker worker(context, issueAt("/nowhere/f", ENOSPC));
        ASSERT_TRUE(questionsOpen(record, 1));
        record.pause(); // refused while a question is shown
        // The answer releases only the question's hold. The user's hold from before the question
        // remains, so both checks after this block still see a pause.
        record.resolveFatal(FatalDecision::retry);
        ASSERT_TRUE(runEventsUntil([&] { return worker.done(); }));
        EXPECT_EQ(worker.decision(), FatalDecision::retry);
    }
    EXPECT_TRUE(record.isPaused());
    EXPECT_TRUE(record.control()->isPaused());

    // The user resumes while a question is shown: the gate opens with the answer, not before.
    {
        Asker worker(context, issueAt("/nowhere/g", ENOSPC));
        ASSERT_TRUE(questionsOpen(record, 1));
        // Withdraws the user's hold only. The worker blocked in its question needs the answer, not
        // the gate, to go on, which is why resuming now cannot hang.
        record.resume();
        EXPECT_FALSE(record.isPaused());
        EXPECT_TRUE(record.control()->isPaused()) << "the question still holds the workers";
        record.resolveFatal(FatalDecision::skip);
        ASSERT_TRUE(runEventsUntil([&] { return worker.done(); }));
    }
    EXPECT_FALSE(record.control()->isPaused()) << "nothing is left holding the gate";
}

TEST_F(OperationRecordTest, RetryPlanOnlyAfterTheEndAndUntilEveryIssueWasRetried)
{
    auto origin = copyOrigin("/src/a", "/dst");

    OperationRecord record("t", Kind::copy);
    record.setRetryOrigin(origin);
    // The source is the path the retry origin was made with, so the plan can trace the problem
    // back to that one transfer.
    record.add(TransferIssue::posix(EIO, Stage::writeDestination, "/src/a", "/dst/a"));
    EXPECT_FALSE(record.retryPlan()) << "none while running";
    record.setState(State::failed);
    auto plan = record.retryPlan();
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->transfers.size(), 1u);
    // Entries are marked by id and stay in the list. This was the only issue, so nothing is left
    // to retry and the plan is empty again.
    record.markRetried({record.issues()[0].id()});
    EXPECT_TRUE(record.issues()[0].retried);
    EXPECT_FALSE(record.retryPlan());
}

TEST_F(OperationRecordTest, QuestionsAreShownOneAtATimeAndSkipAnswersOnlyTheShownOne)
{
    LogRecorder log;
    OperationRecord record("t", Kind::copy);
    auto context = center.transferContext(record);
    Asker first(context, issueAt("/nowhere/1", ENOSPC));
    // The second worker starts only after the first question is open. Without this wait the two
    // threads could arrive in either order and the paths checked below would be random.
    ASSERT_TRUE(questionsOpen(record, 1));
    Asker second(context, issueAt("/nowhere/2", EDQUOT));
    ASSERT_TRUE(questionsOpen(record, 2));
    ASSERT_TRUE(record.pendingFatal());
    EXPECT_EQ(record.pendingFatal()->issue.sourcePath, "/nowhere/1");
    // The fake window notes one entry for each time it is brought forward, so the second question,
    // waiting behind the first, must not have added one yet.
    EXPECT_EQ(window.shown, std::vector<bool>{true}) << "brought forward and made key";
    EXPECT_EQ(window.attention, 1);

    record.resolveFatal(FatalDecision::skip);
    ASSERT_TRUE(runEventsUntil([&] { return first.done(); }));
    EXPECT_EQ(first.decision(), FatalDecision::skip);
    EXPECT_FALSE(second.done());
    // The next question is already shown when the first worker's answer has come through. The
    // second worker stays blocked, because skip and retry apply to the shown question alone.
    ASSERT_TRUE(record.pendingFatal());
    EXPECT_EQ(record.pendingFatal()->issue.sourcePath, "/nowhere/2");
    EXPECT_EQ(window.shown.size(), 2u) << "each newly shown question comes forward again";
    EXPECT_EQ(window.attention, 2);
    EXPECT_TRUE(record.issues().empty()) << "a skipped question is no listed problem";

    record.resolveFatal(FatalDecision::retry);
    ASSERT_TRUE(runEventsUntil([&] { return second.done(); }));
    EXPECT_EQ(second.decision(), FatalDecision::retry);
    EXPECT_FALSE(record.pendingFatal());
    auto answered = log.withMessage("Blocking problem answered");
    ASSERT_EQ(answered.size(), 2u);
    EXPECT_EQ(answered[0].params->at("decision"), "skip");
    EXPECT_EQ(answered[0].params->at("source"), "/nowhere/1");
    EXPECT_EQ(answered[1].params->at("decision"), "retry");

    record.resolveFatal(FatalDecision::abort); // nothing open: nothing happens, nothing is logged
    EXPECT_EQ(log.withMessage("Blocking problem answered").size(), 2u);
}

TEST_F(OperationRecordTest, AbortAnswersThreeBlockedWorkersAndListsOnlyTheShownQuestion)
{
    OperationRecord record("t", Kind::copy);
    auto context = center.transferContext(record);
    std::vector<std::unique_ptr<Asker>> workers;
    for (int i = 0; i < 3; ++i) {
        workers.push_back(
            std::make_unique<Asker>(context, issueAt("/nowhere/w" + std::to_string(i), ENOSPC)));
        // Opening the questions one by one fixes which is shown: w0 is in front, with w1 and w2
        // waiting behind it.
        ASSERT_TRUE(questionsOpen(record, static_cast<std::size_t>(i + 1)));
    }
    // Remembered before the answer, since pendingFatal() is empty afterwards.
    const auto shownID = record.pendingFatal()->id();
    EXPECT_TRUE(record.control()->isPaused());
    // Unlike skip and retry, abort ends the whole operation, so it also answers the two questions
    // the user never saw. Only the shown one becomes a listed problem, and no waiting question
    // moves up to bring the window forward.
    record.resolveFatal(FatalDecision::abort);
    for (auto& worker : workers) {
        ASSERT_TRUE(runEventsUntil([&] { return worker->done(); }));
        EXPECT_EQ(worker->decision(), FatalDecision::abort);
    }
    ASSERT_EQ(record.issues().size(), 1u);
    EXPECT_EQ(record.issues()[0].id(), shownID);
    EXPECT_FALSE(record.pendingFatal());
    EXPECT_EQ(window.shown.size(), 1u) << "not brought forward again";
    EXPECT_FALSE(record.control()->isPaused()) << "the answered questions let the gate go";
}

TEST_F(OperationRecordTest, CancelAnswersTheShownQuestionAndLaterQuestionsAtOnce)
{
    LogRecorder log;
    OperationRecord record("t", Kind::copy);
    auto context = center.transferContext(record);
    Asker worker(context, issueAt("/nowhere/h", ENOSPC));
    ASSERT_TRUE(questionsOpen(record, 1));
    // Cancelling goes through the same answer path as a click on abort, so the log gets an
    // answered entry besides the cancel request.
    record.cancel();
    ASSERT_TRUE(runEventsUntil([&] { return worker.done(); }));
    EXPECT_EQ(worker.decision(), FatalDecision::abort);
    auto answered = log.withMessage("Blocking problem answered");
    ASSERT_EQ(answered.size(), 1u);
    EXPECT_EQ(answered[0].params->at("decision"), "abort");
    EXPECT_EQ(log.withMessage("Operation cancel requested").size(), 1u);

    const auto shownBefore = window.shown.size();
    // After the cancel a question is refused before it opens. The test therefore waits for the
    // worker's answer; waiting for an open question would never succeed.
    Asker late(context, issueAt("/nowhere/i", ENOSPC));
    ASSERT_TRUE(runEventsUntil([&] { return late.done(); }));
    EXPECT_EQ(late.decision(), FatalDecision::abort);
    EXPECT_EQ(record.openQuestions(), 0u);
    EXPECT_EQ(window.shown.size(), shownBefore) << "no window brought forward";
    EXPECT_EQ(window.attention, 1);
    EXPECT_EQ(log.withMessage("Blocking problem answered").size(), 1u)
        << "the record writes nothing of its own";

    // The same for a record whose task was cancelled.
    OperationRecord tasked("t", Kind::copy);
    tasked.setTask(OperationTask::start<int>(
        &tasked, [] { return 0; }, [](auto) {}));
    // Cancels the task directly instead of calling record.cancel(), so the question has to look at
    // the task's state too. The work returns at once, and the cancel has to count even if it comes
    // after that.
    tasked.task()->cancel();
    Asker afterTask(center.transferContext(tasked), issueAt("/nowhere/j", ENOSPC));
    ASSERT_TRUE(runEventsUntil([&] { return afterTask.done(); }));
    EXPECT_EQ(afterTask.decision(), FatalDecision::abort);
}

TEST_F(OperationRecordTest, AQuestionThatCannotBeRetriedSaysSo)
{
    const auto id = QUuid::createUuid();
    // How many questions had been brought forward when each loss was marked.
    std::vector<std::size_t> lostAfterShown;
    ServerConfig server;
    server.id = id;
    server.name = "NAS";
    operationServices().server = [&](const QUuid&) { return std::optional(server); };
    operationServices().markConnectionLost = [&](const QUuid& marked) {
        EXPECT_EQ(marked, id);
        // Storing the window's count instead of a plain tally lets the test check when a loss was
        // marked relative to the question being shown.
        lostAfterShown.push_back(window.shown.size());
    };

    auto sshIssue = issueAt("/srv/x", EIO, Stage::remote);
    sshIssue.domain = IssueDomain::ssh;
    sshIssue.code = static_cast<std::int64_t>(SSHIssueCode::authenticationFailed);
    struct Case {
        const char* name;
        TransferIssue issue;
        bool canRetry;
    };
    // The server id is set for all three records, so the issue alone decides whether a retry is
    // offered. Both server problems refuse it, but only the lost connection is marked as a loss;
    // the failed ssh authentication is not.
    for (const auto& c : std::vector<Case>{{"a full disk", issueAt("/nowhere/k", ENOSPC), true},
                                           {"a lost connection", connectionLoss("/srv/y"), false},
                                           {"the ssh domain", sshIssue, false}}) {
        SCOPED_TRACE(c.name);
        OperationRecord record("t", Kind::copy);
        record.setServerID(id);
        Asker worker(center.transferContext(record), c.issue);
        ASSERT_TRUE(questionsOpen(record, 1));
        EXPECT_EQ(record.pendingFatal()->presentation, core::ExplainPresentation::asking(c.canRetry));
        record.resolveFatal(FatalDecision::abort);
        ASSERT_TRUE(runEventsUntil([&] { return worker.done(); }));
    }
    // Asked about (before it was shown, as the second question), then listed once answered abort.
    EXPECT_EQ(lostAfterShown, (std::vector<std::size_t>{1, 2}));
}

TEST_F(OperationRecordTest, ARecordThatGoesAwayAnswersItsOpenQuestions)
{
    auto record = std::make_unique<OperationRecord>("t", Kind::copy);
    // The worker keeps its context after the record is destroyed, so the context must not depend
    // on the record being alive.
    Asker worker(center.transferContext(*record), issueAt("/nowhere/l", ENOSPC));
    ASSERT_TRUE(questionsOpen(*record, 1));
    // Destroying the record has to answer abort by itself. Nobody else could answer afterwards,
    // and the detached thread would wait in resolveFatal() forever.
    record.reset();
    ASSERT_TRUE(runEventsUntil([&] { return worker.done(); }));
    EXPECT_EQ(worker.decision(), FatalDecision::abort);
}

} // namespace
