// The set of browser windows: what is saved of windows and tabs, and how the next launch rebuilds it.
#include <tuple>

#include <QApplication>
#include <QTabBar>
#include <QTest>

#include "tests/Sorvel/ShellTestSupport.h"

namespace sorvel::testing {
namespace {

using app::AppStateStore;
using app::BrowserWindow;
using app::MainWindowController;

// Runs the shell with several windows and tabs and compares them with the saved state held by the
// shared AppStateStore. The first window's tabs are saved in `tabs` and further windows in
// `otherWindows`; either stays absent when there is nothing to put in it. A test calls launch(),
// changes the set through primary() or `app`, and then reads state(). Those about the next launch
// call restart() and fetch windows and controllers again before checking them. State that a launch
// is meant to find has to be in the store before launch().
class WindowSetTest : public ShellTest {
protected:
    const app::AppState& state() const { return AppStateStore::shared().state(); }

    // Lists folders in the order of the window's tabs, so it shows a move as well as a missing
    // tab. Only the first pane of a tab counts; a second pane would go unnoticed.
    std::vector<std::string> tabFolders(const BrowserWindow& window) const
    {
        std::vector<std::string> folders;
        for (auto* tab : window.tabs()) {
            folders.push_back(tab->panes()[0]->model().location().path());
        }
        return folders;
    }
};

TEST_F(WindowSetTest, OneWindowWithOneTabSavesNoTabsAndNoOtherWindows)
{
    launch();
    // A lone tab is described by the state's own `panes`, so the list is absent rather than
    // holding one entry.
    EXPECT_FALSE(state().tabs.has_value());
    EXPECT_EQ(state().selectedTab, 0);
    EXPECT_FALSE(state().otherWindows.has_value());
    EXPECT_EQ(state().savedWindowOrder, 0);
    ASSERT_TRUE(state().windowFrame.has_value());
    EXPECT_EQ(*state().windowFrame, app::savedFrame(*primary().window()));
}

TEST_F(WindowSetTest, ThreeTabsWithTheSecondSelectedSurviveARestart)
{
    for (auto name : {"a", "b", "c"}) {
        ::mkdir((dir / name).c_str(), 0755);
    }
    launch();
    primary().activePane().model().navigate(local(dir / "a"));
    auto* second = primary().openInNewTabController(local(dir / "b"));
    ASSERT_NE(second, nullptr);
    auto* third = primary().openInNewTabController(local(dir / "c"));
    ASSERT_NE(third, nullptr);
    // The new tab is put beside the one it was opened from: a, c, b.
    BrowserWindow* window = primary().window();
    ASSERT_EQ(window->tabs().size(), 3u);
    EXPECT_EQ(tabFolders(*window), (std::vector<std::string>{dir / "a", dir / "c", dir / "b"}));
    window->tabBar()->moveTab(2, 1); // dragged back: a, b, c
    // Moving a tab changes its index but not its controller: `second` is still the tab on b, now
    // at index 1, which is the value expected in `selectedTab`.
    window->selectTab(*second);
    EXPECT_EQ(tabFolders(*window), (std::vector<std::string>{dir / "a", dir / "b", dir / "c"}));

    ASSERT_TRUE(state().tabs.has_value());
    ASSERT_EQ(state().tabs->size(), 3u);
    EXPECT_EQ(state().selectedTab, 1);
    // The flag marks the one tab whose controller persists the state. It is separate from the
    // selection: here tab 0 carries it while tab 1 is selected.
    EXPECT_TRUE((*state().tabs)[0].isSavedWindow);
    EXPECT_FALSE((*state().tabs)[1].isSavedWindow);
    EXPECT_FALSE((*state().tabs)[2].isSavedWindow);
    EXPECT_EQ((*state().tabs)[1].panes[0].location, local(dir / "b"));

    restart();
    // There is one controller for each tab, not for each window, so this count alone would also
    // fit three windows of one tab.
    ASSERT_EQ(app->windowControllers().size(), 3u);
    window = primary().window();
    ASSERT_EQ(window->tabs().size(), 3u) << "all tabs in the primary window";
    EXPECT_EQ(tabFolders(*window), (std::vector<std::string>{dir / "a", dir / "b", dir / "c"}));
    EXPECT_EQ(window->indexOf(*window->selectedTab()), 1);
    EXPECT_TRUE(primary().persistsState());
    EXPECT_FALSE(window->tabs()[1]->persistsState());
    // One entry covers the window's whole set of tabs.
    EXPECT_EQ(log.withMessage("Tabs restored").size(), 1u);
    // The rebuilt set is saved as it was.
    EXPECT_EQ(state().selectedTab, 1);
    EXPECT_EQ(state().tabs->size(), 3u);
}

TEST_F(WindowSetTest, ClosingTheSelectedTabShowsTheNextWithItsTitle)
{
    for (auto name : {"a", "b", "c"}) {
        ::mkdir((dir / name).c_str(), 0755);
    }
    launch();
    primary().activePane().model().navigate(local(dir / "a"));
    BrowserWindow* window = primary().window();
    // The selected tab closes, first in the middle of three (a, c, b), then the first of two.
    auto* second = primary().openInNewTabController(local(dir / "b"));
    auto* third = primary().openInNewTabController(local(dir / "c"));
    ASSERT_NE(second, nullptr);
    ASSERT_NE(third, nullptr);
    // Every tab has listed its folder: nothing refreshes a tab's chrome by itself any more.
    QTest::qWait(300);
    // The list is built before the first pass, while the order is a, c, b, so `window->tabs()[0]`
    // is a. Closing c leaves a, b and selects b, the tab that followed it; closing a then leaves b
    // alone. Both passes therefore expect the title b.
    for (auto [closing, left, title] : {std::tuple{third, 2u, "b"}, std::tuple{window->tabs()[0], 1u, "b"}}) {
        window->selectTab(*closing);
        // The title has to follow the selection before the close, so that the check afterwards
        // sees a change caused by the close.
        ASSERT_EQ(window->windowTitle(), closing->title());
        closing->performClose();
        QCoreApplication::processEvents();
        ASSERT_EQ(window->tabs().size(), left);
        EXPECT_EQ(window->windowTitle(), title);
        EXPECT_EQ(window->selectedTab()->title(), title);
    }
    EXPECT_FALSE(state().tabs.has_value()) << "one tab is left, saved as the window";
}

TEST_F(WindowSetTest, TheFrontWindowIsFrontAgainAfterARestart)
{
    launch();
    app->newMainWindow();
    ASSERT_EQ(app->orderedWindows().size(), 2u);
    BrowserWindow* other = app->windowControllers()[1]->window();
    EXPECT_EQ(app->orderedWindows().front(), other) << "the new window comes to the front";
    ASSERT_TRUE(state().otherWindows.has_value());
    ASSERT_EQ(state().otherWindows->size(), 1u);
    // Orders count from the front: the new window has 0 and the primary one 1. Being primary
    // decides where a window is saved, not how it is stacked.
    EXPECT_EQ((*state().otherWindows)[0].order, 0);
    EXPECT_EQ(state().savedWindowOrder, 1);
    EXPECT_FALSE((*state().otherWindows)[0].tabs[0].isSavedWindow);

    restart();
    ASSERT_EQ(app->orderedWindows().size(), 2u);
    EXPECT_NE(app->orderedWindows().front(), primary().window());
    // mainWindowController() follows the front window, which is not the primary one here.
    EXPECT_EQ(app->mainWindowController(), app->windowControllers()[1]);
    EXPECT_EQ(log.withMessage("Windows restored").size(), 1u);
}

TEST_F(WindowSetTest, OldStateWithoutOrdersPutsThePrimaryWindowInFront)
{
    app::AppState saved;
    app::WindowSnapshot window;
    window.tabs = {MainWindowController::tab(local(dir.path()))};
    // The two snapshots are equal and neither sets an order, so only their position in the list
    // can tell them apart.
    saved.otherWindows = std::vector<app::WindowSnapshot>{window, window};
    // The state has to be in the store before launch(), which rebuilds the windows from it.
    AppStateStore::shared().setState(saved);
    launch();
    auto ordered = app->orderedWindows();
    ASSERT_EQ(ordered.size(), 3u);
    EXPECT_EQ(ordered.front(), primary().window());
    // 1000 then 1001: the second restored window lies behind the first.
    EXPECT_EQ(ordered[1], app->windowControllers()[1]->window());
    EXPECT_EQ(ordered[2], app->windowControllers()[2]->window());
}

TEST_F(WindowSetTest, ClosingThePrimaryWindowMakesTheNextOneThePrimary)
{
    ::mkdir((dir / "other").c_str(), 0755);
    launch();
    app->newMainWindow();
    MainWindowController* next = app->windowControllers()[1];
    next->activePane().model().navigate(local(dir / "other"));
    ASSERT_TRUE(showing(next->activePane().model(), local(dir / "other")));
    // Navigating in another window leaves the primary's saved folder alone. This also gives the
    // same comparison after the close its meaning.
    EXPECT_NE(state().panes[0].location, local(dir / "other"));

    primary().performClose();
    ASSERT_EQ(app->windowControllers().size(), 1u);
    // The surviving controller itself takes over the role; no new one is made for its window.
    EXPECT_EQ(&primary(), next);
    EXPECT_TRUE(next->persistsState());
    EXPECT_EQ(state().panes[0].location, local(dir / "other"));
    // The promoted window moves out of this list, which is then absent, not empty.
    EXPECT_FALSE(state().otherWindows.has_value());
    EXPECT_EQ(log.withMessage("Window becomes the saved one").size(), 1u);
}

TEST_F(WindowSetTest, WindowsClosingWhileQuittingDoNotShrinkTheSavedSet)
{
    launch();
    app->newMainWindow();
    app->newMainWindow();
    // Three windows are open, and the primary one is not counted here.
    ASSERT_EQ(state().otherWindows->size(), 2u);
    app->terminate();
    ASSERT_TRUE(runEventsUntil([&] { return exited; }));
    EXPECT_TRUE(app->quitting());
    // Loops over a copy, since closing a window can take its controller out of the application's
    // own list during the loop.
    for (auto* controller : std::vector<MainWindowController*>(app->windowControllers())) {
        controller->performClose();
    }
    EXPECT_EQ(state().otherWindows->size(), 2u);
    // The file is decoded as well, because the state in memory could be right while the one on
    // disk had shrunk.
    auto written = app::decodeStateDocument(readFile(AppStateStore::shared().url()));
    ASSERT_TRUE(written.otherWindows.has_value());
    EXPECT_EQ(written.otherWindows->size(), 2u);
    EXPECT_EQ(log.withMessage("Quit").size(), 1u);
}

TEST_F(WindowSetTest, NewWindowOpensBesideOnTheSameFolderAndIsSavedAtOnce)
{
    launch();
    primary().activePane().model().navigate(local(dir.path()));
    BrowserWindow* first = primary().window();
    // Where the screen has room for the cascade.
    first->resize(first->minimumSize());
    first->move(10, 10);
    app->newMainWindow();
    ASSERT_EQ(app->windowControllers().size(), 2u);
    MainWindowController* created = app->windowControllers()[1];
    EXPECT_NE(created->window(), first) << "a window of its own, not a tab";
    EXPECT_EQ(created->activePane().model().location(), local(dir.path()));
    // With the first window at 10, 10, the new one is expected at 10 plus the offset both across
    // and down.
    EXPECT_EQ(created->window()->pos(),
              first->pos() + QPoint(app::AppDelegate::cascadeOffset, app::AppDelegate::cascadeOffset));
    EXPECT_EQ(created->window()->size(), first->size());
    ASSERT_TRUE(state().otherWindows.has_value());
    // No events are run between opening the window and this check, so a save put off to the event
    // loop would fail it.
    EXPECT_EQ((*state().otherWindows)[0].tabs[0].panes[0].location, local(dir.path()));
    auto logged = log.withMessage("New window");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].params->at("path"), dir.path());
}

TEST_F(WindowSetTest, ARestoredWindowThatIsMovedAtLaunchIsPutBack)
{
    launch();
    BrowserWindow* window = primary().window();
    QPoint kept = window->pos();
    window->move(kept + QPoint(1, 1)); // within a point: left alone
    window->move(kept + QPoint(0, 40));
    // The window must return to its place at launch, not to the spot one point away that was
    // tolerated just before.
    ASSERT_TRUE(runEventsUntil([&] { return window->pos() == kept; }));
    auto logged = log.withMessage("Window moved at launch, put back");
    // Putting the window back may take several attempts, so the number of entries is left open.
    ASSERT_FALSE(logged.empty());
    EXPECT_NE(logged[0].params->at("attempt"), "0");
}

TEST_F(WindowSetTest, TabsMoveBetweenWindowsAndMergeIntoOne)
{
    launch();
    auto* tab = primary().openInNewTabController(local(dir.path()));
    ASSERT_NE(tab, nullptr);
    // The command names no tab: it acts on the one just opened, whose controller stays the same
    // while its window changes.
    ASSERT_TRUE(app->menu()->trigger(app::Command::moveTabToNewWindow));
    EXPECT_NE(tab->window(), primary().window());
    EXPECT_EQ(app->orderedWindows().size(), 2u);
    ASSERT_TRUE(state().otherWindows.has_value());
    // The primary window is down to one tab again, so its list is gone while the moved tab is
    // saved under `otherWindows`.
    EXPECT_FALSE(state().tabs.has_value());

    app->perform(app::Command::mergeAllWindows, {});
    EXPECT_EQ(tab->window(), primary().window());
    EXPECT_EQ(primary().window()->tabs().size(), 2u);
    // Merging reverses both: the second window disappears from the state and the primary one lists
    // two tabs.
    EXPECT_FALSE(state().otherWindows.has_value());
    EXPECT_EQ(state().tabs->size(), 2u);
}

} // namespace
} // namespace sorvel::testing
