// A shell test killed (SIGKILL) in the middle of its run leaves nothing it started running: its session
// bus, the program it launched, the program's predecessor, its X server, its compositor, the copy of
// itself it runs in a home of its own, and what each of them started.
#include <string>

#include <gtest/gtest.h>

#include "tests/Support/KilledTestRun.h"

namespace sorvel::testing {
namespace {

using std::chrono_literals::operator""ms;

// Moments inside each test's run, with time for the tests to end by themselves only in the display runs.
INSTANTIATE_TEST_SUITE_P(
    , KilledTest,
    ::testing::Values(
        KillPoint{"ProgramLaunchAsItsBusStarts",
                  "ProgramLaunch."
                  "AStartInstallsTheDesktopEntryGivesInterruptedRenamesTheirNamesBackAndLogsLaunchAndQuit",
                  "dbus-daemon", 0ms},
        KillPoint{"ProgramLaunchAsTheProgramStarts",
                  "ProgramLaunch."
                  "AStartInstallsTheDesktopEntryGivesInterruptedRenamesTheirNamesBackAndLogsLaunchAndQuit",
                  "sorvel", 0ms},
        KillPoint{
            "ProgramLaunchWhileTheProgramRuns",
            "ProgramLaunch.TheFileManagerSettingDecidesWhoOpensFoldersAndWhetherOthersRevealInTheProgram",
            "sorvel", 150ms},
        KillPoint{"LifecycleTest",
                  "LifecycleTest.TheQuitSignalDuringACopyAsksAndLettingItFinishKeepsEverythingRunning",
                  "dbus-daemon", 0ms},
        KillPoint{"SettingsRelaunch", "SettingsRelaunch.TheNewInstanceWaitsForTheOldProcessToEnd", "sorvel",
                  100ms},
        KillPoint{"ConnectOnDisplay", "ConnectOnDisplay.CtrlKTheSheetAndTrustAndConnectShowTheServersHome",
                  "sorvel", 1000ms},
        KillPoint{"WindowsOnWayland", "WindowsOnDisplay.TheWindowTestsPassOnTheDisplay/wayland", "weston",
                  1000ms}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace sorvel::testing
