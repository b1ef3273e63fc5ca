// The failure handling of a transfer with a context the test answers: what is rethrown, reported,
// skipped or asked, one question at a time, and the single report of a lost connection.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Concurrency/Task.h"
#include "SorvelLog/Logger/SorvelLogger.h"
#include "SorvelSFTP/Client/SFTPClient.h"
#include "SorvelSFTP/Errors/SFTPError.h"
#include "SorvelSFTP/Errors/TransferErrors.h"
#include "SorvelSFTP/Transfer/ProgressReporter.h"
#include "SorvelSFTP/Transfer/TransferRecovery.h"
#include "tests/SorvelSFTP/SFTPTestSupport.h"
#include "tests/Support/ChildSFTPServer.h"

using namespace sorvel;
using namespace sorvel::sftp;

namespace {

// Drives TransferRecovery with errors the tests throw themselves, so no real file operation has to
// fail. A test takes a recovery from the rig, over a context that goes on after errors, one that
// does not, or none, and hands it steps through attempt(). What the recovery reports lands in
// issues; what it asks raises questions and is settled by answer. The context's callbacks and the
// recovery refer back to the rig, so each test declares the rig first and lets it outlive both.
struct RecoveryRig {
    sorvel::testing::ChildSFTPServer server;
    // Members are initialised in the order they stand: the client needs the server's channel, and
    // the reporter further down needs the control.
    std::shared_ptr<SFTPClient> client = std::make_shared<SFTPClient>(server.channel(), 16);
    std::shared_ptr<TransferControl> control = std::make_shared<TransferControl>();
    // Guards issues, since steps that run as separate tasks may report at the same time.
    std::mutex mutex;
    std::vector<TransferIssue> issues;
    std::atomic<int> questions{0};
    std::function<FatalDecision(const TransferIssue&)> answer = [](const TransferIssue&) {
        return FatalDecision::skip;
    };
    std::shared_ptr<ActionToken> token = SorvelLogger::shared().begin("test.recovery", "transfer");
    ProgressReporter reporter{{}, control, 0.02};

    std::shared_ptr<TransferContext> context(bool continueOnError = true)
    {
        return TransferContext::make(
            control, continueOnError,
            [this](const TransferIssue& issue) {
                std::lock_guard lock(mutex);
                issues.push_back(issue);
            },
            [this](const TransferIssue& issue) {
                // The mutex is not held here: answer may block until another step has failed too,
                // as the test of two fatal failures makes it do. A test sets answer before it
                // starts its steps.
                ++questions;
                return answer(issue);
            });
    }
    std::unique_ptr<TransferRecovery> recovery(std::shared_ptr<TransferContext> ctx)
    {
        return std::make_unique<TransferRecovery>(std::move(ctx), TransferRecovery::Direction::download,
                                                  client->connection(), reporter, *token, false, nullptr);
    }
    // The client is shut down before any member is destroyed, while the server it talks to still
    // exists.
    ~RecoveryRig() { client->shutdown(); }
};

// Describes a step that stands for 3 items and 300 bytes, so one failure left out moves the
// failure totals by exactly those amounts.
TransferRecovery::Attempt counted(const std::string& source)
{
    TransferRecovery::Attempt how;
    // The two stages differ on purpose: the stage of a reported issue then shows whether the error
    // was taken as a local one.
    how.stage = TransferIssue::Stage::readSource;
    how.localStage = TransferIssue::Stage::writeDestination;
    how.source = source;
    how.destination = "/tmp" + source; // a folder that exists: a vanished one would change the issue
    how.affected = [] { return 3; };
    how.plannedBytes = [] { return 300; };
    how.counted = true;
    how.gated = true;
    how.facts = [] { return std::map<std::string, std::string>{{"fileSize", "300"}}; };
    return how;
}

} // namespace

TEST(SFTPTransferRecovery, WithoutAContextThatGoesOnEveryFailureIsRethrown)
{
    RecoveryRig rig;
    // No context at all and a context with continueOnError off must behave alike: the error leaves
    // attempt() unchanged in type, and nothing is counted or reported.
    for (bool withContext : {false, true}) {
        auto recovery = rig.recovery(withContext ? rig.context(false) : nullptr);
        EXPECT_THROW(recovery->attempt(counted("/a"), [] { throw LocalFileError(EACCES, "/local/a"); }),
                     LocalFileError);
        EXPECT_FALSE(recovery->allowsFallback(std::make_exception_ptr(LocalFileError(EACCES, "/a"))));
        EXPECT_EQ(recovery->failedItems(), 0);
    }
    EXPECT_TRUE(rig.issues.empty());
}

TEST(SFTPTransferRecovery, AnOrdinaryFailureIsReportedCountedAndLeftOutWithItsLocalStageAndFacts)
{
    RecoveryRig rig;
    auto recovery = rig.recovery(rig.context());
    EXPECT_FALSE(recovery->attempt(counted("/a"), [] { throw LocalFileError(EACCES, "/local/a"); }));
    // A step that returns normally yields true and adds nothing, so the totals below stay at the 3
    // items and 300 bytes of "/a".
    EXPECT_TRUE(recovery->attempt(counted("/b"), [] {}));
    ASSERT_EQ(rig.issues.size(), 1u);
    const auto& issue = rig.issues.front();
    // LocalFileError selects localStage, not the readSource that counted() gives as the plain
    // stage.
    EXPECT_EQ(issue.stage, TransferIssue::Stage::writeDestination);
    EXPECT_EQ(issue.code, EACCES);
    EXPECT_TRUE(issue.sourceIsRemote);
    EXPECT_FALSE(issue.isFatal);
    EXPECT_EQ(issue.affectedItemCount, 3);
    EXPECT_EQ(issue.facts.at("fileSize"), "300");
    EXPECT_EQ(recovery->failedItems(), 3);
    EXPECT_EQ(recovery->failedBytes(), 300);
    EXPECT_EQ(rig.questions, 0);

    // A stage the error carries wins over the caller's and the local one.
    EXPECT_FALSE(recovery->attempt(counted("/c"), [] {
        throw StagedError(TransferIssue::Stage::replaceExisting,
                          std::make_exception_ptr(LocalFileError(EEXIST, "/local/c")));
    }));
    EXPECT_EQ(rig.issues.back().stage, TransferIssue::Stage::replaceExisting);
}

// Two steps fail with a fatal error at the same time: the user is asked once, while the second step
// waits for its turn, and its answer serves both.
TEST(SFTPTransferRecovery, TwoFatalFailuresAtOnceAskOnceAndTheAnswerServesBoth)
{
    for (auto decision : {FatalDecision::retry, FatalDecision::abort}) {
        RecoveryRig rig;
        auto recovery = rig.recovery(rig.context());
        rig.answer = [&](const TransferIssue& issue) {
            EXPECT_TRUE(issue.isFatal);
            // Holds the answer back until the other step is queued behind this question. Answered
            // earlier, the first question could be over before the second failure arrived, and one
            // answer would not have to serve both.
            EXPECT_TRUE(sftp::test::waitUntil([&] { return recovery->waitingQuestions() == 1; }));
            return decision;
        };
        // Both first runs fail together, before either question pauses the transfer.
        std::atomic<int> runs{0};
        auto step = [&] {
            // Only the runs that draw 0 and 1 fail, and each waits for the other to have started.
            // Any later run, such as a retry, succeeds.
            if (runs++ < 2) {
                EXPECT_TRUE(sftp::test::waitUntil([&] { return runs >= 2; }));
                throw LocalFileError(ENOSPC, "/local/full");
            }
        };
        // Turns the three ways attempt() can end into text, so that both tasks can be compared
        // with one expected value.
        auto outcome = [&] {
            try {
                return recovery->attempt(counted("/f"), step) ? std::string("done") : std::string("skipped");
            } catch (const CancellationError&) {
                return std::string("cancelled");
            }
        };
        auto first = spawn(outcome);
        auto second = spawn(outcome);
        auto a = first.get();
        auto b = second.get();
        EXPECT_EQ(rig.questions, 1);
        auto expected = decision == FatalDecision::retry ? "done" : "cancelled";
        EXPECT_EQ(a, expected);
        EXPECT_EQ(b, expected);
        // With retry each step runs twice, 2 failures and then 2 successes, which makes 4. With
        // abort neither runs again, so it stays at 2.
        EXPECT_EQ(runs, decision == FatalDecision::retry ? 4 : 2);
        // A failure settled by retry or abort does not reach the report callback.
        EXPECT_TRUE(rig.issues.empty());
    }
}

TEST(SFTPTransferRecovery, ASkippedQuestionIsReportedAsANewNonBlockingIssue)
{
    RecoveryRig rig;
    auto recovery = rig.recovery(rig.context());
    QUuid asked;
    rig.answer = [&](const TransferIssue& issue) {
        // Keeps the id of the issue that was asked about, to compare it with the one reported
        // after the skip.
        asked = issue.id();
        return FatalDecision::skip;
    };
    EXPECT_FALSE(recovery->attempt(counted("/f"), [] { throw LocalFileError(ENOSPC, "/local/f"); }));
    ASSERT_EQ(rig.issues.size(), 1u);
    EXPECT_FALSE(rig.issues[0].isFatal);
    EXPECT_NE(rig.issues[0].id(), asked);
    EXPECT_EQ(recovery->failedItems(), 3);
}

TEST(SFTPTransferRecovery, ALostConnectionIsReportedOnceWithAtLeastOneItemAndEndsTheTransfer)
{
    RecoveryRig rig;
    auto recovery = rig.recovery(rig.context());
    // Ten items planned and four added as done leave 6, the count the report must carry in place
    // of the 3 from counted().
    rig.reporter.setTotals(0, 10);
    for (int i = 0; i < 4; ++i) {
        rig.reporter.addItem();
    }
    auto lost = [] { throw SFTPError::connectionLost("gone"); };
    // The loss is rethrown even though the context goes on after errors. This first call makes the
    // report; the two calls after it add none, so the source path stays "/a".
    EXPECT_THROW(recovery->attempt(counted("/a"), lost), SFTPError);
    EXPECT_THROW(recovery->attempt(counted("/b"), lost), SFTPError);
    recovery->reportConnectionLoss(std::make_exception_ptr(SFTPError::connectionLost("again")), "/c", "/d");
    ASSERT_EQ(rig.issues.size(), 1u);
    EXPECT_TRUE(rig.issues[0].isFatal);
    // The stage is remote although the step named readSource.
    EXPECT_EQ(rig.issues[0].stage, TransferIssue::Stage::remote);
    EXPECT_EQ(rig.issues[0].domain, IssueDomain::sftp);
    EXPECT_EQ(rig.issues[0].affectedItemCount, 6);
    EXPECT_EQ(rig.issues[0].sourcePath, "/a");
    EXPECT_FALSE(recovery->allowsFallback(std::make_exception_ptr(SFTPError::connectionLost("x"))));
}

TEST(SFTPTransferRecovery, TheGatePassesAnOpenTransferAndStopsACancelledOne)
{
    RecoveryRig rig;
    auto recovery = rig.recovery(rig.context());
    recovery->gate();
    rig.control->pause();
    // The gate runs in a task of its own because it blocks while the control is paused.
    auto paused = spawn([&] { recovery->gate(); });
    EXPECT_TRUE(sftp::test::waitUntil([&] { return rig.reporter.snapshot().isPaused; }));
    // Nothing resumes the control, so it is the cancelled task that ends the wait, and get()
    // passes on the CancellationError.
    paused.cancel();
    EXPECT_THROW(paused.get(), CancellationError);
}
