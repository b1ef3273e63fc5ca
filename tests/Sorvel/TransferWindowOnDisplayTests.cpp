// The transfers window on a real X server (Xvfb): after a copy that went well it stays while the
// pointer is inside it and orders itself out once xdotool moves the pointer away. The test runs this
// test program again under xvfb-run, where the part marked for the display does the work.
#include <QCursor>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include "Sorvel/Operations/OperationCenter.h"
#include "SorvelBase/Settings/Settings.h"
#include "tests/Sorvel/AppTestSupport.h"
#include "tests/Sorvel/DisplayRunSupport.h"
#include "tests/Sorvel/OperationsTestSupport.h"
#include "tests/Sorvel/TransfersTestSupport.h"

using namespace sorvel;
using namespace sorvel::app;
using namespace sorvel::testing;

namespace {

// Runs in two processes: the outer test starts this same executable under xvfb-run with a filter
// for the inner test, and this variable tells the inner test that it is on its own display. There
// xdotool moves a real X pointer, while the controller's delays still come from ManualTimers. The
// outer test judges the inner one by its exit code and its printed summary.
constexpr const char* onDisplayVariable = "SORVEL_TRANSFERS_ON_DISPLAY";

// True only if the tool started, ended within 10 seconds and returned 0. Qt may not have seen the
// move by then, so callers wait for its effect with runEventsUntil.
bool movePointer(int x, int y)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(x), QString::number(y)});
    return tool.waitForFinished(10000) && tool.exitCode() == 0;
}

std::string selfPath()
{
    char self[4096];
    // readlink does not terminate the text, so one byte is held back for the zero. On failure it
    // returns -1, and the result is an empty string.
    const auto n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    self[n > 0 ? n : 0] = '\0';
    return self;
}

TEST(TransferWindowOnDisplay, TheWindowWaitsForThePointerToLeaveBeforeItCloses)
{
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QString::fromLatin1(onDisplayVariable), QStringLiteral("1"));
    // Without the session's DISPLAY the child cannot open its window on the user's screen;
    // xvfb-run sets a display of its own.
    environment.remove(QStringLiteral("DISPLAY"));
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QStringLiteral("xvfb-run"),
              ownDisplayArguments() + QStringList{QString::fromStdString(selfPath()),
                                                  QStringLiteral("--gtest_filter=TransferWindowOnDisplayPart.*")});
    ASSERT_TRUE(run.waitForFinished(120000)) << "the run on the display did not end";
    const auto output = run.readAll().toStdString();
    EXPECT_EQ(run.exitCode(), 0) << output;
    // A filter that matches nothing also exits with 0, so the summary has to show that one test
    // really ran.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

class TransferWindowOnDisplayPart : public OperationsTest {};

TEST_F(TransferWindowOnDisplayPart, DisplayPart)
{
    if (!qEnvironmentVariableIsSet(onDisplayVariable)) {
        return; // run by the test above, on its own display
    }
    SettingsKey::registerDefaults(SettingsStore::standard());
    // Parks the pointer in the screen's corner, so that it is not already inside when the window
    // opens.
    ASSERT_TRUE(movePointer(5, 5));
    OperationCenter center;
    auto owned = std::make_unique<ManualTimers>();
    auto* timers = owned.get();
    TransferWindowController controller(center, std::move(owned));
    auto* record = new OperationRecord(QStringLiteral("Copying “a”"), OperationRecord::Kind::copy,
                                       OperationRecord::SamplerClock::manual([] { return 0.0; }));
    center.insert(record);
    controller.operationStarted(*record, false);
    record->update(progressOf(TransferPhase::transferring, 10, 100));
    timers->advance(TransferWindowController::autoOpenDelay);
    ASSERT_TRUE(controller.isVisible());
    // The window has to be on the display before its geometry is used to aim the pointer.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&controller.window()));

    const QPoint inside = controller.window().geometry().center();
    ASSERT_TRUE(movePointer(inside.x(), inside.y()));
    // Qt must have taken in the pointer's arrival before the record ends, or the closing would not
    // know that it has to wait.
    ASSERT_TRUE(runEventsUntil([&] { return controller.window().underMouse(); }));
    record->setState(OperationRecord::State::succeeded);
    controller.operationFinished(*record);
    timers->advance(TransferWindowController::autoCloseDelay + 0.1);
    EXPECT_TRUE(controller.isVisible()) << "the pointer is inside";
    EXPECT_TRUE(controller.waitingForPointer());
    EXPECT_FALSE(record->hiddenInTransfersWindow());

    const QRect frame = controller.window().frameGeometry();
    // Aims to the right of and below the frame, with y held to at most 990: a bottom of 700 gives
    // 800, a bottom of 950 gives 990.
    ASSERT_TRUE(movePointer(frame.right() + 200, frame.bottom() + 100 < 990 ? frame.bottom() + 100 : 990));
    // The timers stand still from here on, so only the pointer's leaving can close the window.
    EXPECT_TRUE(runEventsUntil([&] { return !controller.isVisible(); })) << "closes once the pointer left";
    EXPECT_TRUE(record->hiddenInTransfersWindow());
}

} // namespace
