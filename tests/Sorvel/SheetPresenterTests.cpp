// The sheet presenter: the first answer only, window-modal on a parent or a centred window kept on top
// without one, the size asked for, sheets of one window one after the other, and every end from
// outside the view (close, hide, the parent hidden or gone, withdrawal) answered once as unanswered.
// Then the road a copy takes: a copy waiting in its conflict sheet is cancelled, the sheet closes, the
// record ends cancelled and the destination is unchanged.
#include <sys/stat.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QScreen>
#include <gtest/gtest.h>

#include "Sorvel/Operations/OperationCenter.h"
#include "Sorvel/Sheets/ConflictSheet.h"
#include "Sorvel/Sheets/SheetPresenter.h"
#include "Sorvel/Sheets/SheetQuestions.h"
#include "tests/Sorvel/AppTestSupport.h"
#include "tests/Sorvel/DisplayRunSupport.h"
#include "tests/Sorvel/OperationsTestSupport.h"

using namespace sorvel;
using namespace sorvel::app;
using namespace sorvel::testing;

namespace {

// A sheet whose view is a label; its finish callback is kept to be called by the test.
struct Asked {
    // Empty until the presenter asks for the view. A sheet that waits its turn therefore has no
    // finish yet, and calling it would throw.
    std::function<void(int)> finish;
    std::vector<int> answers;
    std::shared_ptr<SheetPresentation> sheet;

    // Both callbacks hold this, so an Asked must stay where it was built and live until its sheet
    // has ended. -1 is the value for a sheet that ends unanswered; tests use other numbers for
    // real answers.
    Asked(QWidget* parent, std::optional<QSize> size = std::nullopt)
    {
        sheet = SheetPresenter::present<int>(
            parent, size, -1,
            [this](std::function<void(int)> f) {
                finish = std::move(f);
                return new QLabel(QStringLiteral("question"));
            },
            [this](int value) { answers.push_back(value); });
    }
};

// The caller owns the window. Tests declare it before their Asked objects, so those are destroyed
// first and the window's end cannot call back into them.
QWidget* shownWindow()
{
    auto* window = new QWidget;
    window->resize(900, 700);
    window->show();
    return window;
}

} // namespace

TEST(SheetPresenter, OnlyTheFirstAnswerCountsAndEndsTheSheetOnce)
{
    std::unique_ptr<QWidget> window(shownWindow());
    Asked asked(window.get());
    ASSERT_TRUE(asked.sheet->window());
    // A QPointer, so that the deletion of the dialog can be seen at the end without touching freed
    // memory.
    QPointer<QDialog> dialog = asked.sheet->window();
    EXPECT_EQ(dialog->parentWidget(), window.get());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->windowFlags() & Qt::WindowCloseButtonHint);
    // Three ends in a row: an answer, a second answer and a withdrawal. The first settles the
    // sheet; the later two must change nothing, not even add a -1.
    asked.finish(7);
    asked.finish(8);
    asked.sheet->withdraw();
    EXPECT_EQ(asked.answers, std::vector<int>{7});
    EXPECT_TRUE(asked.sheet->isFinished());
    // No event loop runs here, so the dialog's deferred deletion has to be delivered by hand
    // before the pointer can become null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
}

TEST(SheetPresenter, WithoutAWindowTheSheetIsCentredAndKeptOnTop)
{
    Asked asked(nullptr);
    auto* dialog = asked.sheet->window();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
    const auto screen = QGuiApplication::primaryScreen()->availableGeometry().center();
    // The distance is the sum of both axes, so 2 pixels across and 2 down still pass. Centres of
    // whole-pixel rectangles are rounded, and an exact match would depend on odd and even sizes.
    EXPECT_LE((dialog->frameGeometry().center() - screen).manhattanLength(), 4);
    asked.finish(1);
    EXPECT_EQ(asked.answers, std::vector<int>{1});
}

TEST(SheetPresenter, TakesTheSizeAskedForOrTheViewsOwn)
{
    Asked sized(nullptr, QSize(400, 300));
    EXPECT_EQ(sized.sheet->window()->size(), QSize(400, 300));
    Asked natural(nullptr);
    // With no size given, the dialog takes its own size hint, which comes from the view.
    EXPECT_EQ(natural.sheet->window()->size(), natural.sheet->window()->sizeHint());
    sized.finish(0);
    natural.finish(0);
}

TEST(SheetPresenter, TwoSheetsOnOneWindowAreShownOneAfterTheOther)
{
    std::unique_ptr<QWidget> window(shownWindow());
    std::unique_ptr<QWidget> other(shownWindow());
    Asked first(window.get());
    Asked second(window.get());
    Asked elsewhere(other.get());
    EXPECT_TRUE(first.sheet->window());
    // The queue belongs to one window: the second sheet on the same window has no dialog yet,
    // while the sheet on the other window is up at once.
    EXPECT_FALSE(second.sheet->window());
    EXPECT_FALSE(second.finish) << "the view is made when its turn comes";
    EXPECT_TRUE(elsewhere.sheet->window());
    // The next sheet is opened within this call; the test checks it without running any events.
    first.finish(1);
    ASSERT_TRUE(second.sheet->window());
    EXPECT_TRUE(second.sheet->window()->isVisible());
    second.finish(2);
    elsewhere.finish(3);
    EXPECT_EQ(first.answers, std::vector<int>{1});
    EXPECT_EQ(second.answers, std::vector<int>{2});
}

TEST(SheetPresenter, AnEndFromOutsideTheViewAnswersUnansweredOnce)
{
    struct Case {
        const char* name;
        // The window is passed as a reference to the pointer so that a case can delete it and
        // leave null behind, which the checks below use to tell that it is gone.
        std::function<void(QWidget*& window, SheetPresentation& sheet)> end;
    };
    const Case cases[] = {
        {"closed as the window manager closes", [](QWidget*&, SheetPresentation& s) { s.window()->close(); }},
        {"hidden by the program", [](QWidget*&, SheetPresentation& s) { s.window()->hide(); }},
        {"deleted by the program", [](QWidget*&, SheetPresentation& s) { delete s.window(); }},
        {"its window closed", [](QWidget*& w, SheetPresentation&) { w->close(); }},
        {"its window gone", [](QWidget*& w, SheetPresentation&) { delete std::exchange(w, nullptr); }},
        {"withdrawn by the asker", [](QWidget*&, SheetPresentation& s) { s.withdraw(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* window = shownWindow();
        {
            Asked asked(window);
            // Queued behind the first sheet to see what becomes of a waiting one when the sheet
            // before it ends from outside.
            Asked waiting(window);
            ASSERT_TRUE(asked.sheet->window());
            c.end(window, *asked.sheet);
            // The answer is there as soon as the end has happened, with no events run in between.
            EXPECT_EQ(asked.answers, std::vector<int>{-1});
            EXPECT_TRUE(asked.sheet->isFinished());
            EXPECT_FALSE(asked.sheet->window());
            if (window == nullptr) {
                // A sheet still waiting for a window that went away can never be answered on it.
                EXPECT_EQ(waiting.answers, std::vector<int>{-1});
            } else if (waiting.sheet->window() != nullptr) {
                // The window is still there and the waiting sheet has had its turn, so it works as
                // usual and gives its own answer.
                waiting.finish(5);
                EXPECT_EQ(waiting.answers, std::vector<int>{5});
            } else {
                EXPECT_EQ(waiting.answers, std::vector<int>{-1});
            }
            // The view's callback may still be called after the sheet has ended; a late answer
            // must be dropped.
            asked.finish(9);
            EXPECT_EQ(asked.answers, std::vector<int>{-1});
        }
        // Null when the case has deleted the window, which delete accepts. Both Asked objects are
        // gone by now, and the deferred deletions are delivered before the next case starts.
        delete window;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// ---- A copy that waits in its conflict sheet

namespace {

class SheetedCopyTest : public OperationsTest {
protected:
    // Sends the questions of the operations to the real sheets, so a conflict opens a
    // ConflictSheet on the window instead of being answered by the test.
    SheetedCopyTest() { operationServices().questions = &SheetQuestions::shared(); }

    ScratchDir tree;
    OperationCenter center;
    UndoChain chain;
};

} // namespace

TEST_F(SheetedCopyTest, CancellingTheCopyClosesItsConflictSheetAndLeavesTheDestinationAlone)
{
    for (auto folder : {"src", "dst", "before"}) {
        ::mkdir((tree / folder).c_str(), 0755);
    }
    // Only a.txt exists on both sides. b.txt would copy without a question, so the comparison at
    // the end also shows that cancelling keeps it from being copied.
    writeFile(tree / "src/a.txt", "incoming a");
    writeFile(tree / "src/b.txt", "incoming b");
    writeFile(tree / "dst/a.txt", "existing a");
    writeFile(tree / "dst/keep.txt", "kept");
    // The trailing /. copies the contents of dst into the existing folder, not dst itself, so both
    // trees have the same layout for diff.
    ASSERT_EQ(runTool({"cp", "-a", tree / "dst/.", tree / "before"}).status, 0);

    std::unique_ptr<QWidget> window(shownWindow());
    // Empty while the copy runs. This keeps "not ended yet" apart from "ended without success",
    // which is false.
    std::optional<bool> completed;
    center.transfer(core::FileOperationKind::copy, {itemAt(tree / "src/a.txt"), itemAt(tree / "src/b.txt")},
                    FileLocation::local(tree / "dst"), window.get(), &chain, OperationCenter::TransferOrigin::app,
                    {}, [&](bool ok) { completed = ok; });
    QPointer<ConflictView> view;
    // The copy reaches the conflict while events run, so the view is looked for again on each
    // turn. It is found below the window because the sheet is the window's child.
    ASSERT_TRUE(runEventsUntil([&] {
        view = window->findChild<ConflictView*>();
        return !view.isNull() && view->isVisible();
    }));
    EXPECT_EQ(view->window()->windowModality(), Qt::WindowModal);
    ASSERT_EQ(center.records().size(), 1u);
    auto* record = center.records().front();
    // The cancellation goes to the record, not to the sheet. The sheet has to close as a
    // consequence, and the copy has to end although its question was not answered.
    record->cancel();
    ASSERT_TRUE(runEventsUntil([&] { return completed.has_value(); }));
    EXPECT_EQ(completed, false);
    EXPECT_EQ(record->state(), OperationRecord::State::cancelled);
    // Hidden or deleted both count as closed; the QPointer makes the test valid in either case.
    EXPECT_TRUE(runEventsUntil([&] { return view.isNull() || !view->isVisible(); })) << "the sheet closed";
    auto diff = runTool({"diff", "-r", tree / "before", tree / "dst"});
    EXPECT_EQ(diff.status, 0) << diff.output;
}

TEST_F(SheetedCopyTest, ClosingTheConflictSheetFromOutsideCancelsTheCopy)
{
    for (auto folder : {"src", "dst"}) {
        ::mkdir((tree / folder).c_str(), 0755);
    }
    writeFile(tree / "src/a.txt", "incoming");
    writeFile(tree / "dst/a.txt", "existing");
    std::unique_ptr<QWidget> window(shownWindow());
    std::optional<bool> completed;
    center.transfer(core::FileOperationKind::copy, {itemAt(tree / "src/a.txt")}, FileLocation::local(tree / "dst"),
                    window.get(), &chain, OperationCenter::TransferOrigin::app, {},
                    [&](bool ok) { completed = ok; });
    QPointer<ConflictView> view;
    ASSERT_TRUE(runEventsUntil([&] {
        view = window->findChild<ConflictView*>();
        return !view.isNull() && view->isVisible();
    }));
    // The opposite direction of the test above: the sheet is closed, and the unanswered question
    // must cancel the copy rather than replace the file or wait forever.
    view->window()->close();
    ASSERT_TRUE(runEventsUntil([&] { return completed.has_value(); }));
    EXPECT_EQ(center.records().front()->state(), OperationRecord::State::cancelled);
    EXPECT_EQ(readFile(tree / "dst/a.txt"), "existing");
}

// ---- On a real display

TEST(SheetOnDisplay, AWaitingSheetStaysAboveAWindowShownWithoutFocusAndAWindowManagersCloseCancelsTheCopy)
{
    ScratchDir dir;
    for (auto folder : {"support", "runtime", "src", "dst", "before"}) {
        ::mkdir((dir / folder).c_str(), 0700);
    }
    writeFile(dir / "src/a.txt", "incoming");
    writeFile(dir / "dst/a.txt", "existing");
    writeFile(dir / "dst/other.txt", "other");
    ASSERT_EQ(runTool({"cp", "-a", dir / "dst/.", dir / "before"}).status, 0);

    QProcess run;
    // The copy runs in a separate program on a display of its own, which gets the source file and
    // the target folder as arguments. What it finds comes back as lines of text, so the texts
    // searched for below must match what that program prints.
    startOnOwnDisplay(run, dir.path(), QStringLiteral(SORVEL_SHEET_HARNESS),
                      {QString::fromStdString(dir / "src/a.txt"), QString::fromStdString(dir / "dst")});
    // Waits up to two minutes; a run that hangs ends the test here, before its output is read.
    ASSERT_TRUE(run.waitForFinished(120000)) << "the run did not end";
    const auto output = run.readAll().toStdString();
    EXPECT_EQ(run.exitCode(), 0) << output;
    EXPECT_NE(output.find("sheet window-modal: yes"), std::string::npos) << output;
    EXPECT_NE(output.find("sheet above a window shown without the focus: yes"), std::string::npos) << output;
    EXPECT_NE(output.find("record: cancelled"), std::string::npos) << output;
    EXPECT_NE(output.find("sheet closed: yes"), std::string::npos) << output;
    auto diff = runTool({"diff", "-r", dir / "before", dir / "dst"});
    EXPECT_EQ(diff.status, 0) << diff.output;
}

TEST(SheetQuestions, AlertsAnswerTheButtonChosenAndEscapePicksCancel)
{
    std::unique_ptr<QWidget> window(shownWindow());
    Alert alert;
    alert.message = QStringLiteral("Delete “a” permanently?");
    alert.informative = QStringLiteral("This cannot be undone.");
    alert.buttons = {{QStringLiteral("Delete"), true}, {QStringLiteral("Cancel"), false}};
    struct Case {
        std::function<void(QMessageBox&)> act;
        // Responses count up from Alert::firstButton in the order of the alert's buttons: Delete
        // is firstButton and Cancel is firstButton + 1.
        int response;
    };
    const Case cases[] = {
        {[](QMessageBox& box) {
             for (auto* button : box.buttons()) {
                 if (button->text() == "Delete") {
                     button->click();
                 }
             }
         },
         Alert::firstButton},
        {[](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }, Alert::firstButton + 1},
        {[](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); }, Alert::firstButton},
    };
    for (const auto& c : cases) {
        std::vector<int> responses;
        SheetQuestions::shared().ask(alert, window.get(), [&](int response) { responses.push_back(response); });
        // ask returns while the box is still open, so the box can be fetched and operated here.
        // findChild gives one box, so the one from the last round has to be gone by now.
        auto* box = window->findChild<QMessageBox*>();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        EXPECT_EQ(box->text(), alert.message);
        EXPECT_EQ(box->informativeText(), *alert.informative);
        // Return presses the default button, so this is why the third case expects the same
        // response as clicking Delete.
        EXPECT_EQ(box->defaultButton()->text(), "Delete");
        c.act(*box);
        EXPECT_EQ(responses, std::vector<int>{c.response});
        // Deleting the box is one more end of the sheet and must not add a second response. It
        // also clears the window for the next round, while responses is still alive.
        delete box;
        EXPECT_EQ(responses, std::vector<int>{c.response}) << "answered once";
    }
}
