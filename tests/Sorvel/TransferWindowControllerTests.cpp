// The transfers window's opening and closing around operations on a clock the test advances, its
// height fitted to the content, the saved frame and the placement on the user's screen.
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include "Sorvel/Operations/OperationCenter.h"
#include "Sorvel/Sheets/SheetPresenter.h"
#include "Sorvel/State/AppStateStore.h"
#include "Sorvel/Transfers/TransferWindowGeometry.h"
#include "Sorvel/Transfers/TransferWindowView.h"
#include "Sorvel/Window/WindowActivation.h"
#include "SorvelBase/Settings/Settings.h"
#include "tests/Sorvel/AppTestSupport.h"
#include "tests/Sorvel/OperationsTestSupport.h"
#include "tests/Sorvel/TransfersTestSupport.h"
#include "tests/Support/LogRecorder.h"

using namespace sorvel;
using namespace sorvel::app;
using namespace sorvel::testing;
using State = OperationRecord::State;
using Kind = OperationRecord::Kind;

namespace {

// Drives a transfers window controller by hand: the fixture inserts a record into the operation
// center, reports its start and end to the controller, and advances ManualTimers, so the opening
// and closing delays pass without real waiting. The outcome is read back from the window's
// visibility, the records' hidden flags and the recorded log messages. Settings, application state
// and keyboard policy live outside the fixture, so tests that change them set them up or put them
// back. The geometry tests at the end need no window and check plain calculations on rectangles
// and heights.
class TransferWindowControllerTest : public OperationsTest {
protected:
    TransferWindowControllerTest()
    {
        // Registering the defaults and removing stored values makes a test start from the default
        // settings, whatever an earlier one stored.
        SettingsKey::registerDefaults(SettingsStore::standard());
        SettingsStore::standard().remove(SettingsKey::transferWindowAutoOpen);
        SettingsStore::standard().remove(SettingsKey::transferWindowAutoClose);
        // The controller takes ownership of the timers. The raw pointer kept here lets a test
        // advance them and is valid only while that controller lives.
        auto owned = std::make_unique<ManualTimers>();
        timers = owned.get();
        controller = std::make_unique<TransferWindowController>(center, std::move(owned));
        operationServices().transferWindow = controller.get();
        // The pointer well away from wherever the window opens.
        QCursor::setPos(-500, -500);
    }
    ~TransferWindowControllerTest() override
    {
        SettingsStore::standard().remove(SettingsKey::transferWindowAutoOpen);
        // Ends the controller, and with it the timers it owns, while the center it was built over
        // still exists.
        controller.reset();
    }

    // The record goes into the center before the controller hears of its start, as an operation
    // that is already listed. Passing true for immediately asks for the window without the opening
    // delay. Tests go on reading the returned record after its end, to see whether its card was
    // hidden.
    OperationRecord& start(Kind kind = Kind::copy, bool immediately = false)
    {
        // The sampler clock stands still at 0, so nothing the record measures depends on how fast
        // the test runs.
        auto* record = new OperationRecord(QStringLiteral("Copying"), kind, OperationRecord::SamplerClock::manual([] {
                                               return 0.0;
                                           }));
        center.insert(record);
        controller->operationStarted(*record, immediately);
        return *record;
    }
    // The state is set before the controller is told, so it finds the record already finished.
    // Tests of a failure with an issue call fail() and operationFinished() themselves instead.
    void end(OperationRecord& record, State state = State::succeeded)
    {
        record.setState(state);
        controller->operationFinished(record);
    }
    bool visible() const { return controller->isVisible(); }

    OperationCenter center;
    // Borrowed from the controller. It has to be set again whenever a test replaces the
    // controller, as the saved frame test does.
    ManualTimers* timers = nullptr;
    std::unique_ptr<TransferWindowController> controller;
};

TEST_F(TransferWindowControllerTest, ACopyEndingWithinTheDelayNeverShowsTheWindow)
{
    auto& record = start();
    // Stops just short of the opening delay, which the next test places between 0.59 and 0.61.
    timers->advance(0.59);
    end(record);
    // Running on far past the delay shows that the end cancelled the pending opening and did not
    // merely come before it. The record stays unhidden because no window ever showed its card.
    timers->advance(10);
    EXPECT_FALSE(visible());
    EXPECT_FALSE(record.hiddenInTransfersWindow());
}

TEST_F(TransferWindowControllerTest, ALongerCopyShowsAfterTheDelayAndHidesAfterItsEnd)
{
    LogRecorder log;
    auto& record = start();
    timers->advance(0.59);
    EXPECT_FALSE(visible());
    // 0.59 + 0.02 = 0.61 crosses the opening delay, so these two steps pin it to within 0.02.
    timers->advance(0.02);
    ASSERT_TRUE(visible());
    EXPECT_FALSE(QGuiApplication::focusWindow() == controller->window().windowHandle())
        << "an automatic opening does not take the keyboard";
    ASSERT_EQ(log.withMessage("Transfers window shown").size(), 1u);
    EXPECT_EQ(log.withMessage("Transfers window shown")[0].params->at("activate"), "false");

    // Time passing while the record still runs must not count towards closing; the wait begins
    // with the end below.
    timers->advance(3);
    end(record);
    // 1.49 keeps the window and 1.51 closes it, which pins the closing delay from both sides as
    // above.
    timers->advance(1.49);
    EXPECT_TRUE(visible());
    timers->advance(0.02);
    EXPECT_FALSE(visible());
    EXPECT_TRUE(record.hiddenInTransfersWindow()) << "its card leaves the list";
    EXPECT_EQ(log.withMessage("Transfers window closed automatically").size(), 1u);
    // This relies on withMessage comparing whole messages, since the text is also the beginning of
    // the automatic closing message found once just above.
    EXPECT_TRUE(log.withMessage("Transfers window closed").empty()) << "ordering out is no close";
}

TEST_F(TransferWindowControllerTest, ASecondStartDuringTheWaitKeepsTheWindowOpen)
{
    auto& first = start();
    timers->advance(1);
    ASSERT_TRUE(visible());
    end(first);
    // 1 is less than the closing delay of about 1.5, so the second operation starts while the
    // window is still open and waiting to close.
    timers->advance(1);
    auto& second = start();
    // Far more than the rest of the first wait. A closing timer that survived the second start
    // would hide the window here.
    timers->advance(5);
    EXPECT_TRUE(visible());
    EXPECT_FALSE(first.hiddenInTransfersWindow());
    // The last running record's end starts a fresh wait, and 1.6 later both cards leave together,
    // the first one included although it ended much earlier.
    end(second);
    timers->advance(1.6);
    EXPECT_FALSE(visible());
    EXPECT_TRUE(first.hiddenInTransfersWindow());
    EXPECT_TRUE(second.hiddenInTransfersWindow());
}

TEST_F(TransferWindowControllerTest, ADragOutShowsAtOnce)
{
    // No timer is advanced, so the window can only come from the immediate flag and not from the
    // delay.
    start(Kind::copy, true);
    EXPECT_TRUE(visible());
}

TEST_F(TransferWindowControllerTest, AFailureShowsTheWindowEvenWithAutomaticOpeningOffAndItStays)
{
    // The fixture's destructor removes this value again, so it does not reach later tests.
    SettingsStore::standard().set(SettingsKey::transferWindowAutoOpen, false);
    auto& record = start();
    // Well past the opening delay: with the setting off, a plain running copy never opens the
    // window.
    timers->advance(2);
    EXPECT_FALSE(visible());
    record.add(TransferIssue::posix(EACCES, TransferIssue::Stage::writeDestination, "/dest/a"));
    EXPECT_FALSE(visible()) << "a problem of a running record waits for its end";
    // fail() ends the record with an issue, and the controller is told afterwards, in the same
    // order as end() uses.
    record.fail(TransferIssue::posix(EIO, TransferIssue::Stage::writeDestination, "/dest/b"));
    controller->operationFinished(record);
    EXPECT_TRUE(visible());
    // Several times the closing delay. A failed record does not start the automatic closing, so
    // the user can still read what went wrong.
    timers->advance(10);
    EXPECT_TRUE(visible());
    EXPECT_FALSE(record.hiddenInTransfersWindow());
}

TEST_F(TransferWindowControllerTest, AProblemShowsTheWindowAtOnceWithAutomaticOpeningOn)
{
    auto& record = start();
    // Neither a timer step nor a controller call follows, so the controller has to learn of the
    // problem from the record itself.
    record.add(TransferIssue::posix(EACCES, TransferIssue::Stage::writeDestination, "/dest/a"));
    EXPECT_TRUE(visible());
}

TEST_F(TransferWindowControllerTest, WithThePointerInsideTheWindowWaitsUntilItLeaves)
{
    // The window's own enter and leave events tell where the pointer is, not the pointer's last known
    // position: a Wayland client knows it only inside its own windows.
    LogRecorder log;
    auto& record = start();
    timers->advance(1);
    ASSERT_TRUE(visible());
    // The fixture parked the real pointer at -500, -500, so this event is the only sign that the
    // pointer is inside.
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QCoreApplication::sendEvent(&controller->window(), &enter);
    end(record);
    // 2 is past the closing delay. The controller now waits for the pointer instead of closing,
    // and says so once in the log.
    timers->advance(2);
    EXPECT_TRUE(visible()) << "the pointer is inside, wherever QCursor::pos() says it is";
    EXPECT_TRUE(controller->waitingForPointer());
    EXPECT_EQ(log.withMessage("Transfers window closes once the pointer leaves it").size(), 1u);

    // No timer is advanced after this event, so the closing has to follow from the leave itself.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&controller->window(), &leave);
    EXPECT_FALSE(visible()) << "closes at once, without a second delay";
    EXPECT_TRUE(record.hiddenInTransfersWindow());
}

TEST_F(TransferWindowControllerTest, APointerPositionLeftInsideTheWindowDoesNotHoldItOpen)
{
    auto& record = start();
    timers->advance(1);
    ASSERT_TRUE(visible());
    // The last position inside, as a Wayland client keeps it after the pointer left without the
    // window hearing of it while hidden: no enter event, so the pointer is not inside.
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QCoreApplication::sendEvent(&controller->window(), &enter);
    // Hiding with the enter event still unanswered by a leave is the case under test: showing the
    // window again must forget that the pointer was inside.
    controller->window().hide();
    controller->show(false);
    // Puts the pointer's reported position inside as well, so a controller that asked
    // QCursor::pos() would wrongly wait here.
    QCursor::setPos(controller->window().frameGeometry().center());
    end(record);
    timers->advance(2);
    EXPECT_FALSE(visible());
    EXPECT_FALSE(controller->waitingForPointer());
}

// The desktop's rules for the keyboard as a Wayland compositor has them, for one test.
class KeyboardPolicyScope {
public:
    // keyboardPolicy() hands out a reference to shared state. The exchange installs the new policy
    // and keeps the previous one in a single step.
    explicit KeyboardPolicyScope(WindowActivation::KeyboardPolicy policy)
        : saved_(std::exchange(WindowActivation::keyboardPolicy(), policy))
    {
    }
    // Restoring in the destructor also covers a failed ASSERT, which leaves the test early;
    // otherwise later tests would run under this policy.
    ~KeyboardPolicyScope() { WindowActivation::keyboardPolicy() = saved_; }

private:
    WindowActivation::KeyboardPolicy saved_;
};

TEST_F(TransferWindowControllerTest, WhereShowingTakesTheKeyboardItGoesBackAtOnceAnOpenQuestionFirst)
{
    // Showing a window activates it here, but the program is able to hand the keyboard back
    // afterwards.
    KeyboardPolicyScope wayland({.showsWithoutActivating = false, .handsKeyboardBack = true});
    QWidget browser;
    browser.resize(600, 400);
    browser.show();
    browser.activateWindow();
    // The browser must really hold the keyboard before the window opens, or there would be nothing
    // to give it back to.
    ASSERT_TRUE(runEventsUntil([&] { return QApplication::activeWindow() == &browser; }));
    auto activatedByTheDesktop = [&] {
        // The compositor activates every window it maps.
        controller->window().activateWindow();
        return runEventsUntil([&] { return QApplication::activeWindow() != &controller->window(); });
    };

    auto& first = start();
    timers->advance(TransferWindowController::autoOpenDelay);
    ASSERT_TRUE(visible());
    ASSERT_TRUE(activatedByTheDesktop());
    EXPECT_EQ(QApplication::activeWindow(), &browser) << "the keyboard went back to the window that had it";
    end(first);
    // The extra 0.1 takes the clock safely past the delay. The first round has to be closed before
    // the second opening can be tested.
    timers->advance(TransferWindowController::autoCloseDelay + 0.1);
    ASSERT_FALSE(visible());

    // A question open on the browser window keeps the keyboard.
    auto sheet = SheetPresenter::present<int>(
        &browser, std::nullopt, -1,
        [](std::function<void(int)>) { return new QLabel(QStringLiteral("question")); }, [](int) {});
    // The sheet's window may not exist until events have run, so the pointer is checked before its
    // visibility.
    ASSERT_TRUE(runEventsUntil([&] { return sheet->window() != nullptr && sheet->window()->isVisible(); }));
    sheet->window()->activateWindow();
    ASSERT_TRUE(runEventsUntil([&] { return QApplication::activeWindow() == sheet->window(); }));
    auto& second = start();
    timers->advance(TransferWindowController::autoOpenDelay);
    ASSERT_TRUE(visible());
    ASSERT_TRUE(activatedByTheDesktop());
    // Both the browser and its sheet are open. The keyboard returns to the sheet, because the
    // window that had it last is the one with the question.
    EXPECT_EQ(QApplication::activeWindow(), sheet->window());
    sheet->withdraw();
    end(second);

    // Once the moment of the opening is past, activating the window is the user's doing.
    timers->advance(TransferWindowController::keyboardReturnWindow);
    // The end of the second record has already started the closing wait, so the window must still
    // be open here. That holds as long as keyboardReturnWindow is shorter than autoCloseDelay.
    controller->window().activateWindow();
    EXPECT_TRUE(runEventsUntil([&] { return QApplication::activeWindow() == &controller->window(); }));
}

TEST_F(TransferWindowControllerTest, WhereTheKeyboardCannotBeGivenBackTheWindowWaitsUntilTheUserAsks)
{
    // With both flags false, showing would take the keyboard and nothing could return it, so the
    // controller does not open the window by itself.
    KeyboardPolicyScope weston({.showsWithoutActivating = false, .handsKeyboardBack = false});
    LogRecorder log;
    auto& record = start();
    // Three occasions follow one another: the opening delay runs out, a problem is added and the
    // record fails. None of them shows the window, and the log still mentions the waiting just
    // once.
    timers->advance(1);
    record.add(TransferIssue::posix(EACCES, TransferIssue::Stage::writeDestination, "/dest/a"));
    end(record, State::failed);
    EXPECT_FALSE(visible()) << "neither the opening nor the problem shows it by itself";
    EXPECT_TRUE(controller->waitingToBeAsked());
    EXPECT_EQ(log.withMessage("Transfers window waits until asked").size(), 1u);

    // The user's own request opens the window in spite of the policy and ends the waiting.
    controller->showTransfers();
    EXPECT_TRUE(visible()) << "the Window menu and the operations button ask for it";
    EXPECT_FALSE(controller->waitingToBeAsked());
}

TEST_F(TransferWindowControllerTest, TheFrameIsKeptInTheApplicationState)
{
    controller->show(false);
    // The frame may be saved only after events have run, so the test waits for it instead of
    // reading the state straight after show().
    ASSERT_TRUE(runEventsUntil([&] { return AppStateStore::shared().state().transferWindowFrame.has_value(); }));
    auto saved = WindowFrame::parse(*AppStateStore::shared().state().transferWindowFrame);
    ASSERT_TRUE(saved);
    // Compares the size alone; where the window stands is left to the placement tests.
    EXPECT_EQ(saved->size(), QSizeF(controller->window().size()));
}

// Where the program places its windows (X11), the window opens where it was, or centred on the screen:
// a size saved under Wayland, which tells no position, never leaves it at the screen's corner over the
// main window's menus.
TEST_F(TransferWindowControllerTest, TheWindowOpensAtItsSavedFrameOrCentredNeverAtTheCorner)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        std::optional<std::string> saved;
        std::optional<QPoint> at; // none: centred
        QSize size;
    };
    // The saved text is either a width and height or x, y, width and height. "600 300" therefore
    // gives a size without a position and is centred, while "40 50 600 300" opens at 40, 50.
    const Case cases[] = {
        {std::nullopt, std::nullopt, QSize(560, 460)},
        {std::string("600 300"), std::nullopt, QSize(600, 300)},
        {std::string("40 50 600 300"), QPoint(40, 50), QSize(600, 300)},
    };
    for (const auto& c : cases) {
        // The state is written before the controller is built, so its window opens from this
        // case's frame.
        AppStateStore::shared().update([&](AppState& state) { state.transferWindowFrame = c.saved; });
        auto owned = std::make_unique<ManualTimers>();
        // The new controller brings its own timers, so the fixture's pointer has to follow.
        timers = owned.get();
        controller = std::make_unique<TransferWindowController>(center, std::move(owned));
        controller->show(false);
        const QWidget& window = controller->window();
        const std::string what = c.saved.value_or("nothing saved");
        // Only the width is compared, because the height is fitted to the content and need not
        // equal the saved one.
        EXPECT_EQ(window.size().width(), c.size.width()) << what;
        if (c.at) {
            EXPECT_EQ(window.pos(), *c.at) << what;
        } else {
            // A tolerance of 8 pixels leaves room for rounding and window borders when the centres
            // are compared.
            EXPECT_LE(std::abs(window.frameGeometry().center().x() - area.center().x()), 8) << what;
            EXPECT_NE(window.pos(), area.topLeft()) << what;
        }
        // Ending the controller inside the loop keeps one case's window from saving its frame over
        // the next case's.
        controller.reset();
    }
}

TEST_F(TransferWindowControllerTest, TheHeightFollowsTheContentUntilTheUserSizesTheWindow)
{
    auto& record = start(Kind::copy, true);
    record.update(progressOf(TransferPhase::transferring, 10, 100));
    // The footer has no height until the first layout, and a fit computed before that would be
    // wrong.
    ASSERT_TRUE(runEventsUntil([&] { return controller->view()->footerHeight() > 0; }));
    // Fitted: content height of the cards and the footer, at least the minimum.
    const auto* view = controller->view();
    // Cards are rounded up before the footer is added, and the sum is rounded up again. Cards of
    // 300.4 and a footer of 44 give 301 + 44 = 345; a footer of 44 alone gives the minimum of 260.
    // The lambda reads the view anew on each call, as its heights change while the layout settles.
    auto fitted = [&] { return std::max(260.0, std::ceil(view->footerHeight() + std::ceil(view->cardsHeight()))); };
    ASSERT_TRUE(runEventsUntil([&] { return std::abs(controller->window().height() - fitted()) <= 1; }))
        << controller->window().height() << " vs " << fitted() << " user sized " << controller->userSized();
    // Without a card height, the fit above could have been met by the minimum alone.
    EXPECT_GT(view->cardsHeight(), 0);

    // A resize the program did not make is the user's: the height stays from then on.
    controller->window().resize(controller->window().width(), 600);
    EXPECT_TRUE(controller->userSized());
    // A second card makes the content taller, which would move the height away from 600 if the
    // window were still being fitted.
    start(Kind::copy, true).update(progressOf(TransferPhase::transferring, 10, 100));
    // Two passes give a posted layout, and a resize that it might post in turn, the chance to run
    // before the height is checked.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(controller->window().height(), 600);
    // close() stands for the user's close and gives the height back to the fitting.
    controller->window().close();
    EXPECT_FALSE(controller->userSized()) << "the user's close ends it";
}

TEST_F(TransferWindowControllerTest, CtrlWIsTheUsersClose)
{
    auto& record = start(Kind::copy, true);
    record.update(progressOf(TransferPhase::transferring, 10, 100));
    ASSERT_TRUE(visible());
    // A hand resize first, to any height but the present one (an earlier test may have left 600).
    controller->window().resize(controller->window().width(), controller->window().height() + 40);
    ASSERT_TRUE(controller->userSized());
    // The key press is sent once the window is active, because Qt matches shortcuts against the
    // active window.
    controller->window().activateWindow();
    ASSERT_TRUE(runEventsUntil([&] { return QApplication::activeWindow() == &controller->window(); }));
    QTest::keyClick(&controller->window(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(visible());
    EXPECT_FALSE(controller->userSized()) << "the user's close ends the hand sizing";
}

TEST_F(TransferWindowControllerTest, AskedForAMinimisedWindowComesBack)
{
    auto& record = start(Kind::copy, true);
    ASSERT_TRUE(visible());
    controller->window().showMinimized();
    ASSERT_TRUE(controller->window().isMinimized());
    // show(false) is the automatic opening and leaves a minimised window alone, while
    // showTransfers() is the user's request and restores it.
    controller->show(false);
    EXPECT_TRUE(controller->window().isMinimized())
        << "a window shown on its own stays where the user put it";
    controller->showTransfers();
    EXPECT_FALSE(controller->window().isMinimized());
    EXPECT_TRUE(visible());
    end(record);
}

TEST(TransferWindowGeometry, TheFittedHeightIsTheContentWithinTheMinimumAndTheScreen)
{
    // A visible height of 0 means that no screen bounds the window, and a notice of 0 means that
    // there is none.
    struct Case {
        const char* name;
        double cards, footer, notice, visible, title;
        double expected;
    };
    // The cap is the visible height less the title and a further 16: 700 - 28 - 16 = 656, and 250
    // - 28 - 16 = 206, which wins although it is below 260. With the notice, 300 + 44 + 30.5 =
    // 374.5 rounds up to 375.
    const Case cases[] = {
        {"cards and footer, rounded up", 300.4, 44, 0, 0, 0, 345},
        {"an empty list keeps the minimum", 0, 44, 0, 0, 0, 260},
        {"a 700 px screen with a 28 px title caps it", 2000, 44, 0, 700, 28, 656},
        {"the screen's cap wins over the minimum", 0, 44, 0, 250, 28, 206},
        {"a notice adds its height", 300, 44, 30.5, 0, 0, 375},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(TransferWindowGeometry::fittedContentHeight(c.cards, c.footer, c.notice, c.visible, c.title),
                         c.expected)
            << c.name;
    }
}

TEST(TransferWindowGeometry, AGrowingWindowKeepsItsTopUnlessItWouldReachTheScreensBottom)
{
    // The frame is 488 high for a content of 460, and that difference of 28 is carried over: a
    // content of 560 gives a frame of 588. It ends at 688, clear of the bottom at 1000, so the top
    // stays at 100.
    const QRectF visible(0, 30, 1600, 970);
    EXPECT_EQ(TransferWindowGeometry::fittedFrame({100, 100, 560, 488}, 460, 560, visible), QRectF(100, 100, 560, 588));
    // 100 + 908 would end beyond 8 above the visible bottom at 1000: it moves up to end at 992.
    EXPECT_EQ(TransferWindowGeometry::fittedFrame({100, 100, 560, 488}, 460, 880, visible), QRectF(100, 84, 560, 908));
    EXPECT_EQ(TransferWindowGeometry::fittedFrame({100, 100, 560, 488}, 460, 860, QRectF()), QRectF(100, 100, 560, 888))
        << "without a screen nothing bounds it";
}

// The main window's title bar, menu bar and toolbar end at 200 across x 210–1390 of a 1600 × 1000 screen.
TEST(TransferWindowGeometry, TheWindowStandsBesideOrBelowTheMainWindowsMenusNeverOverThem)
{
    const QRectF visible(0, 0, 1600, 1000);
    const QRectF menus(210, 100, 1180, 100);
    struct Case {
        const char* name;
        QRectF frame, menus, placed;
    };
    // A gap of 8 is kept throughout. Below the menus that is 200 + 8 = 208, and the height left is
    // 1000 - 8 - 208 = 784. On the right it is 1000 + 8 = 1008, and on the left 600 - 8 - 300 =
    // 292. With menus down to 800 the minimum of 288 wins, even though 808 + 288 = 1096 passes the
    // screen's bottom.
    const Case cases[] = {
        {"clear of them, it stays", {520, 270, 560, 488}, menus, {520, 270, 560, 488}},
        {"beside them, it stays", {1400, 40, 190, 300}, menus, {1400, 40, 190, 300}},
        {"over them with no room beside, below them", {520, 28, 560, 488}, menus, {520, 208, 560, 488}},
        {"too tall below them, shortened to the screen's bottom", {520, 28, 560, 964}, menus, {520, 208, 560, 784}},
        {"never shorter than the minimum", {520, 28, 560, 964}, {210, 100, 1180, 700}, {520, 808, 560, 288}},
        {"room on the right: beside them", {300, 50, 300, 400}, {100, 40, 900, 100}, {1008, 50, 300, 400}},
        {"room on the left only: beside them there", {700, 50, 300, 400}, {600, 40, 900, 100}, {292, 50, 300, 400}},
        {"no main window: it stays", {520, 28, 560, 488}, QRectF(), {520, 28, 560, 488}},
    };
    // 288 is the least frame height, matching the minimum content of 260 plus a title of 28.
    for (const auto& c : cases) {
        EXPECT_EQ(TransferWindowGeometry::clearOfMenus(c.frame, c.menus, visible, 288), c.placed) << c.name;
    }

    // Growing below them, it stops at their bottom and ends at the screen's bottom; elsewhere it may
    // climb to the screen's top; above them already (the user put it there), it climbs no higher.
    const QRectF below(520, 300, 560, 488);
    EXPECT_EQ(TransferWindowGeometry::highestTop(below, menus, visible), 208);
    // A content of 1000 asks for a frame of 1028. Between the highest top of 208 and the lowest
    // end of 992 only 784 is left, so the frame is moved up and shortened.
    EXPECT_EQ(TransferWindowGeometry::fittedFrame(below, 460, 1000, visible, 208), QRectF(520, 208, 560, 784));
    // x 1400 is to the right of the menus' end at 1390, so they set no limit and the top may climb
    // to 0.
    EXPECT_EQ(TransferWindowGeometry::highestTop({1400, 300, 190, 488}, menus, visible), 0) << "beside them";
    EXPECT_EQ(TransferWindowGeometry::highestTop({520, 50, 560, 488}, menus, visible), 50) << "over them";
}

TEST(TransferWindowGeometry, ASavedFrameOnNoScreenOrBelowTheMinimumGivesTheCentredDefault)
{
    const std::vector<ScreenArea> screens{{{0, 0, 1600, 1000}, {0, 30, 1600, 970}, "one"}};
    struct Case {
        const char* saved;
        bool usable;
    };
    // The minimum of 460 by 260 is itself still usable, and one pixel less in either direction is
    // not. A frame that lies on no screen or cannot be read as numbers is refused too.
    const Case cases[] = {
        {"100 100 560 460", true},
        {"100 100 460 260", true},
        {"100 100 459 460", false},
        {"100 100 560 259", false},
        {"5000 5000 560 460", false},
        {"", false},
        {"not a frame", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TransferWindowGeometry::savedFrameUsable(c.saved, screens), c.usable) << c.saved;
    }
    EXPECT_FALSE(TransferWindowGeometry::savedFrameUsable("100 100 560 460", {})) << "no screen at all";
}

TEST(TransferWindowGeometry, TheWindowMovesOntoTheScreenOfTheUsersWindow)
{
    // The last argument below is the index of the reference screen. Centring uses its visible
    // area: on the right one x is 1600 + (1280 - 560) / 2 = 1960 and y is (700 - 460) / 2 = 120;
    // on the left one x is (1600 - 560) / 2 = 520 and y is 30 + (970 - 460) / 2 = 285. An empty
    // result means that the window need not move.
    const std::vector<ScreenArea> screens{{{0, 0, 1600, 1000}, {0, 30, 1600, 970}, "left"},
                                          {{1600, 0, 1280, 720}, {1600, 0, 1280, 700}, "right"}};
    // Mostly on the left screen, the reference is the right one: centred there.
    EXPECT_EQ(TransferWindowGeometry::placementOnScreen({100, 100, 560, 460}, screens, 1), QRectF(1960, 120, 560, 460));
    // Already there: stays.
    EXPECT_FALSE(TransferWindowGeometry::placementOnScreen({1700, 100, 560, 460}, screens, 1));
    // Larger than the screen: shrunk to its visible area.
    EXPECT_EQ(TransferWindowGeometry::placementOnScreen({100, 100, 1400, 900}, screens, 1), QRectF(1600, 0, 1280, 700));
    // On no screen at all: placed on the reference screen even when that is the first.
    EXPECT_EQ(TransferWindowGeometry::placementOnScreen({9000, 9000, 560, 460}, screens, 0), QRectF(520, 285, 560, 460));
}

} // namespace
