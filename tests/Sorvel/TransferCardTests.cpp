// The transfer card: its headline, icon, remaining time and items, details and outcome texts worked
// out from real records (in English and German number formatting), and the card's controls and
// blocks for each state of its record.
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

#include "Sorvel/Operations/OperationRecord.h"
#include "Sorvel/Transfers/FatalPromptView.h"
#include "Sorvel/Transfers/IssueListView.h"
#include "Sorvel/Transfers/ProgressDetails.h"
#include "Sorvel/Transfers/TransferCard.h"
#include "SorvelBase/Format/Format.h"
#include "SorvelBase/Settings/Settings.h"
#include "SorvelCore/Network/LateWrites.h"
#include "tests/Sorvel/AppTestSupport.h"
#include "tests/Sorvel/OperationsTestSupport.h"
#include "tests/Sorvel/TransfersTestSupport.h"
#include "tests/Support/LogRecorder.h"

using namespace sorvel;
using namespace sorvel::app;
using namespace sorvel::testing;
using State = OperationRecord::State;
using Kind = OperationRecord::Kind;
using Stage = TransferIssue::Stage;

namespace {

// Fixture for the card's tests. Most expectations call the static functions of TransferCard on a
// record alone; the later tests also build a card over the record and call refresh() after a
// change. Two things outlive a single test, the stored details setting and the default QLocale, so
// the fixture clears the first on both sides of a test and restores the second afterwards.
class TransferCardTest : public OperationsTest {
protected:
    TransferCardTest()
    {
        // Records and cards in these tests work with no explanations service, so the texts
        // compared below come from the card and the record alone.
        services().explanations = nullptr;
        // A value stored by an earlier test would decide whether a card opens with its details.
        // With the key gone, the setting falls back to its default, which the later tests expect
        // to be "shown".
        SettingsStore::standard().remove(TransferDetailsSetting::key);
    }
    ~TransferCardTest() override
    {
        // QLocale::setDefault works for the whole process, and two tests end with German as the
        // default. Without this reset, a later test expecting "1,234" would get "1.234".
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        SettingsStore::standard().remove(TransferDetailsSetting::key);
    }
    static OperationServices& services() { return operationServices(); }

    // Builds a record whose sampling clock reads the fixture's `now` each time it is asked. The
    // lambda captures `this`, so a record must not be used after its fixture is gone. Passing
    // std::nullopt gives a record without a kind.
    std::unique_ptr<OperationRecord> record(std::optional<Kind> kind = Kind::copy)
    {
        return std::make_unique<OperationRecord>(QStringLiteral("Copying “a”"), kind,
                                                 OperationRecord::SamplerClock::manual([this] { return now; }));
    }
    // The manual clock's reading. Tests set it by hand between two sample() calls, so a speed and
    // a remaining time come out without any waiting.
    double now = 0;
};

// Runs the whole table once per locale. The expected headlines are the same in both, because every
// number here is below 1,000 and so has no grouping separator.
TEST_F(TransferCardTest, HeadlinesAndIconsFollowTheStateThePhaseTheQuestionAndThePause)
{
    struct Case {
        const char* name;
        std::function<void(OperationRecord&)> setUp;
        QString headline;
        // std::nullopt means that no icon is expected, as for plain preparing and plain
        // transferring.
        std::optional<TransferCard::HeadlineIcon> icon;
    };
    using Icon = TransferCard::HeadlineIcon;
    using Tint = TransferCard::Tint;
    auto issue = [] { return TransferIssue::posix(EACCES, Stage::writeDestination, "/d/x"); };
    // The cases overlap on purpose to fix which condition wins. A pause during scanning changes
    // the icon but leaves the headline at "Preparing…", while a pause during the transfer also
    // prefixes the percentage. A total of 0 must give 0% and not a division by zero, and 999 of
    // 1000 is cut to 99%, so that the card does not claim completion early.
    const std::vector<Case> cases{
        {"planning", [](auto& r) { r.update(progressOf(TransferPhase::planning, 0, 0)); }, "Preparing…",
         std::nullopt},
        {"paused while scanning still prepares",
         [](auto& r) {
             r.update(progressOf(TransferPhase::scanning, 0, 100));
             r.pause();
         },
         "Preparing…", Icon{Symbol::pauseCircleFill, Tint::warning}},
        {"transferring without a total",
         [](auto& r) { r.update(progressOf(TransferPhase::transferring, 5, 0)); }, "0% complete",
         std::nullopt},
        {"99.9 % rounds down", [](auto& r) { r.update(progressOf(TransferPhase::transferring, 999, 1000)); },
         "99% complete", std::nullopt},
        {"paused at 42 %",
         [](auto& r) {
             r.update(progressOf(TransferPhase::transferring, 42, 100));
             r.pause();
         },
         "Paused — 42% complete", Icon{Symbol::pauseCircleFill, Tint::warning}},
        {"a question is pending",
         [&](auto& r) {
             r.update(progressOf(TransferPhase::transferring, 10, 100));
             r.askFatal(issue(), [](FatalDecision) {});
         },
         "Waiting for your decision — 10% complete", Icon{Symbol::exclamationOctagonFill, Tint::red}},
        {"done", [](auto& r) { r.setState(State::succeeded); }, "Done",
         Icon{Symbol::checkmarkCircleFill, Tint::green}},
        {"done with 3 problems",
         [&](auto& r) {
             // Problems alone do not make the operation a failure: the state is still succeeded,
             // but the count goes into the headline and the warning triangle replaces the green
             // check mark.
             for (int i = 0; i < 3; ++i) {
                 r.add(issue());
             }
             r.setState(State::succeeded);
         },
         "Done with 3 problems", Icon{Symbol::exclamationTriangleFill, Tint::warning}},
        {"failed", [&](auto& r) { r.fail(issue()); }, "Failed", Icon{Symbol::xmarkOctagonFill, Tint::red}},
        {"cancelled", [](auto& r) { r.setState(State::cancelled); }, "Cancelled",
         Icon{Symbol::minusCircleFill, Tint::secondary}},
    };
    for (const char* locale : {"en_US", "de_DE"}) {
        QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
        for (const auto& c : cases) {
            // A fresh record for each case and locale, since pauses, questions and problems from
            // one case would otherwise carry over into the next.
            auto r = record();
            c.setUp(*r);
            EXPECT_EQ(TransferCard::headline(*r), c.headline) << c.name << " in " << locale;
            EXPECT_EQ(TransferCard::headlineIcon(*r), c.icon) << c.name;
        }
    }
}

// Every count in the number format of the language, copies' and moves' as deletions'.
TEST_F(TransferCardTest, CancelledTextsCountKeptItemsGroupedAsTheLocaleGroupsThem)
{
    // One stopped operation and its text in both number formats. The sentences stay English in
    // both; only the digit grouping differs. A null `german` means that the text holds no grouped
    // number and must therefore be identical.
    struct Case {
        Kind kind;
        std::int64_t kept;
        const char* english;
        const char* german;
        // What the stopped transfer wrote, the partial files and the replaced items it named as left.
        std::int64_t written = 0;
        int partials = 0;
        int setAsides = 0;
    };
    // The rows for copies and moves vary three things apart from each other: bytes written,
    // partial files left, and replaced items left. With 0 kept and 0 written the text stops at
    // "nothing was copied"; with 1000 written and no partial left it adds that the partial was
    // removed; with 1200 partials it counts them instead. Deletions offer no Undo in their text,
    // whereas copies, moves and the Trash do once something was kept.
    const Case cases[] = {
        // Stopped at a conflict question, before a byte was written: there was nothing to remove.
        {Kind::copy, 0, "Stopped before the end: nothing was copied.", nullptr},
        {Kind::copy, 0, "Stopped before the end: nothing was copied (the partly copied file was removed).",
         nullptr, 1000},
        {Kind::copy, 0,
         "Stopped before the end: nothing was copied, but 1,200 partly copied files could not be removed and "
         "are "
         "left where the problems below say.",
         "Stopped before the end: nothing was copied, but 1.200 partly copied files could not be removed and "
         "are "
         "left where the problems below say.",
         1000, 1200},
        {Kind::copy, 0,
         "Stopped before the end: nothing was copied (the partly copied file was removed). The item it was "
         "to "
         "replace waits beside its place as “.sorvel-old-0”, where its folder offers it back.",
         nullptr, 1000, 0, 1},
        {Kind::move, 0,
         "Stopped before the end: nothing was moved. 1,200 items it was to replace wait beside their places "
         "under hidden names, where their folders offer them back.",
         "Stopped before the end: nothing was moved. 1.200 items it was to replace wait beside their places "
         "under hidden names, where their folders offer them back.",
         0, 0, 1200},
        {Kind::copy, 1,
         "Stopped before the end: 1 item already copied stays in place (Edit › Undo removes it).", nullptr},
        {Kind::copy, 1500,
         "Stopped before the end: 1,500 items already copied stay in place (Edit › Undo removes them).",
         "Stopped before the end: 1.500 items already copied stay in place (Edit › Undo removes them)."},
        {Kind::move, 0, "Stopped before the end: nothing was moved.", nullptr},
        {Kind::move, 1500,
         "Stopped before the end: 1,500 items already moved stay in their new place (Edit › Undo puts them "
         "back).",
         "Stopped before the end: 1.500 items already moved stay in their new place (Edit › Undo puts them "
         "back)."},
        {Kind::delete_, 1, "Stopped before the end: 1 item was already deleted; the rest is intact.",
         nullptr},
        {Kind::delete_, 1500, "Stopped before the end: 1,500 items were already deleted; the rest is intact.",
         "Stopped before the end: 1.500 items were already deleted; the rest is intact."},
        {Kind::trash, 0, "Stopped before the end: nothing was moved to the Trash.", nullptr},
        {Kind::trash, 1500,
         "Stopped before the end: 1,500 items are already in the Trash (Edit › Undo puts them back).",
         "Stopped before the end: 1.500 items are already in the Trash (Edit › Undo puts them back)."},
    };
    // Makes the problem that a transfer reports for something it left behind. The stage decides
    // how the record counts it: writeDestination as a partial file, replaceExisting as a replaced
    // item that was set aside. The index makes the paths distinct, and index 0 yields the
    // “.sorvel-old-0” that the text for a single item quotes.
    auto left = [](Stage stage, int i) {
        TransferIssue issue;
        issue.sourcePath = "/srv/in/.sorvel-old-" + std::to_string(i);
        issue.sourceIsRemote = true;
        issue.destinationIsRemote = true;
        issue.stage = stage;
        issue.domain = IssueDomain::sorvel;
        // The code is a plain integer whose meaning depends on the domain, so the domain and the
        // code have to be set together.
        issue.code = static_cast<std::int64_t>(SorvelIssueCode::temporaryFolderLeftover);
        return issue;
    };
    for (const auto& c : cases) {
        auto r = record(c.kind);
        r->setKeptItems(c.kept);
        // Only whether something was written matters to the text: any row with 1000 here, and no
        // partial left, must mention the removed partial file, and the rows with 0 must not.
        r->update(progressOf(TransferPhase::transferring, c.written, 1'000'000));
        for (int i = 0; i < c.partials; ++i) {
            r->add(left(Stage::writeDestination, i));
        }
        for (int i = 0; i < c.setAsides; ++i) {
            r->add(left(Stage::replaceExisting, i));
        }
        r->setState(State::cancelled);
        // The locale is switched after the record is complete, and the same record is then read in
        // both formats. This holds only while the text is worked out on each call and not stored
        // in the record.
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        EXPECT_EQ(TransferCard::cancelledText(*r), QString::fromUtf8(c.english));
        // For a cancelled record, the general outcome text has to be the cancelled text, word for
        // word.
        EXPECT_EQ(TransferCard::outcomeText(*r), QString::fromUtf8(c.english));
        QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
        EXPECT_EQ(TransferCard::cancelledText(*r), QString::fromUtf8(c.german ? c.german : c.english));
    }
    auto withoutKind = record(std::nullopt);
    EXPECT_EQ(TransferCard::cancelledText(*withoutKind), TransferCard::cancelledText(*record(Kind::copy)))
        << "a record without a kind reads like a copy";
}

// A replacement's new copy that arrived whole is never a partly copied file, nor "nothing was copied": it
// waits under its hidden name, or may stand in its place where its move in was not confirmed; an old
// item whose move aside was not confirmed may still stand in its place.
TEST_F(TransferCardTest, CancelledTextsSayWhereANewCopyOrAnUnconfirmedSetAsideMayBe)
{
    // What one leftover problem says about its item: the stage tells a new copy from an old item,
    // and the two flags become facts on the issue further down.
    struct Left {
        Stage stage;
        bool whole = false;
        bool unconfirmed = false;
    };
    struct Case {
        std::int64_t kept;
        std::vector<Left> left;
        const char* text;
    };
    // The four leftovers that the cases combine. This one is a new copy that arrived whole and
    // still waits under its hidden name.
    const Left copy{Stage::writeDestination, true, false};
    // Also a whole new copy, but its move into place got no confirmation, so the text must name
    // both places where it may be.
    const Left placing{Stage::writeDestination, true, true};
    // An old item that was moved aside for certain, so it can only be beside its place.
    const Left aside{Stage::replaceExisting, false, false};
    // An old item whose move aside was not confirmed, so it may still be where it was.
    const Left unanswered{Stage::replaceExisting, false, true};
    // With one item of a sort, the text names it; with more, it counts them and points to the
    // problems or the folders. In the fourth case two `copy` and one `placing` give "3 new items",
    // and `aside` with `unanswered` give "2 items". The last case shows that these sentences
    // follow the one about kept items instead of replacing it.
    const Case cases[] = {
        {0,
         {copy},
         "Stopped before the end. The new “tree0” arrived whole but did not take its place: it waits as "
         "“.sorvel-hidden-0”."},
        {0,
         {placing, aside},
         "Stopped before the end. The move of the new “tree0” into its place was not confirmed: it stands "
         "there, or "
         "waits as “.sorvel-hidden-0”. The item it was to replace waits beside its place as "
         "“.sorvel-hidden-1”, "
         "where its folder offers it back."},
        {0,
         {copy, unanswered},
         "Stopped before the end. The new “tree0” arrived whole but did not take its place: it waits as "
         "“.sorvel-hidden-0”. The item it was to replace is in its place, or waits beside it as "
         "“.sorvel-hidden-1”, where its folder offers it back."},
        {0,
         {copy, placing, copy, aside, unanswered},
         "Stopped before the end. 3 new items arrived whole but did not take their places, or were not "
         "confirmed "
         "in them; the problems below say where each is. 2 items it was to replace are in their places or "
         "wait "
         "beside them under hidden names, where their folders offer them back."},
        {1,
         {placing},
         "Stopped before the end: 1 item already copied stays in place (Edit › Undo removes it). The move of "
         "the "
         "new “tree0” into its place was not confirmed: it stands there, or waits as “.sorvel-hidden-0”."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = record(Kind::copy);
        r->setKeptItems(c.kept);
        // Bytes were written here, yet no text may say that a partly copied file was removed: what
        // was written arrived whole.
        r->update(progressOf(TransferPhase::transferring, 1000, 1'000'000));
        for (std::size_t i = 0; i < c.left.size(); ++i) {
            TransferIssue issue;
            // The source is the hidden path where the item may wait and the destination is its
            // intended place. The texts quote only the last component of each, and the number is
            // the position in `left`: in the second case the new copy is “tree0” and the old item
            // “.sorvel-hidden-1”.
            issue.sourcePath = "/srv/in/.sorvel-hidden-" + std::to_string(i);
            issue.destinationPath = "/srv/in/tree" + std::to_string(i);
            issue.sourceIsRemote = true;
            issue.destinationIsRemote = true;
            issue.stage = c.left[i].stage;
            issue.domain = IssueDomain::sorvel;
            issue.code = static_cast<std::int64_t>(SorvelIssueCode::temporaryFolderLeftover);
            // A fact is added only when it is true, so an ordinary leftover carries neither key
            // and absence has to read as "no".
            if (c.left[i].whole) {
                issue.facts[IssueFact::wholeCopy] = "true";
            }
            if (c.left[i].unconfirmed) {
                issue.facts[IssueFact::moveUnconfirmed] = "true";
            }
            r->add(issue);
        }
        r->setState(State::cancelled);
        // A whole copy has the same stage as a partial file, so the record must use the fact, and
        // not the stage alone, to keep it out of this list.
        EXPECT_TRUE(r->partialsLeft().empty());
        EXPECT_EQ(TransferCard::outcomeText(*r), QString::fromUtf8(c.text));
    }
}

// What a server that stopped answering may still write is said as such, named when it is one item and
// counted when more, and never as a partly copied file that could not be removed.
TEST_F(TransferCardTest, CancelledCopySaysWhatTheServerMayStillWrite)
{
    auto one = record();
    one->add(core::LateWrites::issue("/mnt/share/a.txt", std::chrono::seconds(31)));
    one->setState(State::cancelled);
    EXPECT_TRUE(one->partialsLeft().empty());
    // A late write is listed apart from the partial files, under the path given to the issue, and
    // the text for a single item quotes that path in full.
    EXPECT_EQ(one->lateItems(), std::vector<std::string>{"/mnt/share/a.txt"});
    EXPECT_EQ(TransferCard::cancelledText(*one),
              "Stopped before the end: nothing was copied, but the server did not answer and may still write "
              "“/mnt/share/a.txt”.");
    auto two = record();
    for (const char* path : {"/mnt/share/a.txt", "/mnt/share/tree"}) {
        two->add(core::LateWrites::issue(path, std::chrono::seconds(31)));
    }
    two->setState(State::cancelled);
    EXPECT_EQ(
        TransferCard::cancelledText(*two),
        "Stopped before the end: nothing was copied, but the server did not answer and may still write 2 "
        "items, which the problems below name.");
}

TEST_F(TransferCardTest, RemainingTimeAndItemsAndTheDetailsRows)
{
    auto copy = record();
    // The arguments after the phase are bytes done, bytes in total, items done and items in total.
    // No sample has been taken yet, so there is no speed to estimate from and the card says
    // "Calculating…".
    copy->update(progressOf(TransferPhase::transferring, 0, 10'000'000, 0, 20));
    EXPECT_EQ(TransferCard::remainingTime(*copy), "Calculating…");
    // The first sample is the starting point at clock 0; the second, one step later and 1,000,000
    // bytes further, gives the speed that the estimate needs.
    copy->sample();
    now = 1;
    copy->update(progressOf(TransferPhase::transferring, 1'000'000, 10'000'000, 8, 20));
    copy->sample();
    // Stops the test before the next line dereferences an empty estimate.
    ASSERT_TRUE(copy->eta());
    EXPECT_EQ(TransferCard::remainingTime(*copy), QString::fromStdString("About " + Format::duration(*copy->eta())));
    // 20 − 8 = 12 items and 10,000,000 − 1,000,000 = 9,000,000 bytes. The expected text uses the
    // same Format functions, so this checks the figures and how they are joined, not the
    // formatting itself.
    EXPECT_EQ(TransferCard::remainingItems(*copy), QString::fromStdString("12 (" + Format::bytes(9'000'000) + ")"));
    copy->pause();
    EXPECT_EQ(TransferCard::remainingTime(*copy), "Paused");

    auto deletion = record(Kind::delete_);
    // A plan that has found nothing yet shows a dash instead of a zero, since 0 would read as a
    // result.
    deletion->update(progressOf(TransferPhase::planning, 0, 0, 0, 0));
    EXPECT_TRUE(TransferCard::isCounting(*deletion));
    auto rows = TransferCard::details(*deletion);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (TransferCard::DetailRow{"Name:", "—"}));
    EXPECT_EQ(rows[2], (TransferCard::DetailRow{"Items found:", "—"}));
    deletion->update(progressOf(TransferPhase::planning, 0, 0, 0, 1234));
    EXPECT_EQ(TransferCard::details(*deletion)[2], (TransferCard::DetailRow{"Items found:", "1,234"}));
    // Once the deletion itself runs, the row changes its label and counts down: 1234 − 1222 = 12.
    // The byte total is 0 here, so no size follows the number, and the chart must still appear on
    // the strength of the item total.
    deletion->update(progressOf(TransferPhase::transferring, 0, 0, 1222, 1234));
    EXPECT_EQ(TransferCard::details(*deletion)[2], (TransferCard::DetailRow{"Items remaining:", "12"}))
        << "a deletion counts items alone";
    EXPECT_TRUE(TransferCard::showsChart(*deletion));

    // The method shows unless it is the local copy; the speed shows only without a chart.
    auto remote = record();
    // Still scanning without totals, so the strategy is the only thing that changes between the
    // two checks: parallel adds a fourth row, local leaves three.
    auto sftp = progressOf(TransferPhase::scanning, 0, 0);
    sftp.strategy = TransferStrategyKind::parallel;
    remote->update(sftp);
    auto remoteRows = TransferCard::details(*remote);
    ASSERT_EQ(remoteRows.size(), 4u);
    EXPECT_EQ(remoteRows[3], (TransferCard::DetailRow{"Method:", ProgressDetails::strategyName(TransferStrategyKind::parallel)}));
    sftp.strategy = TransferStrategyKind::local;
    remote->update(sftp);
    EXPECT_EQ(TransferCard::details(*remote).size(), 3u);
    EXPECT_FALSE(TransferCard::showsChart(*copy) && copy->progress().phase == TransferPhase::planning);
}

TEST_F(TransferCardTest, TheCardShowsTheLiveBlockWhileRunningAndTheOutcomeOnceEnded)
{
    auto r = record();
    r->update(progressOf(TransferPhase::planning, 0, 0));
    // The record is declared before the card and so is destroyed after it. Changes to the record
    // are followed by refresh() before the controls are checked.
    TransferCard card(*r);
    card.refresh();
    // The tests ask isHidden() and not isVisible(): the card is never shown on screen, so
    // isVisible() would be false for every child, while isHidden() tells which ones the card hid
    // itself.
    EXPECT_FALSE(card.pauseButton()->isHidden());
    EXPECT_FALSE(card.pauseButton()->isEnabled()) << "no pause while planning";
    EXPECT_TRUE(card.cancelButton()->isEnabled());
    EXPECT_TRUE(card.removeButton()->isHidden());
    // Qt draws a progress bar whose minimum and maximum are both 0 as a busy indicator without a
    // percentage.
    EXPECT_EQ(card.progressBar()->maximum(), 0) << "indeterminate while planning";

    r->update(progressOf(TransferPhase::transferring, 25, 100));
    card.refresh();
    EXPECT_TRUE(card.pauseButton()->isEnabled());
    EXPECT_EQ(card.pauseButton()->toolTip(), "Pause");
    // click() does nothing on a disabled button, so this depends on the button having been enabled
    // by the refresh above. The click reaches the record at once; the tooltip and headline follow
    // with the next refresh.
    card.pauseButton()->click();
    EXPECT_TRUE(r->isPaused());
    card.refresh();
    EXPECT_EQ(card.pauseButton()->toolTip(), "Resume");
    EXPECT_EQ(card.headlineLabel()->text(), "Paused — 25% complete");

    r->add(TransferIssue::posix(EACCES, Stage::writeDestination, "/d/x"));
    card.refresh();
    ASSERT_NE(card.issueList(), nullptr);

    r->setNotes({"A note"});
    // Set directly instead of through fail(), so the record has no issue to describe and the
    // outcome falls back to the bare word.
    r->setState(State::failed);
    card.refresh();
    EXPECT_TRUE(card.pauseButton()->isHidden());
    EXPECT_FALSE(card.removeButton()->isHidden());
    EXPECT_EQ(card.outcomeLabel()->text(), "Failed") << "failed without a failure value";
    EXPECT_FALSE(card.notesBox()->isHidden());
    // Removing only marks the record as hidden from the window; the record itself still exists and
    // can be asked.
    card.removeButton()->click();
    EXPECT_TRUE(r->hiddenInTransfersWindow());
}

TEST_F(TransferCardTest, AQuestionBringsThePromptAndTheNextQuestionAPromptOfItsOwn)
{
    auto r = record();
    r->update(progressOf(TransferPhase::transferring, 10, 100));
    std::vector<FatalDecision> answers;
    // Both questions are asked before the card exists. The record keeps the second waiting behind
    // the first, and each callback notes its answer in the order given.
    r->askFatal(TransferIssue::posix(EACCES, Stage::writeDestination, "/d/1"), [&](auto d) { answers.push_back(d); });
    r->askFatal(TransferIssue::posix(EACCES, Stage::writeDestination, "/d/2"), [&](auto d) { answers.push_back(d); });
    TransferCard card(*r);
    ASSERT_NE(card.prompt(), nullptr);
    EXPECT_FALSE(card.pauseButton()->isEnabled());
    EXPECT_EQ(TransferCard::remainingTime(*r), "Waiting for your decision");
    // Answering ends this question, and the refresh replaces the prompt with one for the next. A
    // prompt pointer must therefore be fetched again after each refresh; the path “/d/2” proves
    // that the second question is the one shown.
    card.prompt()->retryButton()->click();
    card.refresh();
    ASSERT_NE(card.prompt(), nullptr);
    EXPECT_EQ(card.prompt()->problem().issue.sourcePath, "/d/2");
    card.prompt()->stopButton()->click();
    card.refresh();
    EXPECT_EQ(card.prompt(), nullptr);
    // The Stop button answers with `abort`, and each question got exactly one answer, the earlier
    // question's first.
    EXPECT_EQ(answers, (std::vector<FatalDecision>{FatalDecision::retry, FatalDecision::abort}));
}

TEST_F(TransferCardTest, TheDetailsSettingIsSharedByEveryCardAndLogged)
{
    LogRecorder log;
    auto first = record();
    auto second = record();
    first->update(progressOf(TransferPhase::transferring, 10, 100));
    second->update(progressOf(TransferPhase::transferring, 10, 100));
    TransferCard a(*first);
    TransferCard b(*second);
    EXPECT_FALSE(a.detailsGrid()->isHidden());
    EXPECT_EQ(a.detailsToggle()->text(), "Fewer details");
    // Only the first card is clicked. The second learns of it through the shared setting when it
    // refreshes, which is why both are refreshed before the checks.
    a.detailsToggle()->click();
    a.refresh();
    b.refresh();
    EXPECT_TRUE(a.detailsGrid()->isHidden());
    EXPECT_TRUE(b.detailsGrid()->isHidden());
    EXPECT_EQ(b.detailsToggle()->text(), "More details");
    EXPECT_FALSE(TransferDetailsSetting::shared().shown());
    // One click gives one log entry, however many cards follow it. The assertion also guards the
    // access to element 0 below; the logged value is the new state, not the one before the click.
    ASSERT_EQ(log.withMessage("Transfer details toggled").size(), 1u);
    EXPECT_EQ(log.withMessage("Transfer details toggled")[0].params->at("shown"), "false");
}

} // namespace

namespace {

TEST_F(TransferCardTest, TheChartShowsWithDetailsOnceATotalIsKnownInTheTonesColour)
{
    auto r = record();
    r->update(progressOf(TransferPhase::transferring, 42, 100));
    TransferCard card(*r);
    ASSERT_FALSE(card.chart()->isHidden());
    EXPECT_TRUE(card.progressBar()->isHidden());
    EXPECT_EQ(card.chart()->inputs().tone, SpeedChartView::Tone::running);
    EXPECT_EQ(card.chart()->inputs().unit, SpeedChartView::Unit::bytes);

    r->pause();
    card.refresh();
    EXPECT_EQ(card.chart()->inputs().tone, SpeedChartView::Tone::paused);
    EXPECT_EQ(card.chart()->inputs().currentSpeed, 0) << "no speed while paused";
    // An exact comparison of doubles works here: 42 divided by 100 rounds to the same double as
    // the literal 0.42.
    EXPECT_EQ(card.chart()->inputs().fraction, 0.42);

    // Without details the bar stands in, in the same colour.
    TransferDetailsSetting::shared().setShown(false);
    card.refresh();
    EXPECT_TRUE(card.chart()->isHidden());
    ASSERT_FALSE(card.progressBar()->isHidden());
    // The bar takes its fill from the palette's Highlight role, so the colour of the paused tone
    // can be read there without drawing anything.
    EXPECT_EQ(card.progressBar()->palette().color(QPalette::Highlight), QColor(250, 178, 25));
    // A range of 1000 makes the bar a measured one, in contrast to the 0 used while planning.
    EXPECT_EQ(card.progressBar()->maximum(), 1000);

    auto deletion = record(Kind::trash);
    // The byte total is 0 and 3 of 12 items are done, as for an operation that is measured in
    // items.
    deletion->update(progressOf(TransferPhase::transferring, 0, 0, 3, 12));
    EXPECT_EQ(TransferCard::unit(*deletion), SpeedChartView::Unit::items);

    // While a card says "Stopping…" it shows no speed: neither on the chart nor among the details (a
    // phase of preparing, as a retry's next batch has, shows no chart).
    TransferDetailsSetting::shared().setShown(true);
    for (const auto phase : {TransferPhase::transferring, TransferPhase::scanning}) {
        SCOPED_TRACE(phase == TransferPhase::transferring ? "with a chart" : "without a chart");
        auto moving = record();
        // The previous round left the clock at 1. Without this, both samples of the second round
        // would fall on the same instant and no speed could be measured.
        now = 0;
        moving->update(progressOf(TransferPhase::transferring, 0, 100'000'000, 0, 20));
        moving->sample();
        now = 1;
        moving->update(progressOf(TransferPhase::transferring, 5'000'000, 100'000'000, 5, 20));
        moving->sample();
        // The phase changes only after the speed was measured, so the scanning round also has a
        // speed that could wrongly be shown.
        moving->update(progressOf(phase, 5'000'000, 100'000'000, 5, 20));
        // These two assertions are preconditions: with no speed, or with the chart in the wrong
        // round, the checks for a missing speed would pass without proving anything.
        ASSERT_GT(moving->speed(), 0);
        ASSERT_EQ(TransferCard::showsChart(*moving), phase == TransferPhase::transferring);
        // The cancel request leaves the record stopping and not yet cancelled, which is the state
        // between the live card and its outcome.
        moving->cancel();
        ASSERT_TRUE(moving->isStopping());
        TransferCard stopping(*moving);
        stopping.refresh();
        EXPECT_EQ(stopping.headlineLabel()->text(), "Stopping…");
        const auto inputs = TransferCard::chartInputs(*moving);
        EXPECT_FALSE(inputs.showsSpeed);
        EXPECT_EQ(inputs.currentSpeed, 0);
        EXPECT_EQ(SpeedChartView::speedText(inputs), "Stopping…");
        // The round without a chart is where this matters most, since that is when the details
        // would otherwise list the speed.
        for (const auto& row : TransferCard::details(*moving)) {
            EXPECT_NE(row.label, "Speed:");
        }
    }
    auto planning = record();
    planning->update(progressOf(TransferPhase::planning, 0, 100));
    EXPECT_FALSE(TransferCard::showsChart(*planning)) << "no chart while planning, even with a total";
}

} // namespace
