// What the General tab reaches in the application: the file-manager switch makes the program the
// desktop's folder application and gives the earlier one back (xdg-mime as the oracle), and the
// restart quits through the quit path, starting a new instance only when the quit goes ahead; the new
// instance waits for the old process to end before it starts.
#include <csignal>
#include <filesystem>
#include <sys/types.h>

#include <QCheckBox>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>

#include "Sorvel/App/AppRelauncher.h"
#include "Sorvel/Operations/OperationCenter.h"
#include "Sorvel/Operations/OperationTask.h"
#include "Sorvel/Preferences/SettingsServices.h"
#include "Sorvel/Preferences/SettingsTabs.h"
#include "Sorvel/State/SettingsChanges.h"
#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelCore/OpenWith/OwnDesktopEntry.h"
#include "tests/Sorvel/DisplayRunSupport.h"
#include "tests/Sorvel/ShellTestSupport.h"

namespace sorvel::testing {
namespace {

using app::OperationCenter;
using app::OperationRecord;

// Drives a launched application whose operation centre and successor starter are shared by the
// whole process, so the destructor has to put both back: it deletes the records the test left and
// reinstalls the starter kept in `saved`.
class SettingsLaunchTest : public ShellTest {
protected:
    ~SettingsLaunchTest() override
    {
        // The list is copied first, so the loop does not depend on the centre's own list while its
        // records are being deleted.
        for (auto* record : std::vector<OperationRecord*>(OperationCenter::shared().records())) {
            delete record;
        }
        // A test's starter captures its local variables by reference and must not stay installed
        // once that test has returned.
        app::AppRelauncher::successorStarter() = saved;
    }
    // A copy of the centre that runs until it is cancelled.
    static void runningCopy()
    {
        auto* record = new OperationRecord(QStringLiteral("Copying “a” to “b”"), OperationRecord::Kind::copy);
        OperationCenter::shared().insert(record);
        record->setTask(app::OperationTask::start<int>(
            record,
            [] {
                for (;;) {
                    // The loop has no exit of its own, so the task can end only by an exception
                    // leaving this call; the return below merely gives the lambda the int result
                    // that start<int> needs.
                    sleepFor(std::chrono::milliseconds(20));
                }
                return 0;
            },
            [record](app::Outcome<int>) { record->setState(OperationRecord::State::cancelled); }));
    }
    // Waits until the quit question is visible, then clicks the button with exactly this text. A
    // failed assertion here leaves only this helper, and the calling test goes on.
    void answer(const QString& title)
    {
        ASSERT_TRUE(runEventsUntil(
            [&] { return app->quitQuestion() != nullptr && app->quitQuestion()->isVisible(); }));
        for (auto* button : app->quitQuestion()->buttons()) {
            if (button->text() == title) {
                button->click();
                return;
            }
        }
        ADD_FAILURE() << "no button " << title.toStdString();
    }

    // Initialised during construction, before a test body can replace the starter.
    std::function<bool()> saved = app::AppRelauncher::successorStarter();
};

TEST_F(SettingsLaunchTest, TheFileManagerSwitchSetsTheFolderDefaultAndGivesTheEarlierOneBack)
{
    const std::string data = dir / "data";
    const std::string config = dir / "config";
    std::filesystem::create_directories(data + "/applications");
    std::filesystem::create_directories(config);
    writeFile(
        data + "/applications/other-files.desktop",
        "[Desktop Entry]\nType=Application\nName=Other Files\nExec=true %U\nMimeType=inode/directory;\n");
    writeFile(data + "/applications/" + core::OwnDesktopEntry::desktopID,
              "[Desktop Entry]\nType=Application\nName=Sorvel\nExec=true %U\nMimeType=inode/directory;\n");
    // Makes the other program the default beforehand, so that there is an earlier choice to give
    // back.
    writeFile(config + "/mimeapps.list", "[Default Applications]\ninode/directory=other-files.desktop\n");
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::unsetenv("XDG_CURRENT_DESKTOP");
    // The folders are set before the launch, so the program starts with the test's own data and
    // configuration. With XDG_CURRENT_DESKTOP unset, no desktop-specific list takes precedence
    // over the mimeapps.list written above.
    launch();
    // Copied into a string because the pointer from getenv need not stay valid once the variable
    // is unset; the end of the test sets it again from this copy.
    const std::string support = std::getenv("SORVEL_APP_SUPPORT");
    ::unsetenv("SORVEL_APP_SUPPORT");
    app::settingsServices().applyFileViewerSetting = [this] { app->applyFileViewerSetting(); };
    // Asks xdg-mime afresh on each call; its output keeps the final newline, which the expected
    // values therefore include.
    auto folderDefault = [] { return runTool({"xdg-mime", "query", "default", "inode/directory"}).output; };
    ASSERT_EQ(folderDefault(), "other-files.desktop\n");

    app::GeneralSettings tab(app::SettingsChanges::shared());
    auto* fileManager = tab.findChild<QCheckBox*>(SettingsKey::defaultFileViewer);
    ASSERT_FALSE(fileManager->isChecked());
    fileManager->click();
    EXPECT_EQ(folderDefault(), "vantrel.Sorvel.desktop\n");
    fileManager->click();
    EXPECT_EQ(folderDefault(), "other-files.desktop\n");

    // The handler captures this fixture, so it is cleared before the fixture goes away.
    app::settingsServices().applyFileViewerSetting = nullptr;
    ::setenv("SORVEL_APP_SUPPORT", support.c_str(), 1);
}

TEST_F(SettingsLaunchTest, TheRestartStartsANewInstanceOnlyWhenTheQuitGoesAhead)
{
    int started = 0;
    // Counts the starts instead of launching a process, and reports success as a real start would.
    app::AppRelauncher::successorStarter() = [&] {
        ++started;
        return true;
    };
    launch();
    runningCopy();
    // Refused: nothing starts, and a later plain quit does not restart either.
    app::AppRelauncher::relaunch(*app);
    EXPECT_EQ(log.withMessage("Relaunch requested").size(), 1u);
    answer(QStringLiteral("Let Them Finish"));
    // Lets events already queued run, so that a quit or start set off by the answer would show in
    // the checks below.
    QCoreApplication::processEvents();
    EXPECT_FALSE(exited);
    EXPECT_EQ(started, 0);
    app->terminate();
    answer(QStringLiteral("Quit Anyway"));
    ASSERT_TRUE(runEventsUntil([&] { return exited; }));
    EXPECT_EQ(started, 0);

    // Accepted: the new instance starts at the end of the quit path, after the windows were saved.
    launch();
    // The quit question asks about running operations, so this second launch needs a running copy
    // of its own.
    runningCopy();
    app::AppRelauncher::relaunch(*app);
    answer(QStringLiteral("Quit Anyway"));
    ASSERT_TRUE(runEventsUntil([&] { return exited; }));
    // The counter was still 0 after the refused restart and the plain quit, so the single start
    // belongs to this accepted restart.
    EXPECT_EQ(started, 1);
}

TEST(SettingsRelaunch, TheNewInstanceWaitsForTheOldProcessToEnd)
{
    ScratchDir home;
    for (auto folder : {"data", "config", "state", "cache", "runtime", "support"}) {
        std::filesystem::create_directories(home / folder);
    }
    // Declared before both processes, so it is destroyed after them.
    PrivateBus bus;
    QProcess old;
    // Plays the old process; it sleeps far longer than the waits below, so in practice it ends
    // only when the test kills it.
    startPeer(old, QStringLiteral("sleep"), {QStringLiteral("600")});
    ASSERT_TRUE(old.waitForStarted(10000));
    QProcess program;
    auto environment = QProcessEnvironment::systemEnvironment();
    const std::pair<const char*, std::string> variables[] = {
        {"XDG_DATA_HOME", home / "data"},
        {"XDG_CONFIG_HOME", home / "config"},
        {"XDG_STATE_HOME", home / "state"},
        {"XDG_CACHE_HOME", home / "cache"},
        {"XDG_RUNTIME_DIR", home / "runtime"},
        {"SORVEL_APP_SUPPORT", home / "support"},
        {"DBUS_SESSION_BUS_ADDRESS", bus.address().toStdString()},
        {"QT_QPA_PLATFORM", "offscreen"},
        {app::AppRelauncher::predecessorVariable, std::to_string(old.processId())},
    };
    for (const auto& [name, value] : variables) {
        environment.insert(QString::fromLatin1(name), QString::fromStdString(value));
    }
    program.setProcessEnvironment(environment);
    // Merges error output into what readAll returns, so the failure messages below show both.
    program.setProcessChannelMode(QProcess::MergedChannels);
    startOffline(program, QStringLiteral(SORVEL_EXECUTABLE), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    const std::string proc = "/proc/" + std::to_string(program.processId());
    // Waiting on the old process, alone: the program's own threads have not started yet.
    auto waiting = [&] {
        // wchan names the kernel function the process sleeps in, here that of poll. The newline
        // after the 1 keeps a count such as 12 from matching.
        return readFile(proc + "/wchan") == "do_sys_poll" &&
               readFile(proc + "/status").find("\nThreads:\t1\n") != std::string::npos;
    };
    ASSERT_TRUE(runEventsUntil(waiting)) << readFile(proc + "/status");
    // No saved state yet shows that startup has not got past the wait.
    EXPECT_FALSE(exists(home / "support/state.json"));
    old.kill();
    // Waiting also reaps the child; until then a killed process would keep its id as a zombie.
    ASSERT_TRUE(old.waitForFinished(10000));
    ASSERT_TRUE(runEventsUntil([&] { return exists(home / "support/state.json"); }))
        << program.readAll().toStdString();
    // Rules out a program that wrote its state and then ended by itself.
    EXPECT_EQ(program.state(), QProcess::Running);
    // The signal goes out on the private bus, so it cannot reach an instance running in the user's
    // session.
    ASSERT_EQ(
        bus.run(QStringLiteral("dbus-send"), {QStringLiteral("--session"), QStringLiteral("--type=signal"),
                                              QStringLiteral("/"), QStringLiteral("vantrel.Sorvel.quit")}),
        0);
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitCode(), 0) << program.readAll().toStdString();
}

} // namespace
} // namespace sorvel::testing
