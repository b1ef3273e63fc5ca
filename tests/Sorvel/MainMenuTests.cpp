// The menu bar: keys that never clash, the routing of its commands to the focused field, the active
// pane, the window and the application, the items nobody implements staying disabled, and its texts
// in every language the program has.
#include <map>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include "Sorvel/Commands/WindowServices.h"
#include "Sorvel/OperationViews/OperationsPanel.h"
#include "Sorvel/State/Translations.h"
#include "tests/Sorvel/ShellTestSupport.h"

namespace sorvel::testing {
namespace {

using app::Command;

// Most tests call launch() first, because the menu, the primary window and its panes are read from
// the running application. State or hooks the application must start with are set before that
// call.
class MainMenuTest : public ShellTest {
protected:
    app::MainMenu& menu() const { return *app->menu(); }
    // Enabled flags are refreshed by validateAll(), so each query validates first and reflects
    // focus, panes and installed services at that moment. A command without a menu item gives
    // false, the same answer as a disabled one.
    bool enabled(Command command) const
    {
        QAction* action = menu().action(command);
        menu().validateAll();
        return action != nullptr && action->isEnabled();
    }
};

TEST_F(MainMenuTest, NoTwoItemsShareAKey)
{
    launch();
    std::map<QString, QString> owners;
    // Every shortcut of an action is checked, not just its first, so a clash between two
    // alternative keys is found too. The map remembers the first owner, which lets the failure
    // message name both items.
    for (QAction* action : menu().actions()) {
        for (const QKeySequence& keys : action->shortcuts()) {
            // toString() uses Qt's portable form by default, so the map keys don't depend on the
            // language or platform of the machine.
            auto text = keys.toString();
            EXPECT_FALSE(owners.contains(text)) << text.toStdString() << ": " << owners[text].toStdString()
                                                << " and " << action->text().toStdString();
            owners[text] = action->text();
        }
    }
    EXPECT_EQ(menu().action(Command::copyToOtherPane)->shortcut(), QKeySequence(Qt::Key_F5));
    EXPECT_EQ(menu().action(Command::moveToOtherPane)->shortcut(), QKeySequence(Qt::Key_F6));
    EXPECT_EQ(menu().action(Command::moveToTrash)->shortcut(), QKeySequence(Qt::Key_Delete));
    EXPECT_EQ(menu().action(Command::goToEnclosingFolder)->shortcut(),
              QKeySequence(Qt::AltModifier | Qt::Key_Up));
}

TEST_F(MainMenuTest, WithoutAWindowThePaneItemsAreDisabledAndTransfersStillWorks)
{
    int transfers = 0;
    // The lambda refers to the local counter, so the hook must be cleared before this test
    // returns.
    app::windowServices().showTransfers = [&] { ++transfers; };
    launch();
    EXPECT_TRUE(enabled(Command::goHome));
    primary().performClose();
    // Events posted by the close get a chance to run before the list of controllers is checked.
    QCoreApplication::processEvents();
    ASSERT_TRUE(app->windowControllers().empty());
    for (auto command : {Command::goHome, Command::goBack, Command::reloadPane, Command::toggleSecondPane,
                         Command::newWindowForTab, Command::undo}) {
        EXPECT_FALSE(enabled(command)) << commandName(command);
    }
    // These four act on the application rather than on a pane, so they must survive the loss of
    // the last window.
    for (auto command :
         {Command::newMainWindow, Command::showMainWindow, Command::terminate, Command::showLogFolder}) {
        EXPECT_TRUE(enabled(command)) << commandName(command);
    }
    ASSERT_TRUE(enabled(Command::showTransfers));
    menu().action(Command::showTransfers)->trigger();
    EXPECT_EQ(transfers, 1);
    // Clearing the hook drops the reference to the local counter and also sets up the last check:
    // the item is enabled only while somebody can carry it out.
    app::windowServices().showTransfers = nullptr;
    EXPECT_FALSE(enabled(Command::showTransfers)) << "without its window nobody carries it out";
}

TEST_F(MainMenuTest, TheGoCommandsReachTheActivePaneAndFollowItsHistory)
{
    ::mkdir((dir / "sub").c_str(), 0755);
    // The second pane must be in the stored state before launch(), since panes()[1] is used right
    // after it.
    app::AppStateStore::shared().update([](app::AppState& state) { state.secondPaneVisible = true; });
    launch();
    // The request comes from the pane that is active now and hands activity to the other one, so
    // the Go commands below must act on panes()[1].
    primary().paneRequestsSwitch(primary().activePane());
    auto& right = primary().panes()[1]->model();
    right.navigate(local(dir / "sub"));
    ASSERT_TRUE(showing(right, local(dir / "sub")));
    EXPECT_FALSE(enabled(Command::goForward));
    // The history is traced step by step: from sub up to dir makes Back available, and Back to sub
    // then makes Forward available.
    ASSERT_TRUE(menu().trigger(Command::goToEnclosingFolder));
    EXPECT_EQ(right.location(), local(dir.path()));
    EXPECT_TRUE(enabled(Command::goBack));
    ASSERT_TRUE(menu().trigger(Command::goBack));
    EXPECT_EQ(right.location(), local(dir / "sub"));
    EXPECT_TRUE(enabled(Command::goForward));
    EXPECT_NE(primary().panes()[0]->model().location(), local(dir.path())) << "the other pane stays";
}

TEST_F(MainMenuTest, CutWorksInATextFieldButNotInThePaneList)
{
    launch();
    auto* window = primary().window();
    window->activateWindow();
    primary().focusActivePane();
    // Focus can arrive through later events, so the test runs the event loop until the list really
    // has it; Cut is judged by the focused widget.
    ASSERT_TRUE(runEventsUntil(
        [&] { return QApplication::focusWidget() == primary().activePane().firstResponderView(); }));
    EXPECT_FALSE(enabled(Command::cut));

    // The page is the field's Qt parent and deletes it, so the test doesn't.
    auto* field = new QLineEdit(QStringLiteral("name.txt"), primary().page());
    field->show();
    field->setFocus();
    ASSERT_TRUE(runEventsUntil([&] { return QApplication::focusWidget() == field; }));
    // Four characters from position 0 select "name", so cutting leaves ".txt".
    field->setSelection(0, 4);
    ASSERT_TRUE(enabled(Command::cut));
    ASSERT_TRUE(menu().trigger(Command::cut));
    EXPECT_EQ(field->text(), QStringLiteral(".txt"));
    // Nothing was pushed on the window's undo chain in this test, so only the field can make Undo
    // available.
    EXPECT_TRUE(enabled(Command::undo)) << "the field's own undo";
}

TEST_F(MainMenuTest, ItemsWithoutAnImplementerStayDisabledUntilOneIsInstalled)
{
    launch();
    for (auto command : {Command::checkForUpdates, Command::showSettings, Command::connectToServer,
                         Command::showDiskUsageGlobal}) {
        EXPECT_FALSE(enabled(command)) << commandName(command);
    }
    int settings = 0;
    // The hook is installed after launch(), which shows that the item follows the service at each
    // validation and isn't fixed when the menu is built.
    app::windowServices().showSettings = [&] { ++settings; };
    EXPECT_TRUE(enabled(Command::showSettings));
    ASSERT_TRUE(menu().trigger(Command::showSettings));
    EXPECT_EQ(settings, 1);
    app::windowServices().showSettings = nullptr;
}

TEST_F(MainMenuTest, OperationsOpensThePopoverUnderTheToolbarsItem)
{
    launch();
    ASSERT_TRUE(enabled(Command::showOperations));
    ASSERT_TRUE(menu().trigger(Command::showOperations));
    auto* popover = primary().toolbar()->operationsPopover();
    ASSERT_TRUE(popover);
    EXPECT_TRUE(popover->isVisible());
    EXPECT_TRUE(popover->windowFlags() & Qt::Popup);
    // An open Qt popup grabs mouse and keyboard input, so it is closed before the test ends.
    popover->close();
}

TEST_F(MainMenuTest, UndoAndDualPaneShowTheWindowsState)
{
    launch();
    // stateOf() gives the title directly, without waiting for validateAll() to write it into the
    // action.
    EXPECT_EQ(menu().stateOf(menu().action(Command::undo)).title, QStringLiteral("Undo"));
    // Only the label matters here: "Copy" turns the title into "Undo Copy". The undo step itself
    // is never run by this test.
    primary().undoChain().push(QStringLiteral("Copy"), [] { return app::UndoStep::finished(std::nullopt); });
    menu().validateAll();
    EXPECT_EQ(menu().action(Command::undo)->text(), QStringLiteral("Undo Copy"));
    EXPECT_TRUE(menu().action(Command::undo)->isEnabled());

    EXPECT_FALSE(menu().action(Command::toggleSecondPane)->isChecked());
    ASSERT_TRUE(menu().trigger(Command::toggleSecondPane));
    menu().validateAll();
    EXPECT_TRUE(menu().action(Command::toggleSecondPane)->isChecked());
    EXPECT_TRUE(primary().secondPaneVisible());
}

TEST_F(MainMenuTest, TheTabKeysSelectTheNextAndThePreviousTab)
{
    for (auto name : {"a", "b", "c"}) {
        ::mkdir((dir / name).c_str(), 0755);
    }
    launch();
    auto* window = primary().window();
    primary().activePane().model().navigate(local(dir / "a"));
    auto* second = primary().openInNewTabController(local(dir / "b"));
    auto* third = primary().openInNewTabController(local(dir / "c"));
    ASSERT_NE(second, nullptr);
    ASSERT_NE(third, nullptr);
    // Qt delivers window shortcuts only in the active window, so the keys below would do nothing
    // without this and the wait after it.
    window->activateWindow();
    ASSERT_TRUE(runEventsUntil([&] { return QApplication::activeWindow() == window; }));
    const auto tabs = window->tabs();
    ASSERT_EQ(tabs.size(), 3u);
    // Both from and to are indices into the tabs list taken above, in the order a, b, c.
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::size_t from;
        std::size_t to;
    };
    // Both directions wrap around: forward from 2 gives 0, and backward from 0 gives 2. The Page
    // keys cover the plain steps 1 to 0 and 0 to 1.
    const Case cases[] = {
        {Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier, 2, 1},
        {Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier, 0, 2},
        {Qt::Key_PageUp, Qt::ControlModifier, 1, 0},
        {Qt::Key_Tab, Qt::ControlModifier, 2, 0},
        {Qt::Key_PageDown, Qt::ControlModifier, 0, 1},
    };
    for (const auto& c : cases) {
        // Each case selects its own starting tab, so the cases don't depend on one another's
        // result or order.
        window->selectTab(*tabs[c.from]);
        tabs[c.from]->focusActivePane();
        QWidget* focused = tabs[c.from]->activePane().firstResponderView();
        // The key is sent to the list of the selected tab, which must hold the focus first.
        ASSERT_TRUE(runEventsUntil([&] { return QApplication::focusWidget() == focused; }));
        QTest::keyClick(focused, c.key, c.modifiers);
        EXPECT_EQ(window->selectedTab(), tabs[c.to])
            << QKeySequence(c.key | c.modifiers).toString().toStdString() << " from tab " << c.from;
    }
}

// Ctrl+W closes the front tab of a window with tabs, and the window itself once it has one: the item
// says which, and does what it says.
TEST_F(MainMenuTest, CloseNamesTheTabOrTheWindowItCloses)
{
    ::mkdir((dir / "b").c_str(), 0755);
    launch();
    auto* window = primary().window();
    QAction* close = menu().action(Command::performClose);
    ASSERT_NE(close, nullptr);
    menu().validateAll();
    EXPECT_EQ(close->text(), QStringLiteral("Close Window")) << "one tab";

    ASSERT_NE(primary().openInNewTabController(local(dir / "b")), nullptr);
    ASSERT_EQ(window->tabs().size(), 2u);
    menu().validateAll();
    EXPECT_EQ(close->text(), QStringLiteral("Close Tab")) << "two tabs";
    ASSERT_TRUE(menu().trigger(Command::performClose));
    // Each tab has its own window controller, so one remaining controller means that the tab is
    // gone. The close may finish in a later event, hence the wait.
    ASSERT_TRUE(runEventsUntil([&] { return app->windowControllers().size() == 1; }));
    EXPECT_EQ(primary().window(), window) << "the window stays with its other tab";

    menu().validateAll();
    EXPECT_EQ(close->text(), QStringLiteral("Close Window")) << "one tab again";
}

TEST_F(MainMenuTest, TheWindowMenuListsTheWindowsFrontFirst)
{
    launch();
    app->newMainWindow();
    // The Window menu is found by its position, so this index must follow any change in the order
    // of the menus.
    QMenu* windowMenu = menu().menus()[5];
    // The signal is emitted by hand in place of opening the menu, so that the window entries are
    // brought up to date.
    emit windowMenu->aboutToShow();
    std::vector<QAction*> listed;
    for (QAction* action : windowMenu->actions()) {
        // All window entries share one command, which tells them apart from the fixed items of
        // this menu.
        if (menu().command(action) == Command::activateWindow) {
            listed.push_back(action);
        }
    }
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_TRUE(listed[0]->isChecked());
    EXPECT_FALSE(listed[1]->isChecked());
    // The new window is in front and checked at index 0, which leaves the primary window at index
    // 1; triggering that entry must bring it to the front.
    listed[1]->trigger();
    EXPECT_EQ(app->orderedWindows().front(), primary().window());
}

TEST_F(MainMenuTest, EveryTitleHasItsFrenchText)
{
    launch();
    std::vector<QString> titles;
    for (QMenu* menu : menu().menus()) {
        titles.push_back(menu->title());
    }
    for (QAction* action : menu().actions()) {
        auto command = menu().command(action);
        // Items of these two commands are left out, so their texts need no French entry.
        if (command != Command::applyTag && command != Command::activateWindow) {
            titles.push_back(action->text());
        }
    }
    for (QAction* item : menu().menus()[1]->actions()) {
        if (item->menu() != nullptr) {
            titles.push_back(item->menu()->title()); // Tags
        }
    }
    for (QString title : titles) {
        // Qt writes a literal ampersand in a menu text as "&&", while the translation keys hold a
        // single one: "A && B" is looked up as "A & B". The loop takes each title by value so that
        // it can be changed here.
        title.replace(QStringLiteral("&&"), QStringLiteral("&"));
        if (title != QStringLiteral("Sorvel")) {
            EXPECT_TRUE(app::Translations::lookup("fr", title.toStdString()).has_value()) << title.toStdString();
        }
    }
}

} // namespace
} // namespace sorvel::testing
