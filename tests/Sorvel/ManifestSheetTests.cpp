// The data-loss sheet: one row per entry with its text, colour, size and path tooltip, the list's
// height bounds, the keys (Escape cancels, Return does nothing) and what accepting logs.
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "Sorvel/Sheets/ManifestSheet.h"
#include "Sorvel/Sheets/SheetPresenter.h"
#include "Sorvel/Sheets/SheetStyle.h"
#include "tests/Sorvel/AppTestSupport.h"
#include "tests/Support/LogRecorder.h"

using namespace sorvel;
using namespace sorvel::app;
using namespace sorvel::testing;
using core::DataLossEntry;
using core::DataLossKind;

namespace {

// Each entry is an overwritten file of 100 bytes whose existing copy is not newer, so the
// manifest's total is entries × 100: manifestOf(3) makes the 300 bytes the logging test expects.
// Zero entries give an empty manifest.
core::DataLossManifest manifestOf(int entries)
{
    core::DataLossManifest manifest;
    for (int i = 0; i < entries; ++i) {
        manifest.entries.push_back(
            {FileLocation::local("/dst/file" + std::to_string(i)), DataLossKind::overwrittenFile(false), 100});
    }
    return manifest;
}

} // namespace

TEST(ManifestView, RowsTellTheLossByTextAndColourWithThePathAsTooltip)
{
    struct Case {
        DataLossEntry entry;
        const char* text;
        QColor color;
    };
    // The cases come in pairs that differ in one thing. Twelve against one lost item checks the
    // plural, and the newer flag changes both the text and the colour, from the warning colour to
    // red.
    const Case cases[] = {
        {{FileLocation::local("/dst/Photos"), DataLossKind::replacedFolder(12), 5000},
         "Folder replaced \u2014 12 items lost",
         SheetStyle::red()},
        {{FileLocation::local("/dst/new.txt"), DataLossKind::overwrittenFile(true), 10},
         "Overwritten \u2014 the existing file is newer",
         SheetStyle::red()},
        {{FileLocation::local("/dst/old.txt"), DataLossKind::overwrittenFile(false), 10},
         "Overwritten",
         SheetStyle::warning()},
        {{FileLocation::applications(), DataLossKind::replacedFolder(1), 10},
         "Folder replaced \u2014 1 item lost",
         SheetStyle::red()},
    };
    core::DataLossManifest manifest;
    for (const auto& c : cases) {
        EXPECT_EQ(ManifestView::describe(c.entry).toStdString(), c.text);
        EXPECT_EQ(ManifestView::symbolColor(c.entry), c.color);
        manifest.entries.push_back(c.entry);
    }
    ManifestView view(manifest, [](bool) {});
    // This must stop the test on a mismatch, because item(row) returns null past the last row and
    // the loop below dereferences it. Entries were pushed in case order, so row n belongs to
    // cases[n].
    ASSERT_EQ(view.list().count(), 4);
    for (int row = 0; row < 4; ++row) {
        const auto* item = view.list().item(row);
        EXPECT_EQ(item->toolTip().toStdString(), cases[row].entry.location.path());
        EXPECT_EQ(item->data(Qt::UserRole).toString().toStdString(), cases[row].text);
    }
    // This location was made without a path in the test, so the literal pins the path that
    // applications() stands for.
    EXPECT_EQ(view.list().item(3)->toolTip(), "/Applications");
}

TEST(ManifestView, TheListStaysWithinItsHeightBounds)
{
    for (int entries : {1, 3, 200}) {
        ManifestView view(manifestOf(entries), [](bool) {});
        EXPECT_GE(view.list().height(), ManifestView::minimumListHeight) << entries;
        EXPECT_LE(view.list().height(), ManifestView::maximumListHeight) << entries;
    }
    // The extremes must land exactly on the bounds: 200 rows are cut to the maximum and a single
    // row is raised to the minimum.
    ManifestView many(manifestOf(200), [](bool) {});
    EXPECT_EQ(many.list().height(), ManifestView::maximumListHeight);
    ManifestView one(manifestOf(1), [](bool) {});
    EXPECT_EQ(one.list().height(), ManifestView::minimumListHeight);
}

TEST(ManifestSheet, ReturnDoesNothingEscapeCancelsAndContinuingLogsTheBytes)
{
    LogRecorder log;
    QWidget window;
    window.resize(800, 600);
    window.show();
    std::vector<bool> answers;
    auto sheet = ManifestSheet::confirm(manifestOf(3), &window, [&](bool ok) { answers.push_back(ok); });
    ASSERT_TRUE(sheet && sheet->window());
    auto* view = sheet->window()->findChild<ManifestView*>();
    ASSERT_TRUE(view);
    // Return and Enter are tried with the focus on each button and on the view itself, because a
    // focused button is where the key could most easily be taken for a click.
    for (auto* focus : {static_cast<QWidget*>(&view->continueButton()), static_cast<QWidget*>(&view->cancelButton()),
                        static_cast<QWidget*>(view)}) {
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_Return);
        QTest::keyClick(focus, Qt::Key_Enter);
    }
    EXPECT_TRUE(answers.empty());
    EXPECT_FALSE(sheet->isFinished());
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_EQ(answers, std::vector<bool>{false});
    // The sheet object is still held here after the answer, but it no longer has a window.
    EXPECT_FALSE(sheet->window());

    auto accepted = ManifestSheet::confirm(manifestOf(3), nullptr, [&](bool ok) { answers.push_back(ok); });
    ASSERT_TRUE(accepted && accepted->window());
    accepted->window()->findChild<ManifestView*>()->continueButton().click();
    // The vector carries over from the cancelled sheet, so two values in all show that each sheet
    // answered exactly once.
    EXPECT_EQ(answers, (std::vector<bool>{false, true}));
    auto logged = log.withMessage("Data-loss manifest accepted");
    // The recorder has listened since before the first sheet, so one record also proves that
    // cancelling logged no acceptance.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].params->at("bytes"), "300");
}

TEST(ManifestSheet, AnEmptyManifestIsConfirmedWithoutASheet)
{
    // An optional tells a callback that never ran (no value) from one that answered false. No
    // events are run before the check, so the answer has to arrive inside confirm.
    std::optional<bool> answer;
    auto sheet = ManifestSheet::confirm({}, nullptr, [&](bool ok) { answer = ok; });
    EXPECT_FALSE(sheet);
    EXPECT_EQ(answer, true);
}
