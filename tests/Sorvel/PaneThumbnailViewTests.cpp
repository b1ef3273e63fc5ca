// The thumbnail grid as a pane shows it in a real window: the view commands switch between the list and
// the grid, F2 with several tiles selected opens the batch rename, and Space in the grid opens the
// preview, which Space in the other pane closes.
#include <fstream>

#include <QApplication>
#include <QTest>
#include <QTimer>

#include "Sorvel/FileList/FileTableView.h"
#include "Sorvel/FileList/FileListController.h"
#include "Sorvel/Pane/BatchRenameSheet.h"
#include "Sorvel/Pane/PaneViewController.h"
#include "Sorvel/Preview/PreviewWindow.h"
#include "Sorvel/Thumbnails/ThumbnailCollectionView.h"
#include "Sorvel/Thumbnails/ThumbnailController.h"
#include "Sorvel/Thumbnails/ThumbnailGridModel.h"
#include "Sorvel/Window/MainWindowController.h"
#include "tests/Sorvel/ShellTestSupport.h"

namespace sorvel::testing {
namespace {

using app::Command;
using app::PaneViewController;

// Runs the panes of a real main window over two scratch folders, "left" with three text files and
// "right" left empty. Each test calls openWindow() first, because pane() reaches through the
// controller made there, then sends commands or key presses to one pane and reads back its content
// view, command states or selection. What the two views of a pane share is its model, so tests
// select through the model and check the view. The preview is one shared window that outlasts a
// test, so the destructor hides it before the main window goes.
class PaneThumbnailViewTest : public ShellTest {
protected:
    PaneThumbnailViewTest()
    {
        for (auto folder : {"left", "right"}) {
            ::mkdir((dir / folder).c_str(), 0755);
        }
        for (auto name : {"one.txt", "two.txt", "three.txt"}) {
            std::ofstream(dir / ("left/" + std::string(name))) << name;
        }
    }
    ~PaneThumbnailViewTest() override
    {
        // A preview left visible would turn the next test's first Space into a close. Asking
        // exists() first leaves shared() uncalled in tests that never opened it.
        if (app::PreviewWindow::exists()) {
            app::PreviewWindow::shared().hide();
        }
        // The window and its panes go here, while the scratch folder they list, held by the base
        // class, still exists.
        controller.reset();
    }
    void openWindow()
    {
        app::TabSnapshot tab;
        app::PaneSnapshot first;
        first.location = local(dir / "left");
        app::PaneSnapshot second;
        second.location = local(dir / "right");
        tab.panes = {first, second};
        tab.secondPaneVisible = true;
        controller = std::make_unique<app::MainWindowController>(tab, std::nullopt);
        controller->window()->show();
        // The left pane is known to be ready by its three items. The right folder is empty and has
        // no count to wait for, so there the end of loading has to do.
        ASSERT_TRUE(runEventsUntil([&] { return pane(0).model().items().size() == 3 && !pane(1).model().isLoading(); }));
    }
    // Index 0 is the left pane and 1 the right, in the order of tab.panes. The cast is unchecked
    // and relies on each pane of the window being a PaneViewController.
    PaneViewController& pane(int index) { return static_cast<PaneViewController&>(*controller->panes()[index]); }
    app::CommandState stateOf(int index, Command command)
    {
        app::CommandState state;
        pane(index).validate(command, {}, state);
        return state;
    }
    // Looks among the top-level windows first and then among the children of the main window, so
    // the sheet is found whichever way it is attached. A hidden sheet does not count, and null
    // means that none is showing.
    app::BatchRenameSheet* openSheet()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* sheet = qobject_cast<app::BatchRenameSheet*>(widget); sheet != nullptr && sheet->isVisible()) {
                return sheet;
            }
        }
        for (QWidget* widget : controller->window()->findChildren<app::BatchRenameSheet*>()) {
            if (widget->isVisible()) {
                return static_cast<app::BatchRenameSheet*>(widget);
            }
        }
        return nullptr;
    }

    std::unique_ptr<app::MainWindowController> controller;
};

TEST_F(PaneThumbnailViewTest, TheViewCommandsSwitchBetweenTheListAndTheGrid)
{
    openWindow();
    auto& left = pane(0);
    EXPECT_EQ(left.content(), static_cast<app::PaneContentView*>(left.list()));
    ASSERT_TRUE(left.respondsTo(Command::showAsThumbnails));
    left.perform(Command::showAsThumbnails, {});
    EXPECT_EQ(left.model().viewMode(), app::ViewMode::thumbnails);
    ASSERT_EQ(left.content(), static_cast<app::PaneContentView*>(left.thumbnails()));
    EXPECT_TRUE(left.thumbnails()->view()->isVisible());
    EXPECT_FALSE(left.list()->view()->isVisible());
    EXPECT_EQ(left.thumbnails()->tiles().rowCount(), 3);
    EXPECT_EQ(stateOf(0, Command::showAsThumbnails).checked, std::optional<bool>(true));
    EXPECT_EQ(stateOf(0, Command::showAsList).checked, std::optional<bool>(false));

    // The selection made in one view is the one the other shows.
    left.model().setSelection({local(dir / "left/two.txt")});
    // The model was given the selection, not the grid, so one selected row shows that the grid
    // follows the model.
    EXPECT_EQ(left.thumbnails()->collection()->selectedRows().size(), 1u);
    left.perform(Command::showAsList, {});
    EXPECT_EQ(left.content(), static_cast<app::PaneContentView*>(left.list()));
    EXPECT_TRUE(left.list()->view()->isVisible());
    // The name comes back through the list, which was hidden while the selection was made.
    EXPECT_EQ(left.selectedNames(), QStringList{"two.txt"});
}

TEST_F(PaneThumbnailViewTest, F2WithSeveralTilesSelectedOpensTheBatchRename)
{
    openWindow();
    auto& left = pane(0);
    left.perform(Command::showAsThumbnails, {});
    left.model().setSelection({local(dir / "left/one.txt"), local(dir / "left/two.txt")});
    auto* grid = left.thumbnails()->collection();
    grid->setFocus();
    // The sheet asks in a loop of its own: it is looked for, and closed, from a timer.
    bool asked = false;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (auto* sheet = openSheet()) {
            asked = true;
            // Checked while the sheet is still up, since that is when an inline field opened by
            // the same key press would show as well.
            EXPECT_EQ(left.thumbnails()->renameField(), nullptr) << "no inline rename for two items";
            // Ends the sheet's own loop. Without it the key click below could not return.
            sheet->reject();
        }
    });
    // Has to run before the key press, because nothing after that line executes while the sheet is
    // open.
    look.start(20);
    QTest::keyClick(grid, Qt::Key_F2);
    ASSERT_TRUE(runEventsUntil([&] { return asked; }));
}

TEST_F(PaneThumbnailViewTest, SpaceInTheGridOpensThePreviewAndSpaceInTheOtherPaneClosesIt)
{
    openWindow();
    auto& left = pane(0);
    left.perform(Command::showAsThumbnails, {});
    left.model().setSelection({local(dir / "left/one.txt")});
    // The command's state follows the pane's own selection: enabled on the left with one file
    // selected, disabled on the right with none.
    EXPECT_TRUE(stateOf(0, Command::togglePreviewPanel).enabled);
    EXPECT_FALSE(stateOf(1, Command::togglePreviewPanel).enabled) << "nothing selected there";
    QTest::keyClick(left.thumbnails()->collection(), Qt::Key_Space);
    auto& preview = app::PreviewWindow::shared();
    ASSERT_TRUE(preview.isVisible());
    ASSERT_EQ(preview.items().size(), 1u);
    EXPECT_EQ(preview.items()[0].item.name, "one.txt");

    // Space in the other pane's list closes it, whichever pane it shows.
    QTest::keyClick(pane(1).list()->table(), Qt::Key_Space);
    EXPECT_FALSE(preview.isVisible());
    // The left pane still has its selection, so the same command now opens the preview again.
    left.perform(Command::togglePreviewPanel, {});
    EXPECT_TRUE(preview.isVisible());
}

} // namespace
} // namespace sorvel::testing
