// The application's disk-usage window: one window and one model for the program's life, shown at the
// default frame or the one kept in the state, pointed at a path (scanned) or a disk (selected only) by
// each show; Open in Pane going to the newest show's action; and the issues' "show disk usage" remedy
// scanning the mount point that holds the path, then opening a folder of it in the main window's pane.
// Reveal reaches the desktop's file manager (a stand-in on a private session bus).
#include "tests/Support/FakeFileManager.h" // before Qt's headers, for GLib's

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include "Sorvel/Commands/WindowServices.h"
#include "Sorvel/DiskUsage/DiskUsageWindowController.h"
#include "Sorvel/Issues/IssueActionPerformer.h"
#include "Sorvel/Panes/PaneModel.h"
#include "Sorvel/State/AppStateStore.h"
#include "Sorvel/Window/MainWindowController.h"
#include "SorvelDiskUsageUI/Model/DiskUsageViewModel.h"
#include "SorvelDiskUsageUI/Views/DiskUsageWindow.h"
#include "tests/Sorvel/AppTestSupport.h"
#include "tests/Sorvel/ShellTestSupport.h"
#include "tests/Support/LoopVolume.h"
#include "tests/Support/ScratchDir.h"

namespace sorvel::app {
namespace {

using diskusage::DiskUsageViewModel;
using diskusage::RowID;
using sorvel::testing::runEventsUntil;
using sorvel::testing::ScratchDir;
using sorvel::testing::writeFile;
using Kind = DiskUsageViewModel::Phase::Kind;

// The controller, the state store and the service hooks are shared by the whole process, so what
// one test leaves there reaches the next. The fixture clears the controller on both sides of a
// test and the hooks it names on the way out.
class DiskUsageWindowControllerTest : public sorvel::testing::ShellTest {
protected:
    DiskUsageWindowControllerTest() { DiskUsageWindowController::shared().reset(); }
    ~DiskUsageWindowControllerTest() override
    {
        // A scan may still be under way when a test ends, also after a failed assertion. It is
        // cancelled and waited for before reset() drops the window and model. The events must run
        // meanwhile, and `ended` has to stay in scope until the callback has set it.
        if (auto* model = controller().model()) {
            model->cancelScan();
            bool ended = false;
            model->waitForScan([&] { ended = true; });
            runEventsUntil([&] { return ended; });
        }
        controller().reset();
        // This hook may return a main window that was a local of the test body, already destroyed
        // by now.
        IssueActionPerformer::mainWindowController() = nullptr;
        windowServices().showDiskUsage = nullptr;
    }

    static DiskUsageWindowController& controller() { return DiskUsageWindowController::shared(); }

    // Waits for the held result to be that of `root`, scanned to its end.
    static bool scanned(const std::string& root)
    {
        // The root is compared because an earlier result stays held: after showing "b" the model
        // may still hold the finished result of "a". The comparison is of exact strings, so pass
        // the path as it was given to show(). The null check lets this be called when no model
        // exists.
        return runEventsUntil([&] {
            auto* model = controller().model();
            return model != nullptr && model->phase().kind == Kind::done && model->result() != nullptr &&
                   model->result()->plan.rootPath == root && !model->scanTaskRunning();
        });
    }

    // Searches the rows the model lists now and returns the first with that name. It needs a
    // model, so call it after scanned() has succeeded; a name that isn't listed gives nullopt,
    // which the tests assert on before using the id.
    static std::optional<RowID> rowNamed(const std::string& name)
    {
        for (const auto& row : controller().model()->rows()) {
            if (row.name == name) {
                return row.id;
            }
        }
        return std::nullopt;
    }
};

TEST_F(DiskUsageWindowControllerTest, OneWindowShowsAPathSelectsADiskAndOpensInTheNewestShowsPane)
{
    ScratchDir dir;
    for (auto folder : {"a", "a/photos", "b"}) {
        ::mkdir((dir / folder).c_str(), 0700);
    }
    writeFile(dir / "a/photos/one.jpg", std::string(300000, 'p'));
    writeFile(dir / "b/notes.txt", std::string(5000, 'n'));

    // One list for each show's action, so that a call reaching the wrong one can be seen.
    std::vector<std::string> first;
    std::vector<std::string> second;
    controller().show(dir / "a", std::nullopt, [&](const std::string& folder) { first.push_back(folder); });
    auto* model = controller().model();
    auto* window = controller().window();
    ASSERT_NE(model, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Disk Usage"));
    EXPECT_EQ(window->size(), QSize(1000, 720)) << "no frame was kept";
    // The minimum may be larger than 720 by 480 if the contents need more, hence no exact size.
    // The same two numbers are the limits for a kept frame in the test further down.
    EXPECT_GE(window->minimumSize().width(), 720);
    EXPECT_GE(window->minimumSize().height(), 480);
    ASSERT_TRUE(scanned(dir / "a"));

    // Moving the window keeps its frame in the state.
    window->move(window->pos() + QPoint(1, 0));
    // The frame reaches the state through events after the move, not within the call, so it has to
    // be waited for.
    ASSERT_TRUE(runEventsUntil([&] { return AppStateStore::shared().state().diskUsageWindowFrame.has_value(); }));
    EXPECT_EQ(*AppStateStore::shared().state().diskUsageWindowFrame, savedFrame(*window));
    // A copy, to compare with the state after the next show.
    const auto frame = AppStateStore::shared().state().diskUsageWindowFrame;

    // A later show keeps the model and the frame; its path wins over the disk to select.
    controller().show(dir / "b", dir / "a", [&](const std::string& folder) { second.push_back(folder); });
    EXPECT_EQ(controller().model(), model);
    EXPECT_EQ(controller().window(), window);
    EXPECT_EQ(AppStateStore::shared().state().diskUsageWindowFrame, frame);
    ASSERT_TRUE(scanned(dir / "b"));
    EXPECT_TRUE(model->target()->isFolder());

    // Open in Pane goes to the newest show's action, with the folder's path.
    model->openInPane(RowID::forNode(model->tree()->root()));
    // The new action replaces the old one and isn't added to it: the first list stays empty
    // although its show came from the same window.
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(second, std::vector<std::string>{dir / "b"});

    // A disk alone is selected, never scanned.
    controller().show(std::nullopt, dir.path(), [](const std::string&) {});
    // The temporary folder is no mount point; being passed as the disk is enough to make it a
    // volume target. That the result's root is still "b" below proves that selecting it started no
    // scan that replaced the result.
    ASSERT_TRUE(runEventsUntil([&] { return model->target() && model->target()->isVolume(); }));
    EXPECT_FALSE(model->isScanning());
    EXPECT_EQ(model->result()->plan.rootPath, dir / "b") << "the held result stays";
}

// The disk-usage window has no menu bar of its own; the application's Settings key works in front of it.
TEST_F(DiskUsageWindowControllerTest, CtrlCommaInFrontOfTheWindowOpensTheSettings)
{
    int shown = 0;
    // Counts calls instead of opening a settings window, so a second call for the same key would
    // show too.
    windowServices().showSettings = [&] { ++shown; };
    ScratchDir dir;
    controller().show(std::nullopt, dir.path(), [](const std::string&) {});
    auto* window = controller().window();
    ASSERT_NE(window, nullptr);
    // Qt matches shortcuts against the active window, so a key sent before activation has taken
    // effect could be lost.
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(runEventsUntil([&] { return QApplication::activeWindow() == window; }))
        << "the window active";
    QTest::keyClick(window, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(shown, 1);
    QTest::keyClick(window, Qt::Key_Comma);
    EXPECT_EQ(shown, 1) << "a comma alone";
    // The fixture's destructor doesn't clear this hook, and the function refers to the local
    // `shown`.
    windowServices().showSettings = nullptr;
}

// As every other window, it closes with Ctrl+W and with Escape.
TEST_F(DiskUsageWindowControllerTest, CtrlWAndEscapeCloseTheWindow)
{
    ScratchDir dir;
    for (const auto key :
         {QKeyCombination(Qt::ControlModifier, Qt::Key_W), QKeyCombination(Qt::Key_Escape)}) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        // Both rounds use the shared controller without a reset, so the second show() also checks
        // that a window closed by Ctrl+W comes back before Escape is tried.
        controller().show(std::nullopt, dir.path(), [](const std::string&) {});
        auto* window = controller().window();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(window->isVisible());
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(runEventsUntil([&] { return QApplication::activeWindow() == window; }));
        QTest::keyClick(window, key.key(), key.keyboardModifiers());
        EXPECT_TRUE(runEventsUntil([&] { return !window->isVisible(); })) << "the window stays open";
    }
}

TEST_F(DiskUsageWindowControllerTest, RevealMakesOneShowItemsCallWithTheFoldersURI)
{
    ScratchDir dir;
    ::mkdir((dir / "bus").c_str(), 0700);
    sorvel::testing::FakeFileManagerBus bus(dir / "bus");
    ASSERT_EQ(bus.failure(), "");
    for (auto folder : {"tree", "tree/photos"}) {
        ::mkdir((dir / folder).c_str(), 0700);
    }
    writeFile(dir / "tree/photos/one.jpg", std::string(300000, 'p'));
    controller().show(dir / "tree", std::nullopt, [](const std::string&) {});
    ASSERT_TRUE(scanned(dir / "tree"));
    auto photos = rowNamed("photos");
    ASSERT_TRUE(photos.has_value());
    controller().model()->reveal(*photos);
    // Waits for at least one call, then the check below demands exactly one; waiting for exactly
    // one could miss the moment if two came together and would then report only a timeout.
    ASSERT_TRUE(runEventsUntil([&] { return bus.showItemsCalls() >= 1; }));
    const auto seen = bus.monitorLog();
    EXPECT_EQ(bus.showItemsCalls(), 1u) << seen;
    EXPECT_NE(seen.find("\"file://" + dir / "tree/photos\""), std::string::npos) << seen;
}

TEST_F(DiskUsageWindowControllerTest, AKeptFrameIsUsedUnlessItIsTooSmallOrOnNoScreen)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Half of the default 1000 by 720 is taken from the centre to get the top left corner. On a
    // screen at 0,0 of 1920 by 1080, center() is 959,539 and the window's corner is expected at
    // 459,179.
    const QPoint centred = screen.center() - QPoint(500, 360);
    struct Case {
        std::string kept;
        bool restored;
    };
    // The kept text is x, y, width and height. 719 and 479 are each one below the minimum of 720
    // by 480 with the other side large enough, so each limit is tested alone. The fourth is large
    // enough but lies far off the screen, and the last can't be read.
    const std::vector<Case> cases{
        {"0 0 760 500", true},
        {"0 0 719 500", false},
        {"0 0 760 479", false},
        {"50000 50000 800 600", false},
        {"not a frame", false},
    };
    for (const auto& [kept, restored] : cases) {
        SCOPED_TRACE(kept);
        // A controller that already has a window keeps that window's frame, so without the reset
        // only the first case would read the state. The state must also be changed before show(),
        // which is when the frame is taken from it.
        controller().reset();
        AppStateStore::shared().update([&](AppState& state) { state.diskUsageWindowFrame = kept; });
        controller().show(std::nullopt, std::nullopt, [](const std::string&) {});
        auto* window = controller().window();
        ASSERT_NE(window, nullptr);
        if (restored) {
            EXPECT_EQ(window->pos(), screen.topLeft());
            // Contents that need more than the kept size win: with a minimum of 800 by 480 the
            // expected size would be 800 by 500.
            EXPECT_EQ(window->size(), QSize(760, 500).expandedTo(window->minimumSize()));
        } else {
            // A refused frame is dropped as a whole: size and position both return to the default,
            // even where just one of its numbers was out of range.
            EXPECT_EQ(window->size(), QSize(1000, 720));
            EXPECT_EQ(window->pos(), centred);
        }
    }
}

TEST_F(DiskUsageWindowControllerTest, TheRemedyScansTheMountPointAndOpensItsFolderInTheActivePane)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting the ext4 image needs root, as CI has";
    }
    sorvel::testing::LoopVolume volume({"mkfs.ext4", "-q", "-F"}, "32M");
    ASSERT_TRUE(volume.ready()) << volume.failure();
    const std::string mount = volume.path();
    ::mkdir((mount + "/projects").c_str(), 0700);
    writeFile(mount + "/projects/big.bin", std::string(2'000'000, 'b'));

    // Declared after the volume and so destroyed before it: the pane that ends up in a mounted
    // folder is gone when the volume is taken down.
    MainWindowController main(std::nullopt, std::nullopt);
    IssueActionPerformer::mainWindowController() = [&] { return &main; };
    // Connects the remedy to the disk-usage window; the fixture's destructor takes the service
    // hook out again.
    installDiskUsageWindow();
    bool done = false;
    // The failure names a file two levels below the mount point, so scanning the mount point shows
    // that the remedy looked for the volume holding the path and didn't scan the path or its
    // folder.
    auto issue = TransferIssue::posix(ENOSPC, TransferIssue::Stage::writeDestination, mount + "/projects/big.bin", std::nullopt);
    core::IssueExplanation quick{"full", "Disk full", "The disk is full.", std::nullopt, "POSIX 28 (ENOSPC)", {},
                                 std::nullopt};
    ExplainedIssue problem{issue, core::ExplainPresentation::listed(), quick, std::nullopt, false};
    IssueActionPerformer::perform(core::IssueAction::showDiskUsage(mount + "/projects/big.bin"), problem, nullptr,
                                  [&](bool) { done = true; });
    // The remedy's completion and the end of the scan are separate events, so each has its own
    // wait.
    ASSERT_TRUE(runEventsUntil([&] { return done; }));
    ASSERT_TRUE(scanned(mount)) << "the mount point is scanned";
    auto* model = controller().model();
    EXPECT_TRUE(model->target()->isVolume()) << "as its volume";
    EXPECT_EQ(model->result()->plan.kind, diskusage::ScanPlan::Kind::volume);

    auto projects = rowNamed("projects");
    ASSERT_TRUE(projects.has_value());
    // This time the folder goes to the action the remedy gave the window, which has to lead to the
    // active pane of `main`; the test passes no action of its own.
    model->openInPane(*projects);
    EXPECT_EQ(main.activePane().model().location(), FileLocation::local(mount + "/projects"));
}

} // namespace
} // namespace sorvel::app
