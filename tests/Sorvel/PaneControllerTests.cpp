// The pane controller in a real window over real folders: copying and moving to the other pane,
// duplicating, pasting what the clipboard holds, Copy Path and its paste into Go to Folder, the empty
// and problem states, the folder-change notification, the menu table, and a folder of 100,000 items
// all selected that holds the window neither in a view switch nor before its deletion question, and
// whose context menu copies none of them. The
// copies run through the operation centre and the local provider.
#include <fcntl.h>
#include <sys/xattr.h>
#include <time.h>

#include <filesystem>
#include <map>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "Sorvel/Commands/FileClipboard.h"
#include "Sorvel/Commands/FilePasteboard.h"
#include "Sorvel/Commands/PaneMenuValidation.h"
#include "Sorvel/FileList/FileListController.h"
#include "Sorvel/Operations/Notifications.h"
#include "Sorvel/Operations/OperationCenter.h"
#include "Sorvel/Operations/OperationQuestions.h"
#include "Sorvel/Operations/OperationServices.h"
#include "Sorvel/Pane/PaneProblemView.h"
#include "Sorvel/Pane/PaneViewController.h"
#include "Sorvel/Panes/ItemList.h"
#include "Sorvel/Thumbnails/ThumbnailCollectionView.h"
#include "Sorvel/Thumbnails/ThumbnailController.h"
#include "Sorvel/Window/MainMenu.h"
#include "Sorvel/Window/MainWindowController.h"
#include "Sorvel/Window/StatusBar.h"
#include "tests/Sorvel/DisplayRunSupport.h"
#include "tests/Sorvel/ShellTestSupport.h"

namespace sorvel::testing {
namespace {

using app::Command;
using app::PaneViewController;

// Runs a program to its end and returns its exit code, or -1 when it crashed. Standard error is
// merged into standard output, so a caller that passes `output` gets the complaint and the result
// in one string to show on a failure.
int run(const QString& program, const QStringList& arguments, QString* output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    startPeer(process, program, arguments);
    process.waitForFinished(60000);
    if (output != nullptr) {
        *output = QString::fromUtf8(process.readAll());
    }
    // An exit code means nothing after a crash, so the crash is turned into -1, which no
    // comparison with 0 accepts.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Scans the shared centre's records and is false while one of them is running. With no records, or
// before an operation has been listed, it is true at once, so a test that waits for a result joins
// it with a check of the file that the operation should create.
bool operationsDone()
{
    for (auto* record : app::OperationCenter::shared().records()) {
        if (record->state() == app::OperationRecord::State::running) {
            return false;
        }
    }
    return true;
}

bool exists(const std::string& path)
{
    // lstat looks at the entry itself, so a symbolic link counts as existing even when its target
    // is gone.
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The fixture for tests in a window: it makes the two folders, opens a controller over them on
// demand and waits for running operations before it lets the window go. Tests that start the whole
// program through launch() leave `controller` null, and the reset in the destructor then does
// nothing.
class PaneControllerTest : public ShellTest {
protected:
    PaneControllerTest()
    {
        // The folders must be there before a window opens on them, or the panes would show a
        // problem instead of a listing.
        for (auto folder : {"left", "right"}) {
            ::mkdir((dir / folder).c_str(), 0755);
        }
    }
    ~PaneControllerTest() override
    {
        // Operations belong to the shared centre and not to the window, so they could go on after
        // a test has ended. Waiting here, before the controller is dropped, keeps one test's
        // copies from running into the next.
        EXPECT_TRUE(runEventsUntil(operationsDone));
        controller.reset();
    }

    // A window whose left pane shows `left` and right pane `right`, both shown.
    void openWindow(bool secondPane = true)
    {
        // Both panes get their folder even when the second one starts hidden, so a later
        // toggleSecondPane() has a location to list.
        app::TabSnapshot tab;
        app::PaneSnapshot first;
        first.location = local(dir / "left");
        app::PaneSnapshot second;
        second.location = local(dir / "right");
        tab.panes = {first, second};
        tab.secondPaneVisible = secondPane;
        controller = std::make_unique<app::MainWindowController>(tab, std::nullopt);
        controller->window()->show();
        // A fatal assertion in a helper returns from the helper alone. A test that must not go on
        // after a failed opening has to wrap the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(runEventsUntil([&] { return !pane(0).model().isLoading() && !pane(1).model().isLoading(); }));
    }
    // A window whose left pane lists `count` empty files.
    void openLargeFolder(std::size_t count)
    {
        // The names run from file-0 to file-(count - 1), without padding; tests that check the
        // first and the last file rely on this.
        for (std::size_t i = 0; i < count; ++i) {
            const int fd =
                ::open((dir / ("left/file-" + std::to_string(i))).c_str(), O_CREAT | O_WRONLY, 0644);
            // Checked for each file, so a full disk or a lack of descriptors is reported here and
            // not as a listing that stays short until the wait runs out.
            ASSERT_GE(fd, 0);
            ::close(fd);
        }
        openWindow();
        // openWindow() waits for the end of loading; this waits for the number of items itself,
        // which the tests then use as an exact count.
        ASSERT_TRUE(runEventsUntil([&] { return pane(0).model().items().size() == count; }, 60000));
    }
    // Index 0 is the left pane and 1 the right. The cast is unchecked, and the reference is good
    // only while `controller` lives: a test that resets the controller has to ask for its panes
    // again.
    PaneViewController& pane(int index) { return static_cast<PaneViewController&>(*controller->panes()[index]); }
    // Selects items by name in the pane's current folder, after waiting until the listing holds
    // them all. An item made a moment ago, such as a fresh duplicate, can therefore be named
    // straight away.
    void select(int index, std::initializer_list<std::string> names)
    {
        auto& model = pane(index).model();
        app::LocationSet wanted;
        for (const auto& name : names) {
            wanted.insert(local(model.location().path() + "/" + name));
        }
        // The items are read anew on each pass, since a reload may replace the listing while the
        // events run. An empty list of names passes at once and clears the selection.
        ASSERT_TRUE(runEventsUntil([&] {
            return std::all_of(wanted.begin(), wanted.end(), [&](const FileLocation& location) {
                const auto& items = model.items();
                return std::any_of(items.begin(), items.end(),
                                   [&](const FileItem& item) { return item.location == location; });
            });
        }));
        model.setSelection(wanted);
    }
    // Asks the pane to validate one command into a new state, so nothing set for an earlier
    // command can show up in the answer.
    app::CommandState stateOf(int index, Command command)
    {
        app::CommandState state;
        pane(index).validate(command, {}, state);
        return state;
    }

    // Null until openWindow() runs, and again after a reset.
    std::unique_ptr<app::MainWindowController> controller;
};

// For each command a small tree is built, copied aside with cp as the reference, sent to the other
// pane and then compared with that reference.
TEST_F(PaneControllerTest, CopyAndMoveToTheOtherPaneCarryTheWholeTree)
{
    struct Case {
        Command command;
        bool sourceStays;
    };
    for (auto [command, sourceStays] : {Case{Command::copyToOtherPane, true}, Case{Command::moveToOtherPane, false}}) {
        SCOPED_TRACE(std::string(app::commandName(command)));
        // Both rounds use the same names, so what the first left behind has to go before the
        // second. With -f, rm also succeeds in the first round, when none of these paths exist.
        run(QStringLiteral("rm"), {QStringLiteral("-rf"), QString::fromStdString(dir / "left/tree"),
                                    QString::fromStdString(dir / "right/tree"), QString::fromStdString(dir / "ref")});
        ::mkdir((dir / "left/tree").c_str(), 0755);
        ::mkdir((dir / "left/tree/sub").c_str(), 0755);
        writeFile(dir / "left/tree/a.txt", "alpha");
        writeFile(dir / "left/tree/sub/b.bin", std::string(300000, 'b'));
        ::symlink("a.txt", (dir / "left/tree/link").c_str());
        // The reference is taken before the command runs, as a move leaves no source to compare
        // with. With -a the symbolic link is copied as a link.
        ASSERT_EQ(run(QStringLiteral("cp"), {QStringLiteral("-a"), QString::fromStdString(dir / "left/tree"),
                                              QString::fromStdString(dir / "ref")}),
                  0);
        openWindow();
        select(0, {"tree"});
        ASSERT_TRUE(stateOf(0, command).enabled);
        pane(0).perform(command, {});
        // Both conditions are needed: operationsDone() is already true before the operation is
        // listed, and the file may exist while it is still being written.
        ASSERT_TRUE(runEventsUntil([&] { return exists(dir / "right/tree/sub/b.bin") && operationsDone(); }));
        QString diff;
        // diff -r exits with 0 when names and contents agree, 1 when they differ and 2 on trouble.
        // It reads through the link to a.txt in both trees, and it does not compare modes.
        EXPECT_EQ(run(QStringLiteral("diff"), {QStringLiteral("-r"), QString::fromStdString(dir / "ref"),
                                                QString::fromStdString(dir / "right/tree")},
                      &diff),
                  0)
            << diff.toStdString();
        // The one point where the two commands differ: after a copy the source is still there,
        // after a move it is gone.
        EXPECT_EQ(exists(dir / "left/tree"), sourceStays);
        // The next round deletes and rebuilds the folders' contents, so it starts with a window of
        // its own.
        controller.reset();
    }
}

// Conflict questions held unanswered until the test answers them.
struct HeldQuestions : app::OperationQuestions {
    // Keeps the answer function instead of calling it, which leaves the operation waiting in its
    // planning phase. A second question would replace the first one's answer, so this serves one
    // question at a time.
    Withdraw resolveConflicts(const std::vector<core::ConflictInfo>& conflicts, QObject*,
                              std::function<void(std::optional<Resolutions>)> answer) override
    {
        asked = conflicts.size();
        held = std::move(answer);
        return {};
    }
    Withdraw confirmManifest(const core::DataLossManifest&, QObject*, std::function<void(bool)> answer) override
    {
        // Declined at once; the test that uses this type holds nothing but conflicts.
        answer(false);
        return {};
    }
    void ask(const app::Alert&, QObject*, std::function<void(int)> answer) override { answer(app::Alert::firstButton); }

    // The number of conflicts in the latest question, not the number of questions.
    std::size_t asked = 0;
    // Empty until a question arrives, so comparing it with nullptr tells whether planning has
    // reached the conflict.
    std::function<void(std::optional<Resolutions>)> held;
};

// Checks the record at two moments: just as the command returns, before the event loop has run,
// and again when planning is stopped at a held conflict. What the background task finds may show
// at the second moment but not at the first.
TEST_F(PaneControllerTest, CopyingAWholeFolderListsItsRecordBeforeItsItemsAreWalked)
{
    constexpr std::size_t count = 40;
    for (std::size_t i = 0; i < count; ++i) {
        writeFile(dir / ("left/f-" + std::to_string(i)), "x");
    }
    // One of the 40 names is taken on the other side, so planning must ask about exactly one
    // conflict.
    writeFile(dir / "right/f-0", "already there");
    openWindow();
    auto& model = pane(0).model();
    ASSERT_TRUE(runEventsUntil([&] { return model.items().size() == count; }));
    pane(0).perform(Command::selectAll, {});
    ASSERT_EQ(model.selection().size(), count);
    EXPECT_EQ(model.selectedItems(), model.itemsListing()) << "select all takes the listing, without a walk";

    HeldQuestions questions;
    // The services are shared by the whole program while `questions` lives on this test's stack.
    // The earlier pointer is kept and put back at the end, so that no later operation asks a
    // destroyed object.
    auto* installed = std::exchange(app::operationServices().questions, &questions);
    auto& centre = app::OperationCenter::shared();
    // The centre may still list records of earlier tests, so the test checks for one more than
    // before and not for a total.
    const auto listed = centre.records().size();
    pane(0).perform(Command::copyToOtherPane, {});
    // Listed as the command returns, preparing; the items are walked (reduced to the outermost ones,
    // logged, kept for a retry) on the record's task, not before: what the task found reaches the
    // record only through the event loop.
    ASSERT_EQ(centre.records().size(), listed + 1);
    // New records go to the front of the list.
    auto* record = centre.records().front();
    EXPECT_EQ(record->title(), QStringLiteral("Copying 40 items from \u201cleft\u201d to \u201cright\u201d"));
    EXPECT_EQ(record->state(), app::OperationRecord::State::running);
    EXPECT_EQ(record->progress().phase, TransferPhase::planning);
    // No retry origin yet: the items have not been gathered, and the event loop that would deliver
    // them has not run since the command.
    EXPECT_FALSE(record->retryOrigin());

    // Planning stops at the conflict the test holds: the record stays listed, preparing.
    ASSERT_TRUE(runEventsUntil([&] { return questions.held != nullptr; }));
    EXPECT_EQ(questions.asked, 1u);
    ASSERT_TRUE(record->retryOrigin());
    // All 40 sources are kept for a retry, the conflicting one among them.
    EXPECT_EQ(record->retryOrigin()->sources.size(), count);
    const auto started = log.withAction("copy");
    ASSERT_FALSE(started.empty());
    EXPECT_EQ(started.front().outcome, "started");
    // Log parameters are text, hence "40" and not a number.
    EXPECT_EQ(started.front().params->at("count"), "40");
    EXPECT_EQ(record->progress().phase, TransferPhase::planning);
    // An answer without resolutions cancels the operation, which the state below confirms.
    questions.held(std::nullopt);
    ASSERT_TRUE(runEventsUntil(operationsDone));
    EXPECT_EQ(record->state(), app::OperationRecord::State::cancelled);
    app::operationServices().questions = installed;
}

// The longest stretch the UI thread ran without coming back to its event loop, by the thread's own
// processor time: a timer ticks every 5 ms, and whatever ran between two ticks held the window. The
// processor time leaves out what a loaded machine makes the thread wait.
class LoopProbe {
public:
    // The probe has to be made, restarted and ticked on the UI thread: the timer fires on the
    // thread that made it, and the clock counts the processor time of whichever thread reads it.
    LoopProbe()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        // Capturing `this` needs no disconnect, because the timer is a member and its connection
        // goes with it.
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        timer_.start(5);
    }
    // Starts a step: what runs from here on counts.
    void restart()
    {
        // Both values are reset together. With the old `last_`, the first tick would charge the
        // step with whatever ran before it.
        longest_ = 0;
        last_ = now();
    }
    // Nanoseconds to milliseconds: 50,000,000 becomes 50.0. The value changes only in tick(), so
    // the event loop must run once more after a step before its last stretch is counted.
    double longestMs() const { return longest_ / 1e6; }

private:
    static std::int64_t now()
    {
        timespec at{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &at);
        // Seconds are widened to 64 bits before the multiplication. 2 s and 5 ns give
        // 2,000,000,005, which would not fit in 32 signed bits for any longer time.
        return std::int64_t{at.tv_sec} * 1000000000 + at.tv_nsec;
    }
    // Takes the gap since the previous tick as one stretch. With ticks at 10, 14 and 75 ms of
    // processor time the gaps are 4 and 61 ms, so the longest is 61. Idle waiting adds next to
    // nothing, as the thread uses no processor time while it sleeps.
    void tick()
    {
        const auto at = now();
        longest_ = std::max(longest_, at - last_);
        last_ = at;
    }

    QTimer timer_;
    // Set when the probe is made, so the first tick measures from there even without a restart().
    std::int64_t last_ = now();
    std::int64_t longest_ = 0;
};

// Questions answered Cancel, kept for the test to read.
struct CancelledQuestions : app::OperationQuestions {
    // No resolutions, which an operation takes as a cancel.
    Withdraw resolveConflicts(const std::vector<core::ConflictInfo>&, QObject*,
                              std::function<void(std::optional<Resolutions>)> answer) override
    {
        answer(std::nullopt);
        return {};
    }
    Withdraw confirmManifest(const core::DataLossManifest&, QObject*, std::function<void(bool)> answer) override
    {
        answer(false);
        return {};
    }
    // Records the alert before answering it, so a test can read the question after the command has
    // been dropped.
    void ask(const app::Alert& alert, QObject*, std::function<void(int)> answer) override
    {
        alerts.push_back(alert);
        // The button after the first one, which is Cancel in the removal questions that use this
        // type.
        answer(app::Alert::firstButton + 1);
    }

    std::vector<app::Alert> alerts;
};

// Every row of a folder of 100,000 selected: switching to thumbnails and back, and Shift+Delete until
// its question, each hold the UI thread under 50 ms. The views take the selection as ranges of rows, and
// the question is counted without a walk of the items.
TEST_F(PaneControllerTest, EveryRowOfALargeFolderSelectedNeitherTheViewSwitchNorTheDeletionQuestionHoldsTheWindow)
{
    constexpr std::size_t count = 100000;
    // The helper's own assertions return from the helper only; without this wrapper the test would
    // go on to measure a folder that is not complete.
    ASSERT_NO_FATAL_FAILURE(openLargeFolder(count));
    auto& model = pane(0).model();
    // The grid's first showing lays out its tiles once, whatever is selected; that is not measured.
    pane(0).perform(Command::showAsThumbnails, {});
    // Back to the list before the measuring starts, so that the first measured step is a real
    // switch of view.
    pane(0).perform(Command::showAsList, {});
    QTest::qWait(200);
    pane(0).perform(Command::selectAll, {});
    ASSERT_TRUE(runEventsUntil([&] { return model.selection().size() == count; }));
    QTest::qWait(200);

    CancelledQuestions questions;
    auto* installed = std::exchange(app::operationServices().questions, &questions);
    // The lambdas below capture this by reference. Changing it later changes what rowsSelected()
    // expects and what the trace prints.
    std::size_t selected = count;
    // Adds up the heights of the selected ranges and so never visits single rows: one range over
    // rows 0 to 99,999 counts as 100,000. It runs inside the measured stretch, so it has to be
    // cheap itself.
    auto rowsSelected = [&](QAbstractItemView& view) {
        std::size_t rows = 0;
        for (const auto& range : view.selectionModel()->selection()) {
            rows += static_cast<std::size_t>(range.height());
        }
        return rows == selected;
    };
    // One measured step: its name for the trace, the command, and the condition that shows the
    // view or the question has caught up.
    struct Step {
        const char* name;
        Command command;
        std::function<bool()> done;
    };
    // The view is looked up when the condition runs, after the command, and not when the step is
    // defined.
    const Step thumbnails{"as thumbnails", Command::showAsThumbnails,
                          [&] { return rowsSelected(*pane(0).thumbnails()->collection()); }};
    const Step list{"as a list", Command::showAsList, [&] { return rowsSelected(*pane(0).list()->table()); }};
    const Step deletion{"delete permanently", Command::deletePermanently, [&] { return !questions.alerts.empty(); }};
    LoopProbe probe;
    // Restarts the probe, performs the command, waits for its condition and then compares the
    // longest stretch with 50 ms.
    auto measure = [&](const Step& step) {
        SCOPED_TRACE(std::to_string(selected) + " selected, " + step.name);
        probe.restart();
        pane(0).perform(step.command, {});
        ASSERT_TRUE(runEventsUntil(step.done));
        // Work that was put off until after the condition became true still counts, and the timer
        // gets the ticks it needs to record the last stretch.
        QTest::qWait(300);
        EXPECT_LT(probe.longestMs(), 50.0);
    };
    // The order matters: the pane shows its list, so thumbnails come first and the list second,
    // and each of them is a change. The deletion question comes last.
    for (const auto* step : {&thumbnails, &list, &deletion}) {
        measure(*step);
    }
    // All but the first, as a Ctrl+click leaves them: the rows are found without a look-up of each.
    app::LocationSet allButOne;
    // Starting at 1 leaves out the first row, which gives 99,999 locations.
    for (std::size_t i = 1; i < count; ++i) {
        allButOne.insert(model.items()[i].location);
    }
    // Has to change before the next measurement, or rowsSelected() would wait for a row that is no
    // longer selected.
    selected = count - 1;
    model.setSelection(std::move(allButOne));
    QTest::qWait(200);
    // The deletion is not repeated here, so the one question counted below is the one asked over
    // all 100,000 items.
    for (const auto* step : {&thumbnails, &list}) {
        measure(*step);
    }
    // The question counts every item; its Cancel leaves them all.
    ASSERT_EQ(questions.alerts.size(), 1u);
    // Dropping everything but digits turns a count written as 100,000 into 100000, so the check
    // depends neither on the separator nor on the wording.
    EXPECT_EQ(questions.alerts[0].message.remove(QRegularExpression(QStringLiteral("[^0-9]"))),
              QString::number(count));
    EXPECT_TRUE(operationsDone());
    EXPECT_TRUE(exists(dir / "left/file-0"));
    EXPECT_TRUE(exists(dir / ("left/file-" + std::to_string(count - 1))));
    app::operationServices().questions = installed;
}

// The program's window with its menu bar, both panes on folders of 100,000 files: Ctrl+A in one, the
// click on a row that drops that selection, and the first switch to thumbnails after it each hold the
// UI thread under 50 ms, the menus' validation over the selection, the status bar and the grid's first
// layout included.
TEST_F(PaneControllerTest, SelectingEveryRowOfALargePaneAndDroppingItHoldNeitherTheWindowNorItsMenus)
{
    constexpr std::size_t count = 100000;
    // Both panes are filled, so the pane that is not being used is as large as the one that is.
    for (auto folder : {"left", "right"}) {
        for (std::size_t i = 0; i < count; ++i) {
            const int fd =
                ::open((dir / (std::string(folder) + "/file-" + std::to_string(i) + ".txt")).c_str(),
                       O_CREAT | O_WRONLY, 0644);
            ASSERT_GE(fd, 0);
            ::close(fd);
        }
    }
    // The program's window takes its panes from the stored state, so the folders have to be set
    // there before launch().
    app::AppStateStore::shared().update([&](app::AppState& state) {
        state.panes[0].location = local(dir / "left");
        state.panes[1].location = local(dir / "right");
        state.secondPaneVisible = true;
        state.windowFrame = "0 0 1180 800 0 0 1600 1000";
    });
    launch();
    auto& window = primary();
    auto& left = static_cast<PaneViewController&>(*window.panes()[0]);
    auto& right = static_cast<PaneViewController&>(*window.panes()[1]);
    // Both listings must be complete before measuring, or the rest of their loading would be
    // charged to the first step.
    ASSERT_TRUE(runEventsUntil(
        [&] { return left.model().items().size() == count && right.model().items().size() == count; },
        60000));
    // Qt delivers shortcuts only to the active window. Without this, Ctrl+A and Ctrl+2 sent as key
    // clicks could go nowhere.
    QApplication::setActiveWindow(window.window());
    auto* list = left.list()->table();
    list->setFocus();
    auto& menu = *app->menu();
    // The title is set by validation, so that runs first. This is called between measurements, and
    // the restart in the next one leaves its cost out.
    auto renameTitle = [&] {
        menu.validateAll();
        return menu.action(Command::renameSelection)->text();
    };
    auto& model = left.model();

    LoopProbe probe;
    // Like the measuring in the previous test, but for plain input events: it lets earlier work
    // settle for 200 ms, starts counting, acts, and waits until the result shows.
    auto measure = [&](const char* name, const std::function<void()>& act,
                       const std::function<bool()>& done) {
        SCOPED_TRACE(name);
        QTest::qWait(200);
        probe.restart();
        act();
        ASSERT_TRUE(runEventsUntil(done, 60000));
        QTest::qWait(300);
        EXPECT_LT(probe.longestMs(), 50.0);
    };
    measure(
        "Ctrl+A", [&] { QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier); },
        [&] {
            // Waits for the status bar as well as the selection, so that the cost of its summary
            // falls within the measured time.
            return model.selection().size() == count &&
                   window.statusModel().summary().contains(QStringLiteral("100,000 selected"));
        });
    EXPECT_EQ(renameTitle(), QStringLiteral("Rename 100,000 Items…"));
    // visualRect() gives viewport coordinates, so the click below goes to the viewport and not to
    // the table around it. Row 3 is within the first rows shown.
    const QRect row = list->visualRect(list->model()->index(3, 0));
    measure(
        "a click on a row", [&] { QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center()); },
        [&] { return model.selection().size() == 1; });
    EXPECT_EQ(renameTitle(), QStringLiteral("Rename"));
    measure(
        "the first Ctrl+2", [&] { QTest::keyClick(list, Qt::Key_2, Qt::ControlModifier); },
        [&] {
            // The mode alone could change before the grid appears; asking for a visible grid takes
            // its first layout into the measurement.
            return model.viewMode() == app::ViewMode::thumbnails &&
                   left.thumbnails()->collection()->isVisible();
        });
}

// The context menu of 100,000 selected items, opened on one of them in the program's window, in the list
// and in the grid: it says what its commands do for all of them (an archive among them is extracted,
// none has tags to remove) and is made from the selection's marks and counts, without the copy of
// every selected entry that held the window.
TEST_F(PaneControllerTest, TheContextMenuOfAHundredThousandSelectedItemsCopiesNoneOfThem)
{
    constexpr std::size_t count = 100000;
    // The condition i + 1 < count makes 99,999 files; the archive written after the loop brings
    // the folder to exactly 100,000.
    for (std::size_t i = 0; i + 1 < count; ++i) {
        const int fd =
            ::open((dir / ("left/file-" + std::to_string(i) + ".txt")).c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    // The archive has no content, so Extract can be offered for it on the strength of its name
    // alone.
    writeFile(dir / "left/pack.zip", "");
    app::AppStateStore::shared().update([&](app::AppState& state) {
        state.panes[0].location = local(dir / "left");
        state.panes[1].location = local(dir / "right");
        state.secondPaneVisible = true;
    });
    launch();
    auto& left = static_cast<PaneViewController&>(*primary().panes()[0]);
    auto& model = left.model();
    ASSERT_TRUE(runEventsUntil([&] { return model.items().size() == count; }, 60000));
    QApplication::setActiveWindow(primary().window());
    left.perform(Command::selectAll, {});
    ASSERT_TRUE(runEventsUntil([&] { return model.selection().size() == count; }));

    // A view to test: its name for the trace, the command that shows it, and a function that
    // fetches it after that command has run.
    struct Case {
        const char* view;
        Command shown;
        std::function<QAbstractItemView*()> items;
    };
    const Case cases[] = {
        {"the list", Command::showAsList,
         [&] { return static_cast<QAbstractItemView*>(left.list()->table()); }},
        {"the grid", Command::showAsThumbnails,
         [&] { return static_cast<QAbstractItemView*>(left.thumbnails()->collection()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.view);
        left.perform(c.shown, {});
        QAbstractItemView* view = c.items();
        ASSERT_TRUE(runEventsUntil([&] { return view->isVisible(); }));
        view->setFocus();
        // Row 3 is part of the selection, so the menu opens for all the selected items and not for
        // a newly chosen one.
        const QPoint at = view->visualRect(view->model()->index(3, 0)).center();
        // A running count, so it is read just before the menu opens and compared afterwards; its
        // absolute value says nothing.
        const auto copied = app::ItemView::entriesCopied();
        // The event carries the position twice, in the viewport's coordinates and on the screen,
        // as a real right click would. It goes to the viewport, where an item view gets its mouse
        // events.
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(view->viewport(), &event);
        QMenu* menu = nullptr;
        // The menu is found as the active popup, whether it opens during the event or a moment
        // later.
        ASSERT_TRUE(runEventsUntil([&] {
            menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return menu != nullptr && menu->isVisible();
        }));
        EXPECT_EQ(app::ItemView::entriesCopied(), copied) << "the menu copied selected entries";
        // Separators and hidden actions are left out, so a title missing from this map means that
        // the user does not see it.
        std::map<QString, bool> enabled;
        for (const QAction* action : menu->actions()) {
            if (!action->isSeparator() && action->isVisible()) {
                enabled[action->text()] = action->isEnabled();
            }
        }
        for (const char* title : {"Open", "Open With", "Rename 100,000 Items…", "Compress 100,000 Items",
                                  "Extract", "Copy to Other Pane", "Move to Trash"}) {
            // A title has to be there and be enabled; finding it greyed out is a failure too.
            const auto found = enabled.find(QString::fromUtf8(title));
            EXPECT_TRUE(found != enabled.end() && found->second) << title;
        }
        // These must be absent, not merely disabled: the selection is more than one item, and none
        // of the files has tags or an origin.
        for (const char* title : {"Open in New Tab", "Remove Tags", "Show Origin…"}) {
            EXPECT_FALSE(enabled.contains(QString::fromUtf8(title))) << title;
        }
        QTest::keyClick(menu, Qt::Key_Escape);
        // The menu must be gone before the next view is tried, or the search for an active popup
        // would find the old one.
        ASSERT_TRUE(runEventsUntil([] { return QApplication::activePopupWidget() == nullptr; }));
        EXPECT_EQ(model.selection().size(), count) << "the menu keeps the selection";
    }
}

// A copy of every row of a folder of 100,000 cancelled while it copies: its ending (the record
// cancelled, what was copied kept for Undo, the folders told) holds the UI thread under 50 ms.
TEST_F(PaneControllerTest, CancellingACopyOfALargeFolderDoesNotHoldTheWindow)
{
    constexpr std::size_t count = 100000;
    ASSERT_NO_FATAL_FAILURE(openLargeFolder(count));
    auto& model = pane(0).model();
    pane(0).perform(Command::selectAll, {});
    ASSERT_TRUE(runEventsUntil([&] { return model.selection().size() == count; }));
    auto& centre = app::OperationCenter::shared();
    // As the centre is shared, the new record is recognised by the list having grown by one.
    const auto listed = centre.records().size();
    pane(0).perform(Command::copyToOtherPane, {});
    ASSERT_EQ(centre.records().size(), listed + 1);
    auto* record = centre.records().front();
    // With 2,000 of 100,000 items done there is something to keep for Undo and still plenty left
    // to cancel.
    ASSERT_TRUE(runEventsUntil([&] { return record->progress().itemsDone >= 2000; }, 120000))
        << "the copy did not get under way";

    LoopProbe probe;
    // Lets the new timer tick before the restart, so that the measurement starts with the event
    // loop in its normal run.
    QTest::qWait(50);
    probe.restart();
    record->cancel();
    ASSERT_TRUE(
        runEventsUntil([&] { return record->state() != app::OperationRecord::State::running; }, 60000));
    // The state may change before the rest of the ending has run; these 300 ms bring that
    // remainder into the measurement.
    QTest::qWait(300);
    // The wait ended on any state but running, so a copy that had completed or failed would be
    // caught here.
    EXPECT_EQ(record->state(), app::OperationRecord::State::cancelled);
    EXPECT_GT(record->keptItems(), 0) << "what was copied stays, for Undo";
    EXPECT_LT(probe.longestMs(), 50.0);
}

// A pane's removal questions name what is removed: an unfolded folder with an item of it selected is
// the one folder, found off the UI thread; files of the folder alone are counted at once.
TEST_F(PaneControllerTest, TheRemovalQuestionsOfAPaneNameTheOutermostSelectedItems)
{
    ::mkdir((dir / "left/folder").c_str(), 0755);
    writeFile(dir / "left/folder/inner.txt", "i");
    writeFile(dir / "left/a.txt", "a");
    writeFile(dir / "left/b.txt", "b");
    // Moving to the Trash asks a question only with this setting on. The store is shared, so it is
    // switched off again at the end.
    SettingsStore::standard().set(SettingsKey::confirmTrash, true);
    openWindow();
    auto& model = pane(0).model();
    model.expand(local(dir / "left/folder"));
    // Four rows: the folder, its unfolded inner.txt, a.txt and b.txt.
    ASSERT_TRUE(runEventsUntil([&] { return model.visibleItems().size() == 4; }));
    CancelledQuestions questions;
    auto* installed = std::exchange(app::operationServices().questions, &questions);
    // A command, the selection it is given and the exact question it must ask.
    struct Case {
        Command command;
        app::LocationSet selected;
        QString question;
    };
    // In the first case two locations are selected, but inner.txt lies in the selected folder and
    // goes with it, so one item remains and is named. In the second neither file contains the
    // other, so both are counted.
    const std::vector<Case> cases{
        {Command::deletePermanently, {local(dir / "left/folder"), local(dir / "left/folder/inner.txt")},
         QString::fromUtf8("Delete \u201cfolder\u201d permanently?")},
        {Command::moveToTrash, {local(dir / "left/a.txt"), local(dir / "left/b.txt")},
         QStringLiteral("Move 2 items to the Trash?")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.question.toStdString());
        // Emptied before the command, so that the wait below cannot be satisfied by the previous
        // case's question.
        questions.alerts.clear();
        model.setSelection(c.selected);
        pane(0).perform(c.command, {});
        ASSERT_TRUE(runEventsUntil([&] { return !questions.alerts.empty(); }));
        EXPECT_EQ(questions.alerts.front().message, c.question);
    }
    EXPECT_TRUE(exists(dir / "left/folder/inner.txt") && exists(dir / "left/a.txt")) << "Cancel keeps them";
    SettingsStore::standard().set(SettingsKey::confirmTrash, false);
    app::operationServices().questions = installed;
}

// A filter typed over a large folder, with its first row chosen before: each view then shows the first
// match at its top, not the rows where the chosen row's going left it.
TEST_F(PaneControllerTest, AFilterTypedOverALargeFolderShowsItsFirstMatch)
{
    constexpr int count = 10000;
    for (int i = 0; i < count; ++i) {
        char name[32];
        // Six padded digits make the order by name the order by number, and give the prefix typed
        // below a known set of matches.
        std::snprintf(name, sizeof name, "left/file-%06d", i);
        const int fd = ::open((dir / name).c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    openWindow();
    auto& model = pane(0).model();
    ASSERT_TRUE(runEventsUntil([&] { return model.items().size() == count; }));
    for (auto mode : {Command::showAsList, Command::showAsThumbnails}) {
        SCOPED_TRACE(mode == Command::showAsList ? "list" : "thumbnails");
        pane(0).perform(mode, {});
        // The second round starts with the filter typed in the first still set, so it is cleared
        // and the full listing awaited.
        model.setFilterText({});
        ASSERT_TRUE(runEventsUntil([&] { return model.items().size() == count; }));
        // The chosen row is file-000000. It matches as far as "file-00" and drops out at
        // "file-009", which is when a view could be left scrolled to the wrong place.
        model.setSelection({model.items().front().location});
        QTest::qWait(100);
        // As typed: each letter's matches are in before the next.
        const QString typed = QStringLiteral("file-0099");
        for (qsizetype length = 1; length <= typed.size(); ++length) {
            model.setFilterText(typed.left(length));
            // The first match stays file-000000 for the first seven letters, becomes file-009000
            // at "file-009" and file-009900 at "file-0099".
            ASSERT_TRUE(runEventsUntil([&] {
                return !model.items().empty() && model.items().front().name.starts_with(typed.left(length).toStdString());
            }));
            QTest::qWait(20);
        }
        // The prefix fixes four of the six digits, so the matches are file-009900 to file-009999:
        // 100 files.
        ASSERT_EQ(model.items().size(), 100u);
        QTest::qWait(100);
        // Whichever view the pane shows now, the list or the grid, so one check serves both modes.
        auto* shown = qobject_cast<QAbstractItemView*>(pane(0).firstResponderView());
        ASSERT_NE(shown, nullptr);
        // A point just inside the top left corner of the viewport. The list has several columns,
        // so the name is read from column 0 of the row found there.
        const QModelIndex top = shown->indexAt(QPoint(8, 8));
        EXPECT_EQ(top.siblingAtColumn(0).data(Qt::DisplayRole).toString(), QStringLiteral("file-009900"));
    }
}

TEST_F(PaneControllerTest, WithTheSecondPaneHiddenNothingGoesToTheOtherPane)
{
    writeFile(dir / "left/a.txt", "a");
    openWindow(false);
    select(0, {"a.txt"});
    EXPECT_FALSE(stateOf(0, Command::copyToOtherPane).enabled);
    // Performed although it is disabled: the command has to refuse by itself and not rely on the
    // menu being greyed out.
    pane(0).perform(Command::copyToOtherPane, {});
    QCoreApplication::processEvents();
    EXPECT_TRUE(app::OperationCenter::shared().records().empty() || operationsDone());
    EXPECT_FALSE(exists(dir / "right/a.txt"));
}

// The second pane while it is hidden neither watches nor lists its folder, however that folder
// changes; shown again, it lists it once.
TEST_F(PaneControllerTest, AHiddenSecondPaneListsItsFolderOnlyOnceItIsShown)
{
    openWindow(false);
    auto& hidden = pane(1).model();
    // Counts the listings of the right folder in the log. Only "started" events are counted, so
    // one listing is not counted again when it ends.
    auto listings = [&] {
        std::size_t count = 0;
        for (const auto& event : log.withAction("loadDirectory")) {
            count += event.outcome == "started" && event.params->at("path") == dir / "right";
        }
        return count;
    };
    // Keeps changing the folder for the given time, cycling through ten names, and lets events run
    // between the writes. A watcher left on would have every chance to notice.
    auto writeFor = [&](int milliseconds, const std::string& prefix) {
        QDeadlineTimer until(milliseconds);
        for (int i = 0; !until.hasExpired(); ++i) {
            writeFile(dir / ("right/" + prefix + std::to_string(i % 10)), std::to_string(i));
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    };
    // The number of listings expected so far: it goes up by one with each showing and stays the
    // same while the pane is hidden.
    std::size_t shown = 0;
    // The second round shows that hiding the pane again stops the watching, and not just that a
    // pane hidden from the start does none.
    for (const auto* prefix : {"first-", "again-"}) {
        SCOPED_TRACE(prefix);
        writeFor(800, prefix);
        // Gives a delayed reload time to appear before the count is checked.
        QTest::qWait(300);
        EXPECT_EQ(listings(), shown) << "nothing while hidden";
        EXPECT_TRUE(hidden.watchedPaths().empty());
        controller->toggleSecondPane();
        ++shown;
        ASSERT_TRUE(runEventsUntil([&] { return listings() == shown && !hidden.isLoading(); }));
        // A second listing set off by the showing itself, or by the earlier changes, would turn up
        // within this time.
        QTest::qWait(500);
        EXPECT_EQ(listings(), shown) << "one listing once shown";
        EXPECT_EQ(hidden.watchedPaths(), std::vector<std::string>{dir / "right"});
        // The file was written while the pane was hidden, so finding it shows that the one listing
        // is a fresh one.
        EXPECT_TRUE(std::any_of(hidden.items().begin(), hidden.items().end(), [&](const FileItem& item) {
            return item.name == std::string(prefix) + "0";
        }));
        // Hidden again for the next round.
        controller->toggleSecondPane();
    }
}

TEST_F(PaneControllerTest, DuplicateNamesTheCopyWithTheNextFreeNumber)
{
    writeFile(dir / "left/Report.pdf", "pdf");
    openWindow();
    select(0, {"Report.pdf"});
    pane(0).perform(Command::duplicate, {});
    ASSERT_TRUE(runEventsUntil([&] { return exists(dir / "left/Report 2.pdf") && operationsDone(); }));
    EXPECT_EQ(readFile(dir / "left/Report 2.pdf"), "pdf");

    // Duplicating the copy must go on counting: "Report 2.pdf" gives "Report 3.pdf" and not
    // "Report 2 2.pdf". select() waits until the first copy is listed.
    select(0, {"Report 2.pdf"});
    pane(0).perform(Command::duplicate, {});
    ASSERT_TRUE(runEventsUntil([&] { return exists(dir / "left/Report 3.pdf") && operationsDone(); }));
}

TEST_F(PaneControllerTest, PasteCopiesAndMoveItemsHereMovesWhateverTheOtherProgramSaid)
{
    ::mkdir((dir / "elsewhere").c_str(), 0755);
    writeFile(dir / "elsewhere/kept.txt", "k");
    writeFile(dir / "elsewhere/moved.txt", "m");
    openWindow();
    // A "cut" from another file manager still pastes as a copy: the original stays.
    QMimeData cut;
    // The format is a verb on the first line and one file URI on each line after it. The verb here
    // is "cut", and the test expects it to have no effect.
    cut.setData(QString::fromLatin1(app::FileClipboard::gnomeCopiedFilesType),
                QByteArray("cut\nfile://") + QByteArray::fromStdString(dir / "elsewhere/kept.txt"));
    // The second argument decides what happens: true copies and false, as used further down,
    // moves.
    pane(1).commands().paste(&cut, true);
    ASSERT_TRUE(runEventsUntil([&] { return exists(dir / "right/kept.txt") && operationsDone(); }));
    EXPECT_TRUE(exists(dir / "elsewhere/kept.txt"));

    QMimeData ours;
    app::FilePasteboard::write({local(dir / "elsewhere/moved.txt")}, ours);
    pane(1).commands().paste(&ours, false);
    ASSERT_TRUE(runEventsUntil([&] { return exists(dir / "right/moved.txt") && operationsDone(); }));
    EXPECT_FALSE(exists(dir / "elsewhere/moved.txt"));
    // Both pastes are logged as drops in the order they were made, so the entries show which
    // operation was chosen and not just its effect on the disk.
    auto logged = log.withMessage("Drop");
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0].params->at("operation"), "copy");
    EXPECT_EQ(logged[1].params->at("operation"), "move");
    EXPECT_EQ(logged[1].params->at("destination"), dir / "right");
}

TEST_F(PaneControllerTest, CopyPathKeepsEveryByteAndGoToFolderPastesThemBack)
{
    // A path of about 4,000 bytes whose names are not UTF-8.
    std::string deep = dir.path();
    // Each step adds 186 bytes: the slash, "caf", one byte that is not valid UTF-8, a dash and 180
    // letters. The loop ends between 3,800 and 3,985 bytes, so with the 11 bytes of the file name
    // the path stays under the 4,096 that Linux allows, and each name under 255.
    while (deep.size() < 3800) {
        deep += "/caf\xe9-" + std::string(180, 'x');
        ASSERT_EQ(::mkdir(deep.c_str(), 0755), 0) << deep.size();
    }
    const std::string file = deep + "/r\xe9sum\xff.txt";
    writeFile(file, "r");
    openWindow();
    auto& model = pane(0).model();
    model.navigate(local(deep));
    ASSERT_TRUE(showing(model, local(deep)));
    select(0, {"r\xe9sum\xff.txt"});
    pane(0).perform(Command::copyPath, {});
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    // The format of our own holds the raw bytes, so it is compared with the path byte for byte.
    EXPECT_EQ(copied->data(QString::fromLatin1(app::FilePasteboard::pathsType)).toStdString(), file);
    // As text the invalid bytes become replacement characters, so this form alone could not lead
    // back to the file.
    EXPECT_EQ(copied->text(), QString::fromStdString(file)) << "the text as it reads";
    EXPECT_FALSE(copied->hasUrls()) << "a paste into a pane must not copy the item";
    EXPECT_EQ(app::FilePasteboard::locations(*copied), std::vector<FileLocation>{});

    // Go to Folder in the other pane, with the path pasted into its field.
    auto& other = pane(1).model();
    pane(1).perform(Command::goToFolder, {});
    QInputDialog* dialog = nullptr;
    // The dialog is looked for among the visible top-level widgets, as the command hands back no
    // pointer to it.
    ASSERT_TRUE(runEventsUntil([&] {
        for (auto* widget : QApplication::topLevelWidgets()) {
            if (auto* found = qobject_cast<QInputDialog*>(widget); found != nullptr && found->isVisible()) {
                dialog = found;
            }
        }
        return dialog != nullptr;
    }));
    auto* field = dialog->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    field->clear();
    // The paste goes through the field's own paste(), as the keyboard would do it. The folder
    // opened next can be found only if the original bytes survive this step.
    field->paste();
    dialog->accept();
    // The path names a file, so the pane goes to the folder that holds it and then selects the
    // file.
    ASSERT_TRUE(showing(other, local(deep)));
    EXPECT_TRUE(runEventsUntil([&] { return other.selection() == app::LocationSet{local(file)}; }));
}

TEST_F(PaneControllerTest, AMissingPastedItemIsLeftOutAndTheOthersArrive)
{
    ::mkdir((dir / "elsewhere").c_str(), 0755);
    writeFile(dir / "elsewhere/here.txt", "h");
    openWindow();
    QMimeData data;
    // gone.txt was never created. It comes first in the list, so the test also shows that a
    // failure does not stop the items after it.
    app::FilePasteboard::write({local(dir / "elsewhere/gone.txt"), local(dir / "elsewhere/here.txt")}, data);
    pane(1).commands().paste(&data, true);
    ASSERT_TRUE(runEventsUntil([&] { return exists(dir / "right/here.txt") && operationsDone(); }));
    EXPECT_FALSE(exists(dir / "right/gone.txt"));
    // The title depends on the number of failures and on the last argument: several are counted
    // and a single one is named; true says "copied" and false "moved". The errors themselves can
    // be null here.
    EXPECT_EQ(app::FileClipboard::reportTitle({{local(dir / "a"), nullptr}, {local(dir / "b"), nullptr},
                                                {local(dir / "c"), nullptr}},
                                               false),
              QStringLiteral("3 items could not be moved"));
    EXPECT_EQ(app::FileClipboard::reportTitle({{local(dir / "gone.txt"), nullptr}}, true),
              QStringLiteral("“gone.txt” could not be copied"));
}

TEST_F(PaneControllerTest, TheEmptyTextFollowsTheListingAndTheFilter)
{
    writeFile(dir / "right/only.txt", "x");
    openWindow();
    EXPECT_EQ(pane(0).emptyText(), QStringLiteral("Empty folder"));
    EXPECT_TRUE(pane(0).emptyTextShown());
    EXPECT_FALSE(pane(1).emptyTextShown());
    // The folder still holds a file, but none that matches, so the text must speak of the filter
    // and not of an empty folder.
    pane(1).model().setFilterText(QStringLiteral("zzz"));
    ASSERT_TRUE(runEventsUntil([&] { return pane(1).model().items().empty(); }));
    EXPECT_EQ(pane(1).emptyText(), QStringLiteral("No matching items"));
    EXPECT_TRUE(pane(1).emptyTextShown());
    EXPECT_FALSE(pane(1).remoteBadgeShown());
}

TEST_F(PaneControllerTest, AFolderThatCannotBeListedShowsItsExplainedProblem)
{
    openWindow();
    pane(0).model().navigate(local(dir / "left/missing"));
    ASSERT_TRUE(runEventsUntil([&] { return pane(0).problemShown(); }));
    EXPECT_FALSE(pane(0).emptyTextShown());
    // Of the texts shown, index 0 is the title and index 2 the explanation.
    auto texts = pane(0).problemView()->shownTexts();
    EXPECT_EQ(texts[0], QStringLiteral("Cannot open “missing”"));
    EXPECT_FALSE(texts[2].isEmpty()) << "the explanation";
    EXPECT_EQ(pane(0).problemView()->buttonTitles().front(), QStringLiteral("Retry"));

    ::mkdir((dir / "left/missing").c_str(), 0755);
    // The folder now exists, so Retry has to list the same location again and clear the problem
    // without any new navigation.
    pane(0).problemView()->retryButton()->click();
    // The problem may vanish as soon as the reload begins, so the end of loading is awaited as
    // well before the empty text is read.
    ASSERT_TRUE(runEventsUntil([&] { return !pane(0).problemShown() && !pane(0).model().isLoading(); }));
    EXPECT_EQ(pane(0).emptyText(), QStringLiteral("Empty folder"));
}

TEST_F(PaneControllerTest, TheFolderChangeNotificationSelectsAndReloadsOnlyWhereItApplies)
{
    openWindow();
    // Taken before the posts; a higher value at the end shows that the pane has reloaded.
    auto generation = pane(0).model().generation();
    writeFile(dir / "left/new.txt", "n");
    auto& centre = app::NotificationCenter::shared();
    // Another folder, and an object of another shape: nothing happens.
    centre.post(app::sorvelDirectoriesChanged, QVariant::fromValue(std::vector<FileLocation>{local(dir / "right")}));
    // The object is a string where a list of locations is expected; it has to be ignored and must
    // not break the handling of the next post.
    centre.post(app::sorvelDirectoriesChanged, QVariant(QStringLiteral("nonsense")));
    // A QVariant gives a value back only under its exact type, so this has to be a shared pointer
    // to a const set, as the receiver reads it.
    auto select = std::make_shared<const std::unordered_set<FileLocation>>(std::unordered_set{local(dir / "left/new.txt")});
    centre.post(app::sorvelDirectoriesChanged, QVariant::fromValue(std::vector<FileLocation>{local(dir / "left")}),
                {{app::directoriesChangedSelectKey, QVariant::fromValue(select)}});
    // The file can be selected only once it is listed, so this waits for the reload and the
    // selection together.
    ASSERT_TRUE(runEventsUntil([&] { return pane(0).model().selection() == app::LocationSet{local(dir / "left/new.txt")}; }));
    EXPECT_GT(pane(0).model().generation(), generation);
    EXPECT_EQ(pane(0).selectedNames(), QStringList{QStringLiteral("new.txt")});
}

TEST_F(PaneControllerTest, NewFolderIsSelectedAndOpenedForItsName)
{
    openWindow();
    std::optional<FileLocation> editing;
    // Connected before the command, so the signal cannot be missed. It also supplies the new
    // folder's location, which spares the test from assuming its name.
    QObject::connect(&pane(0).commands(), &app::PaneFileCommands::newFolderEditing,
                     [&](const FileLocation& folder) { editing = folder; });
    pane(0).perform(Command::newFolder, {});
    ASSERT_TRUE(runEventsUntil([&] { return editing.has_value(); }));
    EXPECT_TRUE(exists(editing->path()));
    EXPECT_EQ(pane(0).model().selection(), app::LocationSet{*editing});
    EXPECT_EQ(pane(0).list()->renamingLocation(), editing);
}

// What the pane's menu items say over selections of a real folder with one folder unfolded: files,
// folders, both, archives, a quarantined download, and items of two folders.
TEST_F(PaneControllerTest, TheMenuItemsOverASelectionSayWhatTheirCommandsWouldDo)
{
    for (auto name :
         {"a.txt", "b.txt", "x.zip", "y.tar.gz", "folder/inner.txt", "folder/inner.tgz", "other/c.txt"}) {
        const std::string path = dir / ("left/" + std::string(name));
        // Creates "folder" and "other" on the way, as their files are the only mention of them.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        writeFile(path, "n");
    }
    // The length counts the 22 characters of the value without the closing zero, and the same
    // holds for the 25 of the address below. A changed value needs a changed length.
    ASSERT_EQ(::setxattr((dir / "left/b.txt").c_str(), "user.com.apple.quarantine", "0081;65f1c2a0;Firefox;",
                         22, 0),
              0);
    ASSERT_EQ(
        ::setxattr((dir / "left/a.txt").c_str(), "user.xdg.origin.url", "https://example.invalid/a", 25, 0),
        0);
    openWindow();
    auto& model = pane(0).model();
    model.expand(local(dir / "left/folder"));
    // Six entries of the folder itself and the two inside the unfolded one.
    ASSERT_TRUE(runEventsUntil([&] { return model.visibleItems().size() == 8; }));

    // Enabled or not, in this order: rename, open in new tab, extract, compress, remove the quarantine,
    // show origin, copy to the other pane.
    const std::vector<Command> commands{
        Command::renameSelection,  Command::openInNewTab, Command::extractArchive, Command::compress,
        Command::removeQuarantine, Command::showOrigin,   Command::copyToOtherPane};
    // The names to select, the expected marks and the rename title. Character i of `enabled`
    // belongs to commands[i]: x for enabled, a dash for disabled.
    struct Case {
        std::vector<std::string> selected;
        std::string enabled;
        QString rename;
    };
    const QString one = QStringLiteral("Rename");
    // For example, a.txt gives "x--x-xx": rename, compress, show origin and copy. Adding
    // folder/inner.txt gives "---x--x", as items of two folders cannot be renamed together, yet
    // the title still says 2 items. One folder opens in a new tab, but two do not.
    const std::vector<Case> cases{
        {{}, "-------", one},
        {{"a.txt"}, "x--x-xx", one},
        {{"b.txt"}, "x--xxxx", one},
        {{"a.txt", "b.txt"}, "x--xx-x", QStringLiteral("Rename 2 Items…")},
        {{"folder"}, "xx-x--x", one},
        {{"folder", "other"}, "x--x--x", QStringLiteral("Rename 2 Items…")},
        {{"a.txt", "folder", "other"}, "x--x--x", QStringLiteral("Rename 3 Items…")},
        {{"x.zip"}, "x-xx--x", one},
        {{"a.txt", "y.tar.gz"}, "x-xx--x", QStringLiteral("Rename 2 Items…")},
        {{"folder/inner.txt", "folder/inner.tgz"}, "x-xx--x", QStringLiteral("Rename 2 Items…")},
        {{"a.txt", "folder/inner.txt"}, "---x--x", QStringLiteral("Rename 2 Items…")},
        {{"folder", "folder/inner.txt"}, "---x--x", QStringLiteral("Rename 2 Items…")},
    };
    // Compares the seven commands with their marks one by one, then the title of the rename
    // command, which is checked even where that command is disabled.
    auto check = [&](const std::string& name, const std::string& enabled, const QString& rename) {
        SCOPED_TRACE(name);
        for (std::size_t i = 0; i < commands.size(); ++i) {
            EXPECT_EQ(stateOf(0, commands[i]).enabled, enabled[i] == 'x') << app::commandName(commands[i]);
        }
        EXPECT_EQ(stateOf(0, Command::renameSelection).title, rename);
    };
    for (const auto& c : cases) {
        app::LocationSet wanted;
        std::string name;
        for (const auto& selected : c.selected) {
            wanted.insert(local(dir / ("left/" + selected)));
            name += selected + " ";
        }
        model.setSelection(wanted);
        check(name, c.enabled, c.rename);
    }
    // Every row, the unfolded folder's too, as a range of rows takes them; then Select All, which takes
    // the pane's own rows.
    app::LocationSet rows;
    // Eight rows from two folders: rename is off, as for the mixed pairs above, while one archive
    // and one quarantined file are enough to enable their commands.
    for (const auto& item : model.visibleItems()) {
        rows.insert(item.location);
    }
    model.setSelection(rows);
    check("every row", "--xxx-x", QStringLiteral("Rename 8 Items…"));
    pane(0).perform(Command::selectAll, {});
    // Select All leaves out the two rows inside the unfolded folder. The six that remain share one
    // folder, so rename is enabled again.
    ASSERT_TRUE(runEventsUntil([&] { return model.selection().size() == 6; }));
    check("select all", "x-xxx-x", QStringLiteral("Rename 6 Items…"));
}

// Checks the rules on plain facts, without a window or files, so places that are hard to set up,
// such as a server or the root, can be covered too.
TEST(PaneMenuValidation, TheTableFollowsSelectionPlaceAndClipboard)
{
    using Facts = app::PaneMenuFacts;
    Facts none;
    Facts three;
    three.count = 3;
    three.canRenameAsBatch = true;
    // Differs from `three` in one fact, so the changed answer for rename can come from nothing
    // else.
    Facts twoFolders = three;
    twoFolders.canRenameAsBatch = false;
    Facts remote;
    remote.count = 1;
    remote.allLocal = false;
    remote.locationIsRemote = true;
    // `hasOtherPane` keeps its default here, which is what stands for the hidden pane.
    Facts hiddenSecond;
    hiddenSecond.count = 2;
    Facts withClipboard;
    withClipboard.clipboardHasFiles = true;
    withClipboard.hasOtherPane = true;

    // A title is compared only in the rows that give one; for the others it is left open.
    struct Case {
        const char* name;
        Facts facts;
        Command command;
        bool enabled;
        std::optional<QString> title = std::nullopt;
    };
    const Case cases[] = {
        {"copy without selection", none, Command::copy, false},
        {"duplicate without selection", none, Command::duplicate, false},
        {"trash without selection", none, Command::moveToTrash, false},
        {"compress without selection", none, Command::compress, false},
        {"tag without selection", none, Command::applyTag, false},
        {"rename without selection", none, Command::renameSelection, false, QStringLiteral("Rename")},
        {"get info always", none, Command::getInfo, true},
        {"rename three of one folder", three, Command::renameSelection, true, QStringLiteral("Rename 3 Items\u2026")},
        {"rename three of two folders", twoFolders, Command::renameSelection, false,
         QStringLiteral("Rename 3 Items\u2026")},
        {"compress on a server", remote, Command::compress, false},
        {"tags on a server", remote, Command::removeAllTags, false},
        {"reveal on a server", remote, Command::revealInFinder, false},
        {"diagnose on a server", remote, Command::diagnoseWriteAccess, false},
        {"copy on a server", remote, Command::copy, true},
        {"trash on a server", remote, Command::moveToTrash, true},
        {"other pane hidden", hiddenSecond, Command::copyToOtherPane, false},
        {"paste without files", none, Command::paste, false},
        {"paste with files", withClipboard, Command::paste, true},
        {"move here with files", withClipboard, Command::moveItemsHere, true},
        {"enclosing folder at the root", none, Command::goToEnclosingFolder, false},
        {"show origin without one", three, Command::showOrigin, false},
    };
    for (const auto& c : cases) {
        // A new state for each row, so no title or mark carries over from the row before.
        app::CommandState state;
        app::PaneMenuValidation::validate(c.command, c.facts, state);
        EXPECT_EQ(state.enabled, c.enabled) << c.name;
        if (c.title) {
            EXPECT_EQ(state.title, c.title) << c.name;
        }
    }
    app::CommandState hidden;
    Facts showing;
    showing.showHidden = true;
    app::PaneMenuValidation::validate(Command::toggleHiddenFiles, showing, hidden);
    // Compared with true and not merely tested, so a mark that was left unset fails as well.
    EXPECT_EQ(hidden.checked, true);
}

TEST(FileClipboardForms, CopiedItemsCarryAllThreeFormsAndServerItemsOnlyOurs)
{
    // A random server id; the location read back must carry the same one, so the round trip covers
    // the id as well as the path.
    auto server = QUuid::createUuid();
    FileItem localItem;
    localItem.location = FileLocation::local("/tmp/a b.txt");
    FileItem other;
    other.location = FileLocation::local("/tmp/c");
    FileItem remoteItem;
    remoteItem.location = FileLocation::remote(server, "/srv/d");
    QMimeData data;
    // Two local items and one on a server go in together. The forms that other programs read can
    // hold just the two local ones, with the space written as %20.
    app::FileClipboard::write({localItem, other, remoteItem}, data);
    EXPECT_EQ(data.data(QStringLiteral("x-special/gnome-copied-files")),
              QByteArray("copy\nfile:///tmp/a%20b.txt\nfile:///tmp/c"));
    EXPECT_EQ(data.urls().size(), 2);
    // All three come back in their order, so reading prefers our own form to the two that lack the
    // server's item.
    EXPECT_EQ(app::FileClipboard::locations(data),
              (std::vector<FileLocation>{localItem.location, other.location, remoteItem.location}));

    QMimeData onlyServer;
    app::FileClipboard::write({remoteItem}, onlyServer);
    EXPECT_FALSE(onlyServer.hasUrls());
    EXPECT_FALSE(onlyServer.hasFormat(QStringLiteral("x-special/gnome-copied-files")));
    // Although no other program could paste this, it still counts as files for our own panes.
    EXPECT_TRUE(app::FileClipboard::hasFiles(onlyServer));

    struct Case {
        QByteArray body;
        std::vector<FileLocation> expected;
    };
    // In turn: two plain files; a body with CRLF line ends and a path whose ".." is resolved, so
    // /tmp/x/../z becomes /tmp/z; an address that is not a file, which is skipped without losing
    // the line after it; and a verb with no files.
    const Case cases[] = {
        {"copy\nfile:///tmp/x\nfile:///tmp/y", {FileLocation::local("/tmp/x"), FileLocation::local("/tmp/y")}},
        {"cut\r\nfile:///tmp/x/../z\r\n", {FileLocation::local("/tmp/z")}},
        {"copy\nhttp://example.invalid/x\nfile:///tmp/w", {FileLocation::local("/tmp/w")}},
        {"copy", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(app::FileClipboard::fromGnomeCopiedFiles(c.body), c.expected) << c.body.toStdString();
    }
    // Plain text is not taken for a file, even when it looks like a path.
    QMimeData text;
    text.setText(QStringLiteral("/tmp/x"));
    EXPECT_FALSE(app::FileClipboard::hasFiles(text));
}

// The real program on a display of its own, with the X clipboard as xclip reads and writes it.
TEST(PaneClipboardOnDisplay, CopiedFilesReachGnomeFileManagersAndTheirsPasteHere)
{
    // Declared before the process, so the process object is destroyed first and the folder it
    // works in after it.
    ScratchDir dir;
    for (auto folder : {"support", "runtime", "src", "dst", "other"}) {
        ::mkdir((dir / folder).c_str(), 0700);
    }
    writeFile(dir / "src/report.txt", "r");
    writeFile(dir / "other/x.txt", "x");
    app::AppState state;
    app::PaneSnapshot left;
    left.location = FileLocation::local(dir / "src");
    app::PaneSnapshot right;
    right.location = FileLocation::local(dir / "dst");
    state.panes = {left, right};
    state.secondPaneVisible = true;
    // Written before the program starts, so that it opens with src on the left and dst on the
    // right.
    writeFile(dir / "support/state.json", app::encodeStateDocument(state));

    QProcess process;
    startOnOwnDisplay(process, dir.path(), QStringLiteral(SORVEL_PEERS_DIR "/clipboard_on_display.sh"),
                      {QStringLiteral(SORVEL_EXECUTABLE), QStringLiteral("src"), QStringLiteral("r"),
                       QString::fromStdString(dir / "copied.txt"), QString::fromStdString(dir / "other/x.txt"),
                       QString::fromStdString(dir / "dst")});
    ASSERT_TRUE(process.waitForFinished(150000)) << "the run did not end";
    // Read once and attached to the checks below, so that a failure shows what the run printed.
    auto output = process.readAll().toStdString();
    EXPECT_EQ(process.exitCode(), 0) << output;
    // The exact bytes that another program gets from the clipboard: the verb, one URI and no line
    // end after it.
    EXPECT_EQ(readFile(dir / "copied.txt"), "copy\nfile://" + dir / "src/report.txt") << output;
    EXPECT_EQ(readFile(dir / "dst/x.txt"), "x") << output;
    EXPECT_TRUE(exists(dir / "other/x.txt")) << "a paste copies";
}

} // namespace
} // namespace sorvel::testing
