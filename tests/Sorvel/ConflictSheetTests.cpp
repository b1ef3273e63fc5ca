// The conflict sheet: one conflict at a time, the answers with and without apply-to-all (Merge becomes
// Replace for files), Stop, the buttons each conflict offers in their fixed order, the keys, the
// "Newer" badge and warning, and the size and date lines of the cards.
#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "Sorvel/Sheets/ConflictSheet.h"
#include "Sorvel/Sheets/SheetPresenter.h"
#include "tests/Sorvel/AppTestSupport.h"
#include "tests/Sorvel/SheetTestSupport.h"
#include "tests/Support/LogRecorder.h"

using namespace sorvel;
using namespace sorvel::app;
using namespace sorvel::testing;
using R = ConflictResolution;

namespace {

// The two fields together tell three states apart: no call means the view is still asking, a call
// without an answer means Stop, and a call with one means every conflict was settled. The count
// also reveals a second call.
struct Outcome {
    int calls = 0;
    std::optional<ConflictView::Resolutions> answer;
};

// The callback holds `outcome` by reference, so it has to outlive the view or sheet. The tests
// declare it first for that reason.
ConflictView::Finish recorder(Outcome& outcome)
{
    return [&outcome](std::optional<ConflictView::Resolutions> answer) {
        ++outcome.calls;
        outcome.answer = std::move(answer);
    };
}

// Answers are keyed by the incoming item's location, so this folder must be the one `conflictOf`
// puts its incoming items in.
FileLocation incoming(const std::string& name)
{
    return FileLocation::local("/src/" + name);
}

} // namespace

TEST(ConflictView, AnswersEachConflictInTurnOrAllThatRemain)
{
    struct Step {
        bool applyToAll;
        R resolution;
    };
    struct Case {
        const char* name;
        std::vector<core::ConflictInfo> conflicts;
        std::vector<Step> steps;
        std::vector<std::pair<std::string, R>> expected;
    };
    // Steps are the clicks, expected the final answers, and the two may differ in number. In
    // "Merge for all over folders and files" one click settles four conflicts: d1 and d2 are
    // merged, while f1 and f2, being files, get Replace.
    const Case cases[] = {
        {"single conflict", {conflictOf("a")}, {{false, R::replace}}, {{"a", R::replace}}},
        {"three, Skip for all at the first",
         {conflictOf("a"), conflictOf("b"), conflictOf("c")},
         {{true, R::skip}},
         {{"a", R::skip}, {"b", R::skip}, {"c", R::skip}}},
        {"one by one",
         {conflictOf("a"), conflictOf("b", true), conflictOf("c")},
         {{false, R::keepBoth}, {false, R::merge}, {false, R::skip}},
         {{"a", R::keepBoth}, {"b", R::merge}, {"c", R::skip}}},
        {"Merge for all over folders and files",
         {conflictOf("d1", true), conflictOf("f1"), conflictOf("d2", true), conflictOf("f2")},
         {{true, R::merge}},
         {{"d1", R::merge}, {"f1", R::replace}, {"d2", R::merge}, {"f2", R::replace}}},
        {"apply-to-all from the second",
         {conflictOf("a"), conflictOf("b"), conflictOf("c")},
         {{false, R::skip}, {true, R::replace}},
         {{"a", R::skip}, {"b", R::replace}, {"c", R::replace}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome outcome;
        ConflictView view(c.conflicts, recorder(outcome));
        for (const auto& step : c.steps) {
            // Checked before each click: the answers must come together after the last conflict,
            // never one by one.
            ASSERT_EQ(outcome.calls, 0);
            if (step.applyToAll) {
                ASSERT_FALSE(view.applyToAll().isHidden());
                // The toggle is set before the button, since the click is what applies the choice.
                // In each case of the table a step that uses it is the last one.
                view.applyToAll().setChecked(true);
            }
            view.button(step.resolution).click();
        }
        ASSERT_EQ(outcome.calls, 1);
        ASSERT_TRUE(outcome.answer);
        // The whole map is compared, so an answer too many fails as surely as a missing or wrong
        // one.
        ConflictView::Resolutions expected;
        for (const auto& [name, resolution] : c.expected) {
            expected[incoming(name)] = resolution;
        }
        EXPECT_EQ(*outcome.answer, expected);
    }
}

TEST(ConflictView, StopAfterTwoOfFiveGivesNoAnswersAndIsLogged)
{
    // Created before the view so that it is already recording when the first button is clicked.
    LogRecorder log;
    Outcome outcome;
    ConflictView view({conflictOf("a"), conflictOf("b"), conflictOf("c"), conflictOf("d"), conflictOf("e")},
                      recorder(outcome));
    view.button(R::skip).click();
    view.button(R::replace).click();
    // The index counts from 0 and the counter text from 1: after two answers the index is 2 and
    // the third conflict is shown.
    EXPECT_EQ(view.index(), 2);
    EXPECT_EQ(view.counter(), "Conflict 3 of 5");
    view.stopButton().click();
    EXPECT_EQ(outcome.calls, 1);
    // The Skip and Replace already given are dropped: Stop hands over nothing, not a partial map.
    // They do remain in the log, one entry per answer.
    EXPECT_FALSE(outcome.answer);
    EXPECT_EQ(log.withMessage("Conflict dialog cancelled").size(), 1u);
    auto resolved = log.withMessage("Conflict resolved");
    ASSERT_EQ(resolved.size(), 2u);
    EXPECT_EQ(resolved[1].params->at("item"), "b");
    EXPECT_EQ(resolved[1].params->at("resolution"), "replace");
    EXPECT_EQ(resolved[1].params->at("applyToAll"), "false");
}

TEST(ConflictView, TheToggleCountsTheConflictsAfterTheShownOneAndLeavesAtTheLast)
{
    Outcome outcome;
    ConflictView view({conflictOf("a"), conflictOf("b"), conflictOf("c")}, recorder(outcome));
    EXPECT_FALSE(view.applyToAll().isHidden());
    // The shown conflict is not counted: 3 conflicts give 2, then 1 with the singular wording. At
    // the last one nothing remains to apply to, so the toggle hides.
    EXPECT_EQ(view.applyToAll().text(), "Apply to the 2 remaining conflicts");
    view.button(R::skip).click();
    EXPECT_EQ(view.applyToAll().text(), "Apply to the 1 remaining conflict");
    view.button(R::skip).click();
    EXPECT_TRUE(view.applyToAll().isHidden());

    ConflictView single({conflictOf("a")}, recorder(outcome));
    EXPECT_TRUE(single.applyToAll().isHidden());
}

TEST(ConflictView, OffersTheAllowedButtonsInTheirFixedOrder)
{
    Outcome outcome;
    ConflictView folders({conflictOf("d", true)}, recorder(outcome));
    EXPECT_EQ(folders.buttonTexts(), (QStringList{"Stop", "Skip", "Keep Both", "Merge", "Replace"}));

    auto fileOnFolder = conflictOf("f");
    fileOnFolder.existing = sheetItem("/dst/f", FileKind::directory, std::nullopt);
    // The engine's order is not the buttons' order.
    fileOnFolder.allowed = {R::keepBoth, R::replace, R::skip};
    for (const auto& conflict : {conflictOf("f"), fileOnFolder}) {
        ConflictView view({conflict}, recorder(outcome));
        EXPECT_EQ(view.buttonTexts(), (QStringList{"Stop", "Skip", "Keep Both", "Replace"}));
    }
}

TEST(ConflictView, TheNewerBadgeAndWarningFollowTheDates)
{
    struct Case {
        bool existingIsNewer;
        bool badgeOnExisting;
    };
    for (const auto& c : {Case{true, true}, Case{false, false}}) {
        Outcome outcome;
        ConflictView view({conflictOf("a", false, c.existingIsNewer)}, recorder(outcome));
        EXPECT_EQ(view.existingCard().title(), "Existing");
        EXPECT_EQ(view.incomingCard().title(), "Incoming");
        // Exactly one card carries the badge, the one with the later date. The warning is tied to
        // the existing item alone, because replacing would then overwrite the newer of the two.
        EXPECT_EQ(view.existingCard().highlight(), c.badgeOnExisting ? std::optional<QString>("Newer") : std::nullopt);
        EXPECT_EQ(view.incomingCard().highlight(), c.badgeOnExisting ? std::nullopt : std::optional<QString>("Newer"));
        EXPECT_EQ(view.showsNewerWarning(), c.existingIsNewer);
        EXPECT_EQ(view.headline().toStdString(), "An item named \u201c" "a\u201d already exists in this location.");
    }
}

TEST(ItemCard, ShowsADashForAMissingSizeOrDate)
{
    // Sizes and dates are written in the default locale, so it is fixed here for the expected
    // texts to hold on any machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case {
        FileItem item;
        const char* size;
        bool hasDate;
    };
    // A known size wins over the kind: a folder with 4096 bytes reads "4 KB", and "Folder" stands
    // in only when the size is missing. Other kinds without a size get the dash. Sizes are whole
    // numbers, so 1500 bytes read "2 KB".
    const Case cases[] = {
        {sheetItem("/a", FileKind::regular, 1500), "2 KB", true},
        {sheetItem("/a", FileKind::regular, std::nullopt), "\u2014", true},
        {sheetItem("/a", FileKind::directory, std::nullopt), "Folder", true},
        {sheetItem("/a", FileKind::directory, 4096), "4 KB", true},
        {sheetItem("/a", FileKind::symlink, std::nullopt, std::nullopt), "\u2014", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ItemCard::sizeLine(c.item).toStdString(), c.size);
        const auto date = ItemCard::dateLine(c.item);
        if (c.hasDate) {
            // Written out in full: no day is "Today" in a sheet.
            EXPECT_TRUE(date.contains("2022")) << date.toStdString();
        } else {
            EXPECT_EQ(date.toStdString(), "\u2014");
        }
    }
    // The default locale belongs to the whole process, so the tests that follow get the C locale
    // and not the one set above.
    QLocale::setDefault(QLocale::c());
}

TEST(ConflictSheet, ReturnChoosesReplaceAndEscapeStops)
{
    QWidget window;
    window.resize(800, 600);
    window.show();
    for (auto key : {Qt::Key_Return, Qt::Key_Escape}) {
        Outcome outcome;
        auto sheet = ConflictSheet::resolve({conflictOf("a"), conflictOf("b")}, &window, recorder(outcome));
        ASSERT_TRUE(sheet && sheet->window());
        EXPECT_EQ(sheet->window()->windowModality(), Qt::WindowModal);
        auto* view = sheet->window()->findChild<ConflictView*>();
        ASSERT_TRUE(view);
        // Return wherever the focus is, the toggle included.
        view->applyToAll().setFocus();
        QTest::keyClick(&view->applyToAll(), key);
        if (key == Qt::Key_Return) {
            // Return answered only the first conflict and did not tick the toggle: with
            // apply-to-all on, both conflicts would be settled and there would be a call already.
            EXPECT_EQ(outcome.calls, 0);
            EXPECT_EQ(view->index(), 1);
            QTest::keyClick(view, key);
            ASSERT_EQ(outcome.calls, 1);
            ASSERT_TRUE(outcome.answer);
            EXPECT_EQ(outcome.answer->at(incoming("b")), R::replace);
        } else {
            ASSERT_EQ(outcome.calls, 1);
            EXPECT_FALSE(outcome.answer);
        }
        // The sheet ends within the key press that settles it, with no events run in between. The
        // next round can then open its own sheet on the same window.
        EXPECT_TRUE(sheet->isFinished());
        EXPECT_FALSE(sheet->window());
    }
}

TEST(ConflictSheet, AnEmptyListIsAnsweredWithAnEmptyMapWithoutASheet)
{
    Outcome outcome;
    // A null parent is enough because no sheet is made. The callback runs before `resolve`
    // returns, and it gets an empty map, since no answer at all would read as Stop.
    auto sheet = ConflictSheet::resolve({}, nullptr, recorder(outcome));
    EXPECT_FALSE(sheet);
    ASSERT_EQ(outcome.calls, 1);
    ASSERT_TRUE(outcome.answer);
    EXPECT_TRUE(outcome.answer->empty());
}
