// The windows on real displays: the test program runs its window tests again on an X server (Xvfb)
// and as a native Wayland client of weston (inside Xvfb), where xdotool's pointer and keys are real
// input. On both: the transfers window waits for the pointer to leave it by its own enter and leave
// events and never takes the keyboard from a question; the move request logs and saves only what was
// applied; the file manager interface opens Get Info; a second launch's token reaches the running
// program, which comes forward with it (on X11 past a window of another program that has the focus).
// On X11 under openbox, the transfers window never covers the main window's menus, and on screens of
// 1280 × 720 and 1024 × 768 every browser window, first, new or restored, and a restored transfers
// window lie whole on the screen.
#include <cstdlib>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QToolBar>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include "Sorvel/App/SessionBus.h"
#include "Sorvel/Commands/WindowServices.h"
#include "Sorvel/DiskUsage/DiskUsageWindowController.h"
#include "Sorvel/Operations/OperationCenter.h"
#include "Sorvel/Preferences/SettingsWindowController.h"
#include "Sorvel/Sheets/SheetPresenter.h"
#include "Sorvel/State/AppStateStore.h"
#include "Sorvel/Transfers/TransferWindowView.h"
#include "Sorvel/Window/MainWindowController.h"
#include "Sorvel/Window/StatusBar.h"
#include "SorvelBase/Settings/Settings.h"
#include "tests/Sorvel/AppTestSupport.h"
#include "tests/Sorvel/DisplayRunSupport.h"
#include "tests/Sorvel/OperationsTestSupport.h"
#include "tests/Sorvel/ShellTestSupport.h"
#include "tests/Sorvel/TransfersTestSupport.h"

using namespace sorvel;
using namespace sorvel::app;
using namespace sorvel::testing;

namespace {

constexpr const char* onDisplayVariable = "SORVEL_WINDOWS_ON_DISPLAY";

// The window tests run again on each display: the parts below (disabled, as they run only this way),
// and the shell's tests of the move request, Get Info from the file manager interface and the hand-over
// of a launch's token.
constexpr const char* windowTests =
    "WindowsOnDisplayPart.*:WindowsOnDisplayShellPart.*:WindowsOnDisplaySettingsPart.*"
    ":LifecycleTest.TheMoveSignalMovesTheFrontWindowToTheFramesInTheRequestFile"
    ":RevealTest.ShowItemPropertiesOpensTheGetInfoWindowOfEachItem"
    ":RevealTest.ASecondLaunchHandsTheDesktopsActivationTokenOver";
constexpr int windowTestCount = 8;

// The display the parts run on, as the test that started them named it.
std::optional<DisplayKind> onDisplay()
{
    const QByteArray kind = qgetenv(onDisplayVariable);
    if (kind == "x11") {
        return DisplayKind::x11;
    }
    if (kind == "wayland") {
        return DisplayKind::wayland;
    }
    ADD_FAILURE()
        << "runs only on a display of its own, started by WindowsOnDisplay.TheWindowTestsPassOnTheDisplay";
    return std::nullopt;
}

bool xdotool(const QStringList& arguments)
{
    QProcess tool;
    startPeer(tool, QStringLiteral("xdotool"), arguments);
    return tool.waitForFinished(10000) && tool.exitCode() == 0;
}

// Weston's output, 1200 × 800 at the top left of the X screen, has its panel along the top; a window
// of nearly the output's size holds the output's middle wherever the shell puts it.
constexpr QPoint westonPanel(600, 10);
constexpr QPoint westonMiddle(600, 420);
constexpr QSize nearlyTheOutput(1150, 650);

bool movePointer(QPoint to)
{
    return xdotool({QStringLiteral("mousemove"), QString::number(to.x()), QString::number(to.y())});
}

std::string selfPath()
{
    char self[4096];
    const auto n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    self[n > 0 ? n : 0] = '\0';
    return self;
}

class WindowsOnDisplay : public ::testing::TestWithParam<DisplayKind> {};

TEST_P(WindowsOnDisplay, TheWindowTestsPassOnTheDisplay)
{
    QProcess run;
    QProcessEnvironment extra;
    extra.insert(QString::fromLatin1(onDisplayVariable), QString::fromLatin1(displayName(GetParam())));
    startOnDisplay(run, GetParam(),
                   {QString::fromStdString(selfPath()), QStringLiteral("--gtest_also_run_disabled_tests"),
                    QStringLiteral("--gtest_filter=") + windowTests},
                   extra);
    ASSERT_TRUE(run.waitForFinished(300000)) << "the run on the display did not end";
    const auto output = run.readAll().toStdString();
    EXPECT_EQ(run.exitCode(), 0) << output;
    EXPECT_NE(output.find("[==========] " + std::to_string(windowTestCount) + " tests"), std::string::npos)
        << output;
    // One part looks at X11 alone: under weston it is skipped.
    const int passing = windowTestCount - (GetParam() == DisplayKind::wayland ? 1 : 0);
    EXPECT_NE(output.find("[  PASSED  ] " + std::to_string(passing) + " tests"), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(, WindowsOnDisplay, ::testing::Values(DisplayKind::x11, DisplayKind::wayland),
                         [](const auto& info) { return std::string(displayName(info.param)); });

// Runs the tests `filter` names (disabled ones included: they run only this way) again on X11 under
// openbox, with `extra` in its environment; `count` of them pass.
void passesUnderOpenbox(const QString& filter, const QProcessEnvironment& extra, int count = 1)
{
    QProcess run;
    startOnDisplay(run, DisplayKind::x11,
                   {QStringLiteral(SORVEL_PEERS_DIR "/openbox_display.sh"),
                    QString::fromStdString(selfPath()), QStringLiteral("--gtest_also_run_disabled_tests"),
                    QStringLiteral("--gtest_filter=") + filter},
                   extra);
    ASSERT_TRUE(run.waitForFinished(300000)) << "the run under openbox did not end";
    const auto output = run.readAll().toStdString();
    EXPECT_EQ(run.exitCode(), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] " + std::to_string(count) + (count == 1 ? " test" : " tests")),
              std::string::npos)
        << output;
}

// The transfers window's place beside the main window, on X11 under a window manager that frames the
// windows (openbox), as a desktop runs them.
TEST(WindowsOnDisplayUnderAManager, TheTransfersWindowTestPassesUnderOpenbox)
{
    passesUnderOpenbox(QStringLiteral("TransfersUnderAManager.*"), {});
}

// The windows on small screens under openbox, which gives them title bars: the first browser window,
// one opened by File ▸ New Window, one restored from a frame saved without room for its title bar, and
// the transfers window restored so.
class WindowsOnASmallScreen : public ::testing::TestWithParam<const char*> {};

TEST_P(WindowsOnASmallScreen, EveryWindowFitsTheScreenUnderOpenbox)
{
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("SORVEL_SCREEN"), QString::fromLatin1(GetParam()) + QStringLiteral("x24"));
    passesUnderOpenbox(QStringLiteral("WindowsOnASmallScreenPart.*"), extra, 4);
}

INSTANTIATE_TEST_SUITE_P(, WindowsOnASmallScreen, ::testing::Values("1280x720", "1024x768"),
                         [](const auto& info) { return std::string("screen") + info.param; });

class WindowsOnDisplayPart : public OperationsTest {
protected:
    WindowsOnDisplayPart()
    {
        SettingsKey::registerDefaults(SettingsStore::standard());
        auto owned = std::make_unique<ManualTimers>();
        timers = owned.get();
        controller = std::make_unique<TransferWindowController>(center, std::move(owned));
    }

    OperationRecord& startCopy()
    {
        auto* record = new OperationRecord(QStringLiteral("Copying “a”"), OperationRecord::Kind::copy,
                                           OperationRecord::SamplerClock::manual([] { return 0.0; }));
        center.insert(record);
        controller->operationStarted(*record, false);
        record->update(progressOf(TransferPhase::transferring, 10, 100));
        return *record;
    }

    OperationCenter center;
    ManualTimers* timers = nullptr;
    std::unique_ptr<TransferWindowController> controller;
};

TEST_F(WindowsOnDisplayPart, DISABLED_TheTransfersWindowWaitsForThePointerToLeaveBeforeItCloses)
{
    const auto display = onDisplay();
    ASSERT_TRUE(display);
    ASSERT_TRUE(movePointer({5, 5}));
    const bool wayland = *display == DisplayKind::wayland;
    if (wayland) {
        // A size alone, as a Wayland session saves it: at the output's size the shell puts the window at
        // the top left of its work area instead of anywhere.
        AppStateStore::shared().update([](AppState& state) { state.transferWindowFrame = "1200 800"; });
    }
    auto& record = startCopy();
    timers->advance(TransferWindowController::autoOpenDelay);
    if (!controller->isVisible()) {
        controller->showTransfers(); // where it waits until the user asks for it
    }
    ASSERT_TRUE(controller->isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&controller->window()));

    // On X11 the window is where it says.
    if (wayland) {
        controller->window().resize(nearlyTheOutput);
    }
    const QPoint inside = wayland ? westonMiddle : controller->window().geometry().center();
    ASSERT_TRUE(movePointer(inside));
    ASSERT_TRUE(runEventsUntil([&] { return controller->window().pointerInside(); }));
    record.setState(OperationRecord::State::succeeded);
    controller->operationFinished(record);
    timers->advance(TransferWindowController::autoCloseDelay + 0.1);
    EXPECT_TRUE(controller->isVisible()) << "the pointer is inside";
    EXPECT_TRUE(controller->waitingForPointer());
    EXPECT_FALSE(record.hiddenInTransfersWindow());

    const QRect frame = controller->window().frameGeometry();
    const QPoint outside =
        wayland ? westonPanel : QPoint(frame.right() + 200, std::min(frame.bottom() + 100, 990));
    ASSERT_TRUE(movePointer(outside));
    EXPECT_TRUE(runEventsUntil([&] { return !controller->isVisible(); })) << "closes once the pointer left";
    EXPECT_TRUE(record.hiddenInTransfersWindow());
}

// With a size alone saved for it, as a Wayland session saves it, the window opens centred where the
// program places its windows (X11), never at the screen's corner over the main window's menus.
TEST_F(WindowsOnDisplayPart, DISABLED_ASizeSavedAloneOpensTheTransfersWindowCentred)
{
    const auto display = onDisplay();
    ASSERT_TRUE(display);
    if (*display == DisplayKind::wayland) {
        GTEST_SKIP() << "the compositor places windows there";
    }
    AppStateStore::shared().update([](AppState& state) { state.transferWindowFrame = "600 300"; });
    controller->showTransfers();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&controller->window()));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_TRUE(runEventsUntil([&] { return controller->window().frameGeometry().top() > screen.top(); }))
        << "the window left the screen's top edge";
    const QRect frame = controller->window().frameGeometry();
    EXPECT_LE(std::abs(frame.center().x() - screen.center().x()), 8) << frame.x() << "," << frame.y();
    EXPECT_EQ(frame.width(), 600);
}

// The keys as a user presses them: Ctrl+, in front of the disk-usage window opens the settings, and
// Escape closes them.
class WindowsOnDisplaySettingsPart : public ShellTest {};

TEST_F(WindowsOnDisplaySettingsPart,
       DISABLED_CtrlCommaOverTheDiskUsageWindowOpensTheSettingsAndEscapeClosesThem)
{
    ASSERT_TRUE(onDisplay());
    windowServices().showSettings = [] { SettingsWindowController::shared().show(); };
    auto& diskUsage = DiskUsageWindowController::shared();
    diskUsage.show(std::nullopt, dir.path(), [](const std::string&) {});
    QWidget* window = diskUsage.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(movePointer(window->frameGeometry().center()));
    ASSERT_TRUE(runEventsUntil([&] { return QApplication::activeWindow() == window; }))
        << "the disk-usage window has the keyboard";
    ASSERT_TRUE(
        xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+comma")}));
    ASSERT_TRUE(runEventsUntil([&] {
        return SettingsWindowController::exists() && SettingsWindowController::shared().isVisible();
    })) << "the settings did not open";
    auto& settings = SettingsWindowController::shared();
    ASSERT_TRUE(runEventsUntil([&] { return QApplication::activeWindow() == &settings; }))
        << "the settings have the keyboard";
    ASSERT_TRUE(
        xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("Escape")}));
    EXPECT_TRUE(runEventsUntil([&] { return !settings.isVisible(); })) << "Escape left the settings open";
    windowServices().showSettings = nullptr;
    diskUsage.reset();
}

TEST_F(WindowsOnDisplayPart, DISABLED_TheTransfersWindowLeavesTheKeyboardWithTheQuestion)
{
    const auto display = onDisplay();
    ASSERT_TRUE(display);
    const bool wayland = *display == DisplayKind::wayland;
    QWidget browser;
    auto* field = new QLineEdit(&browser);
    browser.resize(wayland ? nearlyTheOutput : QSize(700, 500));
    browser.show();
    browser.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&browser));
    ASSERT_TRUE(runEventsUntil([&] { return QApplication::activeWindow() == &browser; }));
    field->setFocus();

    std::vector<int> answers;
    auto sheet = SheetPresenter::present<int>(
        &browser, std::nullopt, -1,
        [](std::function<void(int)>) { return new QLabel(QStringLiteral("Replace “a”?")); },
        [&](int answer) { answers.push_back(answer); });
    ASSERT_TRUE(
        runEventsUntil([&] { return sheet->window() != nullptr && sheet->window()->isActiveWindow(); }));

    auto& record = startCopy();
    timers->advance(TransferWindowController::autoOpenDelay);
    if (controller->isVisible()) {
        // Shown: whatever the desktop does with the keyboard when the window comes up happens now.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&controller->window()));
        runEventsUntil([&] { return controller->window().isActiveWindow(); }, 500);
    } else {
        EXPECT_TRUE(controller->waitingToBeAsked());
    }
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    EXPECT_TRUE(runEventsUntil([&] { return !answers.empty(); })) << "Escape reached the question";
    EXPECT_EQ(answers, std::vector<int>{-1});
    // Without a window manager (Xvfb) nobody hands the keyboard on when the question closes; weston
    // gives it to the window the user clicks.
    if (!browser.isActiveWindow()) {
        browser.activateWindow();
        if (wayland) {
            ASSERT_TRUE(movePointer(westonMiddle));
            ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
        }
    }
    ASSERT_TRUE(runEventsUntil([&] { return browser.isActiveWindow(); }));

    // Typing goes on in the browser window; the transfers window comes when asked.
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("abc")}));
    EXPECT_TRUE(runEventsUntil([&] { return field->text() == QStringLiteral("abc"); }))
        << field->text().toStdString();
    controller->showTransfers();
    EXPECT_TRUE(controller->isVisible());
    record.setState(OperationRecord::State::succeeded);
    controller->operationFinished(record);
}

class WindowsOnDisplayShellPart : public ShellTest {};

// A window of another program, on a connection of its own, that takes the X focus.
class OtherX11Window {
public:
    OtherX11Window() : connection_(xcb_connect(nullptr, nullptr))
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 300, 200, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &events);
        xcb_map_window(connection_, window_);
        xcb_flush(connection_);
    }
    ~OtherX11Window() { xcb_disconnect(connection_); }

    void takeFocus()
    {
        xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, window_, XCB_CURRENT_TIME);
        xcb_flush(connection_);
    }
    // The server's time now, as a launcher takes it for the startup id: from a property change.
    std::uint32_t serverTime()
    {
        const char name[] = "SORVEL_TEST_TIME";
        auto* atom = xcb_intern_atom_reply(connection_,
                                           xcb_intern_atom(connection_, 0, sizeof name - 1, name), nullptr);
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, atom->atom, XCB_ATOM_STRING, 8, 0,
                            "");
        std::free(atom);
        xcb_flush(connection_);
        while (xcb_generic_event_t* event = xcb_wait_for_event(connection_)) {
            const bool property = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
            const std::uint32_t time =
                property ? reinterpret_cast<xcb_property_notify_event_t*>(event)->time : 0;
            std::free(event);
            if (property) {
                return time;
            }
        }
        return 0;
    }
    xcb_window_t focus()
    {
        auto* reply = xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr);
        const xcb_window_t focused =
            reply != nullptr ? reply->focus : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
        std::free(reply);
        return focused;
    }
    xcb_window_t id() const { return window_; }

private:
    xcb_connection_t* connection_;
    xcb_window_t window_ = 0;
};

TEST_F(WindowsOnDisplayShellPart, DISABLED_TheRunningProgramComesForwardWithTheTokenOfTheSecondLaunch)
{
    const auto display = onDisplay();
    ASSERT_TRUE(display);
    launch();
    ASSERT_TRUE(app->bus()->claimInstance());
    auto* window = primary().window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QProcessEnvironment launcher;
    launcher.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    if (*display == DisplayKind::wayland) {
        // Weston offers no activation protocol: the token reaches the platform's activation, which is
        // all a client can do.
        launcher.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), QStringLiteral("token-of-the-launch"));
        ASSERT_EQ(bus.run(QStringLiteral(SORVEL_EXECUTABLE), {}, launcher), 0);
        auto presented = log.withMessage("Window presented");
        ASSERT_FALSE(presented.empty());
        EXPECT_EQ(presented.back().params->at("token"), "activation-token");
        return;
    }

    // Another program's window has the focus, taken after anything this program did.
    OtherX11Window other;
    other.takeFocus();
    ASSERT_TRUE(runEventsUntil([&] { return QGuiApplication::focusWindow() == nullptr; }));
    ASSERT_EQ(other.focus(), other.id());
    const std::uint32_t time = other.serverTime();
    ASSERT_NE(time, 0u);
    launcher.insert(QStringLiteral("DESKTOP_STARTUP_ID"),
                    QStringLiteral("launcher-1-sorvel_TIME") + QString::number(time));
    ASSERT_EQ(bus.run(QStringLiteral(SORVEL_EXECUTABLE), {QString::fromStdString(dir.path())}, launcher), 0);
    EXPECT_TRUE(runEventsUntil([&] { return QGuiApplication::focusWindow() == window->windowHandle(); }))
        << "the browser window has the keyboard again";
    EXPECT_NE(other.focus(), other.id());
    auto presented = log.withMessage("Window presented");
    ASSERT_FALSE(presented.empty());
    EXPECT_EQ(presented.back().params->at("token"), "startup-id");
}


// The main window's title bar, menu bar and toolbar, as the screen shows them: from its frame's top to
// the lowest bottom of its menu bar and its shown toolbar.
QRect menusOf(const QMainWindow& window)
{
    int bottom = window.menuBar()->mapToGlobal(QPoint(0, window.menuBar()->height())).y();
    for (const auto* bar : window.findChildren<QToolBar*>()) {
        if (bar->isVisible()) {
            bottom = std::max(bottom, bar->mapToGlobal(QPoint(0, bar->height())).y());
        }
    }
    const QRect frame = window.frameGeometry();
    return QRect(frame.left(), frame.top(), frame.width(), bottom - frame.top());
}

class TransfersUnderAManager : public ShellTest {
protected:
    TransfersUnderAManager()
    {
        auto owned = std::make_unique<ManualTimers>();
        timers = owned.get();
        controller = std::make_unique<TransferWindowController>(center, std::move(owned));
    }
    ~TransfersUnderAManager() override { controller.reset(); }

    OperationRecord& startCopy()
    {
        auto* record = new OperationRecord(QStringLiteral("Copying “a”"), OperationRecord::Kind::copy,
                                           OperationRecord::SamplerClock::manual([] { return 0.0; }));
        center.insert(record);
        record->update(progressOf(TransferPhase::transferring, 10, 100));
        controller->operationStarted(*record, false);
        timers->advance(TransferWindowController::autoOpenDelay);
        return *record;
    }
    // Ends a copy well; the window closes by itself once all have, with the pointer away from it.
    void finish(OperationRecord& record)
    {
        record.setState(OperationRecord::State::succeeded);
        controller->operationFinished(record);
        timers->advance(TransferWindowController::autoCloseDelay + 0.1);
    }
    // Waits until the window is shown and has taken its fitted height, a quarter second without change.
    QRect settledFrame()
    {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&controller->window()));
        QRect last;
        int still = 0;
        runEventsUntil([&] {
            const QRect now = controller->window().frameGeometry();
            still = now == last ? still + 1 : 0;
            last = now;
            QTest::qWait(25);
            return still >= 10;
        });
        return last;
    }

    OperationCenter center;
    ManualTimers* timers = nullptr;
    std::unique_ptr<TransferWindowController> controller;
};

// Asked for or opened by itself over the main window, the transfers window stands clear of that
// window's title bar, menu bar and toolbar; grown by many cards, it ends at the screen's bottom instead
// of climbing over them, and opens clear of them again with one card; a place the user moved it to
// stays.
TEST_F(TransfersUnderAManager, DISABLED_TheTransfersWindowNeverCoversTheMainWindowsMenus)
{
    ASSERT_TRUE(movePointer({2, 998})); // away from every window
    launch();
    auto* browser = primary().window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(browser));
    ASSERT_TRUE(runEventsUntil([&] { return browser->frameGeometry().height() > browser->geometry().height(); }))
        << "openbox frames the main window";
    browser->activateWindow();
    ASSERT_TRUE(runEventsUntil([&] { return QApplication::activeWindow() == browser; }));
    const QRect menus = menusOf(*browser);
    const QRect screen = browser->screen()->availableGeometry();
    ASSERT_GT(menus.height(), browser->menuBar()->height()) << "the toolbar is below the menu bar";

    // Asked for (Window ▸ Transfers) over eight copies, then closed by the user.
    std::vector<OperationRecord*> records;
    for (int i = 0; i < 8; ++i) {
        auto* record = new OperationRecord(QStringLiteral("Copying “b”"), OperationRecord::Kind::copy,
                                           OperationRecord::SamplerClock::manual([] { return 0.0; }));
        center.insert(record);
        record->update(progressOf(TransferPhase::transferring, 10, 100));
        records.push_back(record);
    }
    controller->showTransfers();
    QRect frame = settledFrame();
    EXPECT_FALSE(frame.intersects(menus)) << "asked for, the window covers the menus: window " << frame.x()
                                          << "," << frame.y() << ", menus end at " << menus.bottom();
    for (auto* record : records) {
        record->setState(OperationRecord::State::succeeded);
        record->setHiddenInTransfersWindow(true);
    }
    controller->window().close();
    ASSERT_FALSE(controller->isVisible());

    // Opened by itself by eight copies.
    records.clear();
    for (int i = 0; i < 8; ++i) {
        records.push_back(&startCopy());
    }
    ASSERT_TRUE(controller->isVisible());
    frame = settledFrame();
    EXPECT_FALSE(frame.intersects(menus)) << "with eight cards the window covers the menus: window "
                                          << frame.x() << "," << frame.y() << " " << frame.width() << "×"
                                          << frame.height() << ", menus end at " << menus.bottom();
    EXPECT_LE(frame.bottom(), screen.bottom()) << "the window ends on the screen";
    EXPECT_GT(frame.height(), 300) << "the cards have the room below the menus";

    // Done and closed by itself, then opened again by one copy.
    for (auto* record : records) {
        finish(*record);
    }
    ASSERT_FALSE(controller->isVisible());
    auto& one = startCopy();
    ASSERT_TRUE(controller->isVisible());
    ASSERT_EQ(listedTransferRecords(center).size(), 1u);
    frame = settledFrame();
    EXPECT_FALSE(frame.intersects(menus)) << "with one card the window covers the menus: window " << frame.x()
                                          << "," << frame.y() << ", menus end at " << menus.bottom();

    // Where the user puts it, clear of the menus, it opens again.
    const QPoint asked(screen.left() + 40, menus.bottom() + 120);
    ASSERT_TRUE(xdotool({QStringLiteral("windowmove"), QString::number(controller->window().winId()),
                         QString::number(asked.x()), QString::number(asked.y())}));
    ASSERT_TRUE(runEventsUntil(
        [&] { return (controller->window().frameGeometry().topLeft() - asked).manhattanLength() < 60; }, 5000))
        << controller->window().frameGeometry().x() << "," << controller->window().frameGeometry().y();
    const QPoint chosen = settledFrame().topLeft();
    finish(one);
    ASSERT_FALSE(controller->isVisible());
    startCopy();
    frame = settledFrame();
    EXPECT_EQ(frame.topLeft(), chosen) << "the place the user chose";
}

// Run by the test above, on the screen its environment gives.
class WindowsOnASmallScreenPart : public ShellTest {
protected:
    void SetUp() override
    {
        const QStringList size = qEnvironmentVariable("SORVEL_SCREEN").split(QLatin1Char('x'));
        ASSERT_GE(size.size(), 2) << "run by WindowsOnASmallScreen, on a screen it names";
        screen = QGuiApplication::primaryScreen()->availableGeometry();
        ASSERT_EQ(screen.size(), QSize(size[0].toInt(), size[1].toInt()));
    }

    // Waits until openbox has framed the window and the frame has stayed the same for half a second.
    static QRect settledFrame(QWidget& window)
    {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_TRUE(runEventsUntil([&] {
            return window.frameGeometry().height() > window.geometry().height();
        })) << "openbox frames the window";
        QRect last;
        int still = 0;
        runEventsUntil([&] {
            const QRect now = window.frameGeometry();
            still = now == last ? still + 1 : 0;
            last = now;
            QTest::qWait(25);
            return still >= 20;
        });
        return last;
    }

    // The window's whole frame, title bar and status bar included, lies on the screen.
    void expectOnTheScreen(QWidget& window, const std::string& which)
    {
        const QRect frame = settledFrame(window);
        EXPECT_TRUE(screen.contains(frame)) << which << " " << frame.x() << "," << frame.y() << " "
                                            << frame.width() << "×" << frame.height() << " leaves the screen";
        auto* status = window.findChild<StatusBarView*>();
        ASSERT_NE(status, nullptr);
        EXPECT_LE(status->mapToGlobal(QPoint(0, status->height())).y(), screen.bottom() + 1)
            << which << ": the status bar ends below the screen";
    }

    std::vector<BrowserWindow*> browserWindows() const
    {
        std::vector<BrowserWindow*> windows;
        for (auto* controller : app->windowControllers()) {
            if (auto* window = controller->window();
                window != nullptr && std::find(windows.begin(), windows.end(), window) == windows.end()) {
                windows.push_back(window);
            }
        }
        return windows;
    }

    QRect screen;
};

// With no saved frame, the first window opens inside the screen's available area, at the width of the
// default frame where the screen has room for it.
TEST_F(WindowsOnASmallScreenPart, DISABLED_TheFirstWindowFitsTheScreen)
{
    launch();
    auto* browser = primary().window();
    expectOnTheScreen(*browser, "the first window");
    const int decoration = browser->frameGeometry().width() - browser->width();
    EXPECT_GE(browser->width(), std::min(1180, screen.width() - decoration))
        << "the width of the default frame, or the screen's";
}

// File ▸ New Window cascades the new window from the front one, whose frame fills the screen's height:
// the new one stays on the screen, and stands apart from the front one.
TEST_F(WindowsOnASmallScreenPart, DISABLED_ANewWindowFitsTheScreen)
{
    launch();
    auto* first = primary().window();
    expectOnTheScreen(*first, "the first window");
    ASSERT_TRUE(app->menu()->trigger(Command::newMainWindow));
    ASSERT_EQ(app->windowControllers().size(), 2u);
    auto* created = app->windowControllers().back()->window();
    ASSERT_NE(created, first);
    expectOnTheScreen(*created, "the new window");
    EXPECT_NE(created->frameGeometry().topLeft(), first->frameGeometry().topLeft())
        << "over the front window";
}

// The transfers window, restored at a frame whose content fits the screen but whose title bar does not,
// opens on the screen too.
TEST_F(WindowsOnASmallScreenPart, DISABLED_ARestoredTransfersWindowFitsTheScreen)
{
    const QSize size(560, 260);
    const std::string saved = std::to_string(screen.width() - size.width() - 40) + " " +
                              std::to_string(screen.height() - size.height() - 5) + " " +
                              std::to_string(size.width()) + " " + std::to_string(size.height());
    AppStateStore::shared().update([&](AppState& state) { state.transferWindowFrame = saved; });
    launch();
    settledFrame(*primary().window());
    auto& transfers = TransferWindowController::shared();
    transfers.showTransfers();
    const QRect frame = settledFrame(transfers.window());
    EXPECT_TRUE(screen.contains(frame))
        << "saved at " << saved << ", the window " << frame.x() << "," << frame.y() << " " << frame.width()
        << "×" << frame.height() << " leaves the screen";
    transfers.window().close();
}

// A frame saved where its content fitted the screen but its title bar did not (as the cascaded window
// was saved), and what the program saves of the windows it restored from it, open on the screen.
TEST_F(WindowsOnASmallScreenPart, DISABLED_ARestoredWindowFitsTheScreen)
{
    WindowSnapshot other;
    other.frame = std::to_string(73) + " 24 " + std::to_string(std::min(1180, screen.width() - 73)) + " " +
                  std::to_string(screen.height() - 25);
    PaneSnapshot pane;
    pane.location = local(dir.path());
    TabSnapshot tab;
    tab.panes = {pane, pane};
    other.tabs = {tab};
    AppStateStore::shared().update([&](AppState& state) { state.otherWindows = std::vector{other}; });
    launch();
    ASSERT_EQ(browserWindows().size(), 2u);
    for (auto* window : browserWindows()) {
        expectOnTheScreen(*window, window == primary().window() ? "the first window" : "the restored window");
    }
    restart();
    ASSERT_EQ(browserWindows().size(), 2u);
    for (auto* window : browserWindows()) {
        expectOnTheScreen(*window, window == primary().window() ? "the first window, after a restart"
                                                                : "the restored window, after a restart");
    }
}

} // namespace
