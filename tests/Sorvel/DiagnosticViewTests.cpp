// The diagnostic window's views over real passes: what shows while a pass runs and after it, the
// verdict, the findings with their fix buttons, the holders' rows, and quitting a holder only after
// the question was answered yes.
#include <csignal>
#include <filesystem>
#include <fstream>

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "Sorvel/Issues/DiagnosticModel.h"
#include "Sorvel/Issues/DiagnosticView.h"
#include "Sorvel/Issues/FindingRow.h"
#include "SorvelBase/Concurrency/Offload.h"
#include "tests/Sorvel/AppTestSupport.h"
#include "tests/SorvelPlatform/ProcTestSupport.h"

using namespace sorvel;
using namespace sorvel::app;
using namespace sorvel::testsupport;
using namespace std::chrono_literals;
using core::WriteOperation;

namespace {

// Both conditions are needed: before the first run() nothing is running either, and only the
// missing report tells that state from a finished pass. On a second pass the earlier report is
// still there, so running() alone decides, and the caller must have seen the pass start first.
bool finishes(DiagnosticModel& model)
{
    return sorvel::testing::runEventsUntil([&] { return !model.running() && model.report().has_value(); });
}

class DiagnosticViewTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Waits for the pool before running the events, so that whatever its finished work queued
        // for this thread is handled here and not in the next test. `dir` is a member and outlives
        // this method, so the files are still there while late work ends.
        waitForPoolIdle(20s);
        QCoreApplication::processEvents();
        // The question is one hook shared by all views, and the function a test puts there refers
        // to that test's locals. Left in place, it would be called with dangling references by a
        // later test.
        DiagnosticView::quitConfirmation() = nullptr;
    }

    // Finding ids are matched by their beginning, since a part after the prefix may vary: "inUse."
    // finds whatever follows the dot. The first match in row order is returned, or null. The row
    // belongs to the view, so look it up again after another pass.
    FindingRow* rowWithFinding(DiagnosticView& view, const std::string& prefix)
    {
        for (auto* row : view.findingRows()) {
            if (row->finding().id.rfind(prefix, 0) == 0) {
                return row;
            }
        }
        return nullptr;
    }

    TempDir dir;
};

} // namespace

TEST_F(DiagnosticViewTest, WhileAPassRunsTheEarlierResultsStayAndOnlyRunAgainIsDisabled)
{
    struct Case {
        std::string path;
        WriteOperation operation;
        QString group;
        QString verdict;
    };
    writeFile(dir / "plain.txt", "x");
    // The second path lies in a folder that was never created, so the pass has to end in a
    // refusal. The two cases together cover both verdicts and both group titles.
    const Case cases[] = {
        {dir / "plain.txt", WriteOperation::write, "Write access", "You can modify this item."},
        {dir / "missing/inner", WriteOperation::createInside, "Adding items", "You cannot add items to this folder."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        DiagnosticModel model(c.path, c.operation, false);
        DiagnosticView view(model);
        // No events are run between here and the checks below, so they see the view as run()
        // itself leaves it, before results can be delivered through the event loop.
        model.run();
        EXPECT_FALSE(view.runAgainButton()->isEnabled());
        EXPECT_TRUE(view.showsProgress());
        EXPECT_FALSE(view.showsFindings());
        EXPECT_TRUE(view.processTexts().empty());
        EXPECT_FALSE(view.showsNoProcessText()) << "nothing is known about the processes yet";

        ASSERT_TRUE(finishes(model));
        EXPECT_TRUE(view.runAgainButton()->isEnabled());
        EXPECT_FALSE(view.showsProgress());
        // An assertion, as the lines below dereference the group box and read the last shown id,
        // which need findings on display.
        ASSERT_TRUE(view.showsFindings());
        EXPECT_EQ(view.findChild<QGroupBox*>()->title(), c.group);
        EXPECT_EQ(view.shownVerdict(), c.verdict);
        std::vector<std::string> shown, reported;
        for (auto* row : view.findingRows()) {
            shown.push_back(row->finding().id);
        }
        for (const auto& finding : model.report()->findings) {
            reported.push_back(finding.id);
        }
        EXPECT_EQ(shown, reported) << "one row per finding, in the report's order";
        EXPECT_EQ(shown.back(), "summary");
        EXPECT_TRUE(view.showsNoProcessText());

        // The second pass is started through the button, which ties the button to the model.
        // Unlike the first time there are results to keep: the verdict stays, while the "no
        // process" text goes, as that answer is being looked for again.
        QTest::mouseClick(view.runAgainButton(), Qt::LeftButton);
        EXPECT_TRUE(model.running());
        EXPECT_FALSE(view.runAgainButton()->isEnabled());
        EXPECT_TRUE(view.showsProgress());
        EXPECT_EQ(view.shownVerdict(), c.verdict) << "the earlier verdict stays during the new pass";
        EXPECT_FALSE(view.showsNoProcessText());
        // Lets the second pass end before the model and the view go out of scope.
        ASSERT_TRUE(finishes(model));
    }
}

TEST_F(DiagnosticViewTest, AHolderRowShowsItsNameItsPidAndTheFirstThreeOfItsOpenPaths)
{
    std::filesystem::create_directory(dir / "folder");
    std::vector<std::string> files;
    for (const char* name : {"a", "b", "c", "d", "e"}) {
        // The names are built on the resolved folder because the links in /proc show resolved
        // paths, and the texts are compared with these strings exactly.
        files.push_back(real(dir / "folder") + "/" + name);
        writeFile(files.back(), name);
    }
    // The word after the script becomes $0, so the files are $1 to $5, opened as descriptors 3 to
    // 7. The second exec replaces the shell by sleep under the same pid with the descriptors still
    // open, so one process holds five files.
    Child holder({"sh", "-c", "exec 3<\"$1\" 4<\"$2\" 5<\"$3\" 6<\"$4\" 7<\"$5\"; exec sleep 600", "sh", files[0],
                  files[1], files[2], files[3], files[4]});
    // Descriptor 7 is opened last, so once it points at the fifth file the other four are open
    // too.
    ASSERT_TRUE(waitForLink(holder.pid(), "fd/7", files[4]));
    // Between opening the files and the second exec the process is still called "sh". A pass
    // started then could show that name in the row, so the test waits for the new one. An
    // unreadable comm file counts as not yet.
    ASSERT_TRUE(sorvel::testing::runEventsUntil([&] {
        std::ifstream comm("/proc/" + std::to_string(holder.pid()) + "/comm");
        std::string name;
        return comm >> name && name == "sleep";
    }));

    DiagnosticModel model(dir / "folder", WriteOperation::write, true);
    DiagnosticView view(model);
    model.run();
    ASSERT_TRUE(finishes(model));
    ASSERT_EQ(model.processes().size(), 1u);
    // The model keeps five paths, so the cut to three checked below is made by the view alone.
    ASSERT_EQ(model.processes()[0].openPaths.size(), 5u);
    const auto rows = view.processTexts();
    ASSERT_EQ(rows.size(), 1u);
    // For pid 4321 the texts are "sleep  pid 4321", then the paths of a, b and c; d and e are left
    // out without a further line.
    EXPECT_EQ(rows[0], (QStringList{QStringLiteral("sleep  pid %1").arg(holder.pid()),
                                    QString::fromStdString(files[0]), QString::fromStdString(files[1]),
                                    QString::fromStdString(files[2])}));
    EXPECT_FALSE(view.showsNoProcessText());
}

TEST_F(DiagnosticViewTest, QuittingAHolderAsksFirstAndOnlyAYesEndsIt)
{
    const auto file = dir / "held.txt";
    writeFile(file, "x");
    auto holder = holderOf(file);
    {
        // The block ends this model and view before the question is installed, so the view used
        // afterwards is built with the hook already set.
        DiagnosticModel model(file, WriteOperation::write, false);
        DiagnosticView view(model);
        model.run();
        ASSERT_TRUE(finishes(model));
        ASSERT_EQ(view.processTexts().size(), 1u);
        EXPECT_EQ(view.quitButton(holder->pid()), nullptr) << "no quit without a question to ask";
        auto* inUse = rowWithFinding(view, "inUse.");
        ASSERT_NE(inUse, nullptr);
        EXPECT_EQ(inUse->fixButton(), nullptr);
    }

    std::vector<DiagnosticView::QuitRequest> asked;
    bool answer = false;
    // Replies at once, inside the click, so `asked` can be checked right after it without running
    // events. `answer` is captured by reference: changing it later turns the same hook from no to
    // yes.
    DiagnosticView::quitConfirmation() = [&](const DiagnosticView::QuitRequest& request, QWidget*,
                                             std::function<void(bool)> reply) {
        asked.push_back(request);
        reply(answer);
    };
    DiagnosticModel model(file, WriteOperation::write, false);
    DiagnosticView view(model);
    model.run();
    ASSERT_TRUE(finishes(model));
    auto* quit = view.quitButton(holder->pid());
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->text(), "Quit");

    QTest::mouseClick(quit, Qt::LeftButton);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].pid, holder->pid());
    EXPECT_EQ(asked[0].name, "sleep");
    EXPECT_TRUE(asked[0].executable.endsWith("/sleep")) << asked[0].executable.toStdString();
    EXPECT_FALSE(model.running()) << "Cancel does nothing";
    EXPECT_EQ(::kill(holder->pid(), 0), 0);

    model.run();
    // The button is fetched again instead of reusing `quit`, as the pointer from before this run()
    // may no longer be the one on display.
    EXPECT_TRUE(view.quitButton(holder->pid())->isEnabled()) << "a running pass leaves the quit buttons on";
    ASSERT_TRUE(finishes(model));
    auto* inUse = rowWithFinding(view, "inUse.");
    ASSERT_NE(inUse, nullptr);
    ASSERT_NE(inUse->fixButton(), nullptr);
    EXPECT_EQ(inUse->fixButton()->text(), "Quit Application");
    // The yes is given through the finding's fix button, so both ways to quit are shown to ask the
    // same question: the row's button with a no, this one with a yes.
    answer = true;
    QTest::mouseClick(inUse->fixButton(), Qt::LeftButton);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].name, "sleep");
    // The quit is pinned off the UI thread and sent from it: the events run while it waits.
    const auto pid = holder->pid();
    ASSERT_TRUE(sorvel::testing::runEventsUntil([&] {
        siginfo_t info{};
        // WNOWAIT leaves the ended child to be collected, so that holder->wait() below still gets
        // its status. With WNOHANG the call also returns 0 while the child lives, leaving si_pid
        // 0; hence the zeroed `info` and the comparison with `pid`.
        return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
    }));
    const int status = holder->wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    // The test doesn't call run() here: the holder has to leave the list as a consequence of the
    // quit. An idle model isn't enough, since it may be idle with the old list still in place.
    ASSERT_TRUE(sorvel::testing::runEventsUntil([&] { return !model.running() && model.processes().empty(); }));
    EXPECT_TRUE(view.showsNoProcessText());
}

TEST_F(DiagnosticViewTest, AFindingShowsItsSuggestionAndAButtonOnlyForAFixThatCanBeCarriedOut)
{
    // An empty `button` means that no button may exist at all, even where `fix` is set, as in the
    // last two cases.
    struct Case {
        std::optional<std::string> suggestion;
        std::optional<core::DiagnosticFix> fix;
        QStringList texts;
        QString button;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, {"Title", "Detail"}, {}},
        {"Ask the owner.", core::DiagnosticFix::revealInFinder("/srv"), {"Title", "Detail", "Ask the owner."},
         "Show in File Manager"},
        {std::nullopt, core::DiagnosticFix::removeImmutableFlag("/srv/a"), {"Title", "Detail"}, "Unlock"},
        {std::nullopt, core::DiagnosticFix::grantFolderAccess("/srv"), {"Title", "Detail"}, {}},
        {std::nullopt, core::DiagnosticFix::openFullDiskAccessSettings(), {"Title", "Detail"}, {}},
    };
    for (const auto& c : cases) {
        core::DiagnosticFinding finding{"id", core::DiagnosticSeverity::blocking, "Title", "Detail",
                                        c.suggestion, c.fix, {}};
        std::vector<core::DiagnosticFix> applied;
        // The row is built alone, without a model or view; it hands the fix to this function and
        // carries nothing out itself, so the paths under /srv need not exist. `applied` is
        // declared first and so outlives the row that refers to it.
        FindingRow row(finding, [&](const core::DiagnosticFix& fix) { applied.push_back(fix); });
        EXPECT_EQ(row.shownTexts(), c.texts);
        if (c.button.isEmpty()) {
            EXPECT_EQ(row.fixButton(), nullptr);
            continue;
        }
        ASSERT_NE(row.fixButton(), nullptr);
        EXPECT_EQ(row.fixButton()->text(), c.button);
        QTest::mouseClick(row.fixButton(), Qt::LeftButton);
        // Comparing whole vectors checks two things: one click gives one call, and the fix arrives
        // unchanged with its path.
        EXPECT_EQ(applied, std::vector<core::DiagnosticFix>{*c.fix});
    }
}
