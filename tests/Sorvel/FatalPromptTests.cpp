// The blocking problem prompt: which decisions it offers for which problems, that every decision
// answers the record's question, and that a remedy followed by a retry answers only the question it
// was started for.
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include "Sorvel/Operations/OperationRecord.h"
#include "Sorvel/Transfers/FatalPromptView.h"
#include "Sorvel/Transfers/IssueActionButtons.h"
#include "tests/Sorvel/OperationsTestSupport.h"
#include "tests/Sorvel/TransfersTestSupport.h"

using namespace sorvel;
using namespace sorvel::app;
using namespace sorvel::testing;
using Kind = OperationRecord::Kind;
using Stage = TransferIssue::Stage;
using core::IssueAction;

namespace {

TransferIssue sshIssue()
{
    auto issue = TransferIssue::posix(EIO, Stage::remote, "/srv/x");
    issue.domain = IssueDomain::ssh;
    issue.code = static_cast<std::int64_t>(SSHIssueCode::authenticationFailed);
    return issue;
}

TransferIssue connectionLoss()
{
    auto issue = TransferIssue::posix(EIO, Stage::remote, "/srv/y", std::nullopt, true);
    issue.domain = IssueDomain::sorvel;
    issue.code = static_cast<std::int64_t>(SorvelIssueCode::serverNotConnected);
    return issue;
}

ExplainedIssue explained(TransferIssue issue, std::vector<IssueAction> actions,
                         std::optional<std::string> suggestion = std::nullopt)
{
    ExplainedIssue problem;
    problem.issue = std::move(issue);
    problem.quick.title = "Cannot write";
    problem.quick.explanation = "The folder is locked.";
    problem.quick.suggestion = std::move(suggestion);
    problem.quick.technical = "EACCES";
    problem.quick.actions = std::move(actions);
    return problem;
}

class FatalPromptTest : public OperationsTest {
protected:
    FatalPromptTest() { operationServices().explanations = nullptr; }

    // A running record of `kind` with `count` questions queued; their answers are kept.
    std::unique_ptr<OperationRecord> asking(Kind kind, std::vector<TransferIssue> issues)
    {
        auto record = std::make_unique<OperationRecord>(QStringLiteral("t"), kind,
                                                        OperationRecord::SamplerClock::manual([] { return 0.0; }));
        for (auto& issue : issues) {
            record->askFatal(issue, [this, path = issue.sourcePath](FatalDecision d) { answers.emplace_back(path, d); });
        }
        return record;
    }
    std::vector<std::pair<std::string, FatalDecision>> answers;
    IssueActionRecorder performer;
};

TEST_F(FatalPromptTest, TheDecisionsOfferedFollowTheProblemAndTheOperation)
{
    const auto posix = TransferIssue::posix(EACCES, Stage::writeDestination, "/d/a");
    struct Case {
        const char* name;
        Kind kind;
        ExplainedIssue problem;
        bool retry;
        std::optional<QString> fix;
        QString skip;
        std::vector<IssueAction> others;
    };
    const std::vector<Case> cases{
        {"a plain problem", Kind::copy, explained(posix, {}), true, std::nullopt, "Skip This File", {}},
        {"a deletion skips items", Kind::delete_, explained(posix, {}), true, std::nullopt, "Skip This Item", {}},
        {"a move to the Trash too", Kind::trash, explained(posix, {}), true, std::nullopt, "Skip This Item", {}},
        {"a remedy with a retry title becomes the fix button", Kind::copy,
         explained(posix, {IssueAction::reveal("/d"), IssueAction::unlock("/d/a")}), true, "Unlock and Retry",
         "Skip This File", {IssueAction::reveal("/d")}},
        {"the SSH layer: no retry, no skip, no fix", Kind::copy,
         explained(sshIssue(), {IssueAction::unlock("/d/a"), IssueAction::reconnectServer()}), false, std::nullopt,
         "Skip This File", {IssueAction::unlock("/d/a"), IssueAction::reconnectServer()}},
        {"a lost connection offers only its remedies", Kind::move,
         explained(connectionLoss(), {IssueAction::reconnectServer()}), false, std::nullopt, "Skip This File",
         {IssueAction::reconnectServer()}},
    };
    for (const auto& c : cases) {
        auto record = asking(c.kind, {c.problem.issue});
        FatalPromptView prompt(*record, c.problem);
        EXPECT_EQ(!prompt.retryButton()->isHidden(), c.retry) << c.name;
        EXPECT_EQ(!prompt.skipButton()->isHidden(), c.retry) << c.name;
        EXPECT_EQ(prompt.skipButton()->text(), c.skip) << c.name;
        EXPECT_EQ(!prompt.fixButton()->isHidden(), c.fix.has_value()) << c.name;
        if (c.fix) {
            EXPECT_EQ(prompt.fixButton()->text(), *c.fix) << c.name;
            EXPECT_EQ(prompt.defaultButton(), prompt.fixButton()) << c.name << ": Return goes to the fix";
        } else if (c.retry) {
            EXPECT_EQ(prompt.defaultButton(), prompt.retryButton()) << c.name;
        }
        EXPECT_EQ(prompt.actionButtons()->actions(), c.others) << c.name;
        EXPECT_EQ(prompt.actionButtons()->isHidden(), c.others.empty()) << c.name;
        EXPECT_FALSE(prompt.stopButton()->isHidden());
        EXPECT_TRUE(prompt.suggestionLabel()->isHidden()) << "no suggestion, no line";
    }
}

TEST_F(FatalPromptTest, RetryAnswersTheFirstQuestionAndStopAnswersThemAll)
{
    auto record = asking(Kind::copy, {TransferIssue::posix(EACCES, Stage::writeDestination, "/d/1"),
                                      TransferIssue::posix(EACCES, Stage::writeDestination, "/d/2"),
                                      TransferIssue::posix(EACCES, Stage::writeDestination, "/d/3")});
    {
        FatalPromptView prompt(*record, *record->pendingFatal());
        prompt.retryButton()->click();
    }
    ASSERT_EQ(record->pendingFatal()->issue.sourcePath, "/d/2");
    FatalPromptView second(*record, *record->pendingFatal());
    second.stopButton()->click();
    EXPECT_FALSE(record->pendingFatal());
    EXPECT_EQ(answers, (std::vector<std::pair<std::string, FatalDecision>>{{"/d/1", FatalDecision::retry},
                                                                          {"/d/3", FatalDecision::abort},
                                                                          {"/d/2", FatalDecision::abort}}));
}

TEST_F(FatalPromptTest, AFixAndRetryDisablesTheOtherDecisionsAndRetriesOnceCarriedOut)
{
    auto record = asking(Kind::copy, {TransferIssue::posix(EACCES, Stage::writeDestination, "/d/1")});
    auto problem = *record->pendingFatal();
    problem.quick.actions = {IssueAction::unlock("/d/1")};
    FatalPromptView prompt(*record, problem);
    prompt.fixButton()->click();
    ASSERT_EQ(performer.performed.size(), 1u);
    EXPECT_EQ(performer.performed[0].action, IssueAction::unlock("/d/1"));
    EXPECT_EQ(performer.performed[0].record, record.get());
    EXPECT_TRUE(prompt.working());
    EXPECT_FALSE(prompt.fixButton()->isEnabled());
    EXPECT_FALSE(prompt.retryButton()->isEnabled());
    EXPECT_FALSE(prompt.skipButton()->isEnabled());
    EXPECT_TRUE(prompt.stopButton()->isEnabled());

    // Not carried out: the question stays, the buttons come back.
    performer.performed[0].done(false);
    EXPECT_FALSE(prompt.working());
    EXPECT_TRUE(prompt.retryButton()->isEnabled());
    EXPECT_TRUE(record->pendingFatal());
    EXPECT_TRUE(answers.empty());

    prompt.fixButton()->click();
    performer.performed[1].done(true);
    EXPECT_EQ(answers, (std::vector<std::pair<std::string, FatalDecision>>{{"/d/1", FatalDecision::retry}}));
}

TEST_F(FatalPromptTest, ALateRemedyAnswersNothingOnceItsQuestionHasLeftTheHead)
{
    auto record = asking(Kind::copy, {TransferIssue::posix(EACCES, Stage::writeDestination, "/d/1"),
                                      TransferIssue::posix(EACCES, Stage::writeDestination, "/d/2")});
    auto problem = *record->pendingFatal();
    problem.quick.actions = {IssueAction::unlock("/d/1")};
    FatalPromptView prompt(*record, problem);
    prompt.fixButton()->click();
    ASSERT_EQ(performer.performed.size(), 1u);
    // The user skips the first question while its remedy runs; the second is now shown.
    record->resolveFatal(FatalDecision::skip);
    ASSERT_EQ(record->pendingFatal()->issue.sourcePath, "/d/2");
    performer.performed[0].done(true);
    EXPECT_EQ(record->pendingFatal()->issue.sourcePath, "/d/2") << "the second question is not answered";
    EXPECT_EQ(answers, (std::vector<std::pair<std::string, FatalDecision>>{{"/d/1", FatalDecision::skip}}));

    // A remedy whose record is gone answers nothing and does not crash.
    auto other = asking(Kind::copy, {TransferIssue::posix(EACCES, Stage::writeDestination, "/d/9")});
    auto otherProblem = *other->pendingFatal();
    otherProblem.quick.actions = {IssueAction::unlock("/d/9")};
    auto view = std::make_unique<FatalPromptView>(*other, otherProblem);
    view->fixButton()->click();
    view.reset();
    other.reset();
    performer.performed.back().done(true);
}

TEST_F(FatalPromptTest, ActionButtonsPerformTheirRemedyOncePerClick)
{
    ExplainedIssue problem = explained(TransferIssue::posix(EACCES, Stage::writeDestination, "/d/a"),
                                       {IssueAction::reveal("/d"), IssueAction::diagnose(core::DiagnoseTarget{"/d"})});
    IssueActionButtons row(problem.quick.actions, problem, nullptr);
    ASSERT_EQ(row.buttons().size(), 2u);
    EXPECT_EQ(row.buttons()[0]->text(), QString::fromStdString(IssueAction::reveal("/d").localizedTitle()));
    row.buttons()[1]->click();
    row.buttons()[1]->click();
    ASSERT_EQ(performer.performed.size(), 2u);
    EXPECT_EQ(performer.performed[0].action.kind, IssueAction::Kind::diagnose);
    EXPECT_EQ(performer.performed[1].problem.id(), problem.id());
    IssueActionButtons empty({}, problem, nullptr);
    EXPECT_TRUE(empty.buttons().empty());
}

} // namespace
