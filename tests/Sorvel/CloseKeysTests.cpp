// The keys that close the program's windows, as a table over the windows and the keys: every window
// closes with the keys the desktop binds to closing, and every secondary window with Escape as well;
// a browser window stays on Escape (its panes and filter field take it), and an Escape that something
// inside a window takes first (an open list) closes nothing.
#include <QApplication>
#include <QComboBox>
#include <QListView>
#include <QTest>

#include "Sorvel/DiskUsage/DiskUsageWindowController.h"
#include "Sorvel/FileList/InfoWindow.h"
#include "Sorvel/Preferences/SettingsWindowController.h"
#include "Sorvel/Preview/PreviewWindow.h"
#include "Sorvel/Transfers/TransferWindowController.h"
#include "SorvelCore/Local/LocalFileProvider.h"
#include "SorvelDiskUsageUI/Views/DiskUsageWindow.h"
#include "tests/Sorvel/ShellTestSupport.h"

namespace sorvel::testing {
namespace {

using namespace app;

class CloseKeysTest : public ShellTest {
protected:
    ~CloseKeysTest() override
    {
        // Each call of `InfoWindowController::show` may leave a window of its own, and no shared
        // object is used to reach them, so they are looked up among the top-level widgets. The
        // list is returned by value, so closing windows does not change it during the loop.
        for (auto* window : QApplication::topLevelWidgets()) {
            if (qobject_cast<InfoWindowController*>(window) != nullptr) {
                window->close();
            }
        }
        // The shared controller outlives the test, while its window was opened on the test's own
        // folder. A derived destructor runs before the base class's, so this happens while the
        // fixture's base part still exists.
        DiskUsageWindowController::shared().reset();
    }

    // Makes `window` the active one, with the keyboard where it would be: at its focused child, or at
    // the window itself.
    static QWidget* keyboardIn(QWidget& window)
    {
        window.raise();
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        // Activation can take some turns of the event loop. Null tells the caller that the window
        // never became active, so a key sent then would prove nothing.
        if (!runEventsUntil([&] { return QApplication::activeWindow() == &window; })) {
            return nullptr;
        }
        QWidget* focused = QApplication::focusWidget();
        // The focus widget is that of the whole application and may still be in another window, so
        // it is used only if it belongs to this one.
        return focused != nullptr && focused->window() == &window ? focused : &window;
    }
};

TEST_F(CloseKeysTest, EveryWindowClosesWithTheDesktopsCloseKeysAndEverySecondaryOneWithEscape)
{
    writeFile(dir / "a.txt", "a");
    launch();
    const FileItem file = core::LocalFileProvider::shared().stat(local(dir / "a.txt"));
    const auto closeKeys = QKeySequence::keyBindings(QKeySequence::Close);
    // The bindings depend on the desktop. This guards against an empty list, with which only
    // Escape would be tested.
    ASSERT_TRUE(closeKeys.contains(QKeySequence(Qt::ControlModifier | Qt::Key_W)));

    struct Row {
        const char* window;
        // Called once for every key, because the previous key normally closed the window. With two
        // close bindings there are three keys, and the six rows make 18 openings.
        std::function<QWidget*()> open;
        bool escapeCloses;
    };
    const Row rows[] = {
        {"a browser window",
         [&]() -> QWidget* {
             app->newMainWindow();
             auto* window = app->windowControllers().back()->window();
             // A disabled action ignores its shortcut, so the menu is validated again now that the
             // new window exists.
             app->menu()->validateAll();
             return window;
         },
         false},
        {"Settings",
         [] {
             SettingsWindowController::shared().show();
             return &SettingsWindowController::shared();
         },
         true},
        {"Preview",
         [&] {
             auto& preview = PreviewWindow::shared();
             preview.setItems({{file, file.location.path()}});
             preview.show();
             return &preview;
         },
         true},
        {"Get Info", [&]() -> QWidget* { return InfoWindowController::show(file); }, true},
        {"Transfers",
         [] {
             TransferWindowController::shared().showTransfers();
             return &TransferWindowController::shared().window();
         },
         true},
        {"Disk Usage",
         [&]() -> QWidget* {
             DiskUsageWindowController::shared().show(std::nullopt, dir.path(), [](const std::string&) {});
             return DiskUsageWindowController::shared().window();
         },
         true},
    };
    std::vector<std::pair<QString, QKeySequence>> keys;
    for (const auto& key : closeKeys) {
        keys.emplace_back(key.toString(), key);
    }
    keys.emplace_back(QStringLiteral("Escape"), QKeySequence(Qt::Key_Escape));

    for (const auto& row : rows) {
        for (const auto& [name, key] : keys) {
            SCOPED_TRACE(std::string(row.window) + ", " + name.toStdString());
            // A window may be deleted when it closes or only hidden. The guarded pointer covers
            // both: the wait below tests it for null before it asks whether the window is visible.
            QPointer<QWidget> window = row.open();
            ASSERT_NE(window, nullptr);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
            QWidget* keyboard = keyboardIn(*window);
            ASSERT_NE(keyboard, nullptr) << "the window has the keyboard";
            QTest::keySequence(keyboard, key);
            // Escape is the only key that depends on the row. For the browser window, Ctrl+W gives
            // true and Escape gives false; for Settings both give true.
            const bool closes = key != QKeySequence(Qt::Key_Escape) || row.escapeCloses;
            if (closes) {
                EXPECT_TRUE(runEventsUntil([&] { return !window || !window->isVisible(); }))
                    << "the window stays open";
            } else {
                // That nothing happens cannot be waited for as a condition, so a wrong close gets
                // 100 ms to show itself.
                QTest::qWait(100);
                EXPECT_TRUE(window && window->isVisible()) << "the window closed";
                if (window) {
                    // The key left the window open, so it is closed here and does not stay behind
                    // for the next row.
                    window->close();
                }
            }
        }
    }
}

// An Escape that something inside the window takes first, a picker's open list, closes only that list.
TEST_F(CloseKeysTest, AnEscapeThatAPickersListTakesLeavesTheSettingsOpen)
{
    auto& settings = SettingsWindowController::shared();
    settings.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings));
    auto* picker = settings.findChild<QComboBox*>();
    ASSERT_NE(picker, nullptr);
    // The picker found first may lie on a tab that is not current. A widget on a hidden tab cannot
    // take the focus or show its list, so the tab that contains it is brought forward.
    for (int tab = 0; tab < settings.view()->count(); ++tab) {
        if (settings.view()->widget(tab)->isAncestorOf(picker)) {
            settings.view()->setCurrentIndex(tab);
        }
    }
    ASSERT_NE(keyboardIn(settings), nullptr);
    picker->setFocus();
    picker->showPopup();
    QWidget* list = picker->view();
    // Waits for both, the list being visible and Qt having an active popup, so that the Escape
    // reaches an open list and not the window behind it.
    ASSERT_TRUE(
        runEventsUntil([&] { return list->isVisible() && QApplication::activePopupWidget() != nullptr; }));
    QTest::keyClick(list, Qt::Key_Escape);
    EXPECT_TRUE(runEventsUntil([&] { return !list->isVisible(); })) << "the list closes";
    EXPECT_TRUE(settings.isVisible()) << "the window stays";
    // With the list closed, the picker has no use for the key, and it must now reach the window.
    // This shows that the first Escape was held back by the list and not lost.
    QTest::keyClick(picker, Qt::Key_Escape);
    EXPECT_TRUE(runEventsUntil([&] { return !settings.isVisible(); })) << "a second Escape closes it";
}

} // namespace
} // namespace sorvel::testing
