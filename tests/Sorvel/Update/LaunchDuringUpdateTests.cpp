// The program launched again while an update of its folder is being installed, with real processes
// throughout: the program itself in a program folder of its own (version 2.4.0), the running instance
// it finds on a session bus of the test's own, the swap script scheduled for that instance as the
// update manager schedules it (to version 2.5.0, relaunching), and the program the script starts. The
// second launch goes the program's own single-instance road; whatever the order, what runs in the end
// is the version at the program's path, from that path, and no copy of the old one.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>

#include "Sorvel/App/AppDelegate.h"
#include "Sorvel/App/SessionBus.h"
#include "Sorvel/Operations/OperationCenter.h"
#include "SorvelBase/Settings/Settings.h"
#include "SorvelUpdate/Install/UpdateInstaller.h"
#include "tests/Sorvel/AppTestSupport.h"
#include "tests/Sorvel/DisplayRunSupport.h"
#include "tests/Sorvel/ShellTestSupport.h"
#include "tests/SorvelUpdate/UpdateTestSupport.h"
#include "tests/Support/KillLoop.h"
#include "tests/Support/ScratchDir.h"

namespace sorvel::testing {
namespace {

namespace UpdateInstaller = update::UpdateInstaller;

// A file of `source`'s bytes at `path`: a link where it can be one (the same file), else a copy.
void place(const std::string& source, const std::string& path, bool ownCopy = false)
{
    std::error_code error;
    if (ownCopy || ::link(source.c_str(), path.c_str()) != 0) {
        ASSERT_TRUE(std::filesystem::copy_file(source, path, error)) << path << ": " << error.message();
        ::chmod(path.c_str(), 0755);
    }
}

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> identityOf(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return FileIdentity{info.st_dev, info.st_ino};
}

// Everything the tests launch shares: a home of its own (settings that log at the info level, the
// logs, the state), the session bus, and the state folder whose instance name the launches take. The
// script the test schedules starts the program with this process's environment, so it is set here.
class UpdateLaunches {
public:
    UpdateLaunches()
    {
        for (const char* folder :
             {"config", "config/Sorvel", "state", "data", "cache", "runtime", "support"}) {
            ::mkdir((home / folder).c_str(), 0700);
        }
        for (const auto& [name, folder] :
             std::vector<std::pair<const char*, const char*>>{{"XDG_CONFIG_HOME", "config"},
                                                              {"XDG_STATE_HOME", "state"},
                                                              {"XDG_DATA_HOME", "data"},
                                                              {"XDG_CACHE_HOME", "cache"},
                                                              {"XDG_RUNTIME_DIR", "runtime"},
                                                              {"SORVEL_APP_SUPPORT", "support"}}) {
            ::setenv(name, (home / folder).c_str(), 1);
        }
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toStdString().c_str(), 1);
        SettingsStore(home / "config/Sorvel/Sorvel.conf").set(SettingsKey::logLevel, std::int64_t{1});
        adoptOrphans();
        ::mkdir(programs.c_str(), 0755);
        // The new version's program: a file of its own, so that the running one can be told apart.
        place(SORVEL_EXECUTABLE, scratch / "sorvel-2.5.0", true);
    }
    ~UpdateLaunches()
    {
        for (auto& launch : launches) {
            if (launch->state() != QProcess::NotRunning) {
                launch->kill();
                launch->waitForFinished(5000);
            }
        }
        if (script > 0) {
            ::kill(script, SIGKILL);
            ::waitpid(script, nullptr, 0);
        }
        noChildrenLeft();
    }

    // The program folder at its path, version 2.4.0; any earlier one, and its updates, gone.
    void installOldVersion()
    {
        ScratchDir::removeTree(target);
        makeProgramFolder(target, "2.4.0");
        ::unlink((target + "/sorvel").c_str());
        place(SORVEL_EXECUTABLE, target + "/sorvel");
        place(SORVEL_EXCHANGE_HELPER, target + "/" + UpdateInstaller::exchangeHelperName);
    }

    // A launch from the program's path, as a user makes it.
    QProcess& launch()
    {
        launches.push_back(std::make_unique<QProcess>());
        auto& process = *launches.back();
        process.setProcessChannelMode(QProcess::MergedChannels);
        startOffline(process, QString::fromStdString(target + "/sorvel"), {});
        EXPECT_TRUE(process.waitForStarted(10000));
        return process;
    }

    // Whether the process `pid` has a connection to the bus.
    bool onTheBus(qint64 pid) const
    {
        for (const auto& name : bus.connection().interface()->registeredServiceNames().value()) {
            if (name.startsWith(':') && bus.connection().interface()->servicePid(name).value() == pid) {
                return true;
            }
        }
        return false;
    }

    // The pid holding the instance name; 0 for none.
    qint64 instance() const
    {
        const auto reply = bus.connection().interface()->servicePid(app::SessionBus::instanceName());
        return reply.isValid() ? static_cast<qint64>(reply.value()) : 0;
    }

    // The update unpacked into a staging root, as the update manager leaves it, and its swap scheduled
    // for `awaited` with a relaunch; the root's lock is the script's from then on.
    void scheduleUpdate(qint64 awaited, const std::string& helper = SORVEL_EXCHANGE_HELPER)
    {
        auto root = UpdateInstaller::StagingRoot::create(UpdateInstaller::stagingRootFor(target));
        stagingRoot = root.path();
        const auto staged = root.path() + "/extracted/Sorvel";
        ::mkdir((root.path() + "/extracted").c_str(), 0700);
        makeProgramFolder(staged, "2.5.0");
        ::unlink((staged + "/sorvel").c_str());
        place(scratch / "sorvel-2.5.0", staged + "/sorvel");
        place(SORVEL_EXCHANGE_HELPER, staged + "/" + UpdateInstaller::exchangeHelperName);
        script = UpdateInstaller::scheduleSwapAndRelaunch(staged, root, target,
                                                          static_cast<std::int32_t>(awaited), true, helper);
        root.release();
    }

    std::string loggedEvents() const
    {
        std::string events;
        const std::string logs = home / "state/Sorvel/logs";
        if (std::filesystem::is_directory(logs)) {
            for (const auto& file : std::filesystem::directory_iterator(logs)) {
                events += readFile(file.path().string());
            }
        }
        return events;
    }
    std::size_t countLogged(const std::string& message) const
    {
        const auto events = loggedEvents();
        const auto needle = "\"message\":\"" + message + "\"";
        std::size_t count = 0;
        for (auto at = events.find(needle); at != std::string::npos; at = events.find(needle, at + 1)) {
            ++count;
        }
        return count;
    }

    // In the end one program runs, the instance: the file at the program's path, which is the new
    // version's; every other launch and the script's relaunch have ended (handed their requests to it),
    // and the instance has settled the update and said so. Then it is quit.
    // The launches from `firstSecondLaunch` on are second launches.
    void expectTheNewVersionRunsFromItsPath(std::size_t firstSecondLaunch = 1)
    {
        const auto isNewProgram = [&](qint64 pid) {
            const auto exe = "/proc/" + std::to_string(pid) + "/exe";
            std::error_code error;
            return pid > 0 && std::filesystem::read_symlink(exe, error).string() == target + "/sorvel" &&
                   identityOf(exe) == identityOf(scratch / "sorvel-2.5.0");
        };
        const auto othersEnded = [&](qint64 running) {
            for (const auto& launch : launches) {
                if (launch->state() != QProcess::NotRunning && launch->processId() != running) {
                    return false;
                }
            }
            int status = 0;
            if (script > 0 && script != running && ::waitpid(script, &status, WNOHANG) == script) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                    << "the relaunch ended with " << status;
                script = -1;
            }
            return script <= 0 || script == running;
        };
        qint64 running = 0;
        std::error_code error;
        const bool settled = runEventsUntil(
            [&] {
                running = instance();
                return isNewProgram(running) && othersEnded(running) &&
                       !std::filesystem::exists(stagingRoot) &&
                       countLogged("Previous update was installed") == 1;
            },
            60000);
        EXPECT_TRUE(settled)
            << "instance " << running << " runs "
            << std::filesystem::read_symlink("/proc/" + std::to_string(running) + "/exe", error).string()
            << ", the staging root " << (std::filesystem::exists(stagingRoot) ? "stays" : "is gone") << "\n"
            << loggedEvents();
        EXPECT_EQ(nlohmann::json::parse(readFile(target + "/version.json"))["version"], "2.5.0");
        EXPECT_EQ(countLogged("Previous update was not installed"), 0u);
        // Every second launch ended as one that handed its request on.
        for (std::size_t i = firstSecondLaunch; i < launches.size(); ++i) {
            const auto& launch = launches[i];
            if (launch->state() == QProcess::NotRunning) {
                EXPECT_EQ(launch->exitStatus(), QProcess::NormalExit);
                EXPECT_EQ(launch->exitCode(), 0) << launch->readAll().toStdString();
            }
        }
        ASSERT_EQ(bus.run(QStringLiteral("dbus-send"),
                          {QStringLiteral("--session"), QStringLiteral("--type=signal"), QStringLiteral("/"),
                           QStringLiteral("vantrel.Sorvel.quit")}),
                  0);
        EXPECT_TRUE(runEventsUntil(
            [&] {
                if (script > 0 && ::waitpid(script, nullptr, WNOHANG) == script) {
                    script = -1;
                }
                for (const auto& launch : launches) {
                    if (launch->state() != QProcess::NotRunning) {
                        return false;
                    }
                }
                return script <= 0;
            },
            30000));
        launches.clear();
        ScratchDir::removeTree(home / "state/Sorvel/logs");
    }

    ScratchDir home;
    ScratchDir scratch;
    PrivateBus bus;
    const std::string programs = scratch / "programs";
    const std::string target = programs + "/Sorvel";
    std::string stagingRoot;
    pid_t script = -1;
    std::vector<std::unique_ptr<QProcess>> launches;
};

// The programs the tests launch probe the network as they start: each test runs again offline. And in a
// process namespace of its own, which ends with it: the swap script and the program it starts run in a
// session of their own, which no end of the test would otherwise reach. True in the test's own process,
// once the run is over.
bool ranAgainOfflineInANamespaceOfItsOwn()
{
    if (std::getenv("SORVEL_TEST_OFFLINE") != nullptr) {
        return false;
    }
    std::vector<std::string> prefix{"unshare", "--pid", "--fork", "--kill-child", "--mount-proc"};
    if (::geteuid() != 0) {
        prefix.insert(prefix.begin() + 1, {"--user", "--map-root-user"});
    }
    prefix.insert(prefix.end(), {"/bin/sh", "-c", "\"$@\" & wait $!", "sh", SORVEL_PEERS_DIR "/offline.sh"});
    runCurrentTestAgain(prefix, {});
    return true;
}

// The first instance runs and holds the bus's name; a second launch is made while the script waits for
// it to quit, as it quits, while the script exchanges the folders (two launches at once there), and
// while it is stopped in the middle of answering the second launch, which then finds the name free and
// takes it. Each ends with the new version running from the program's path.
TEST(LaunchDuringUpdate, ASecondLaunchAtAnyStepOfTheSwapEndsWithTheNewVersionRunningFromItsPath)
{
    if (ranAgainOfflineInANamespaceOfItsOwn()) {
        return;
    }
    UpdateLaunches run;
    enum class Moment {
        whileTheScriptWaits,
        asTheInstanceQuits,
        whileTheScriptExchanges,
        whileTheInstanceIsStopped
    };
    // The exchange helper, held: it says when it starts and exchanges once the test lets it.
    const auto exchanging = run.scratch / "exchanging";
    const auto exchange = run.scratch / "exchange";
    const auto heldHelper = run.scratch / "held-exchange";
    writeFile(heldHelper,
              "#!/bin/sh\n: > " + UpdateInstaller::shellQuoted(exchanging) + "\ni=0\nwhile [ ! -e " +
                  UpdateInstaller::shellQuoted(exchange) +
                  " ] && [ $i -lt 600 ]; do i=$((i + 1)); /bin/sleep 0.1; done\nexec " +
                  UpdateInstaller::shellQuoted(SORVEL_EXCHANGE_HELPER) + " \"$@\"\n",
              0755);
    const auto waiting = "Launch waits for the update being installed";
    const auto quitSignal = [&] {
        EXPECT_EQ(run.bus.run(QStringLiteral("dbus-send"),
                              {QStringLiteral("--session"), QStringLiteral("--type=signal"),
                               QStringLiteral("/"), QStringLiteral("vantrel.Sorvel.quit")}),
                  0);
    };
    for (const auto moment : {Moment::whileTheScriptWaits, Moment::asTheInstanceQuits,
                              Moment::whileTheScriptExchanges, Moment::whileTheInstanceIsStopped}) {
        SCOPED_TRACE(moment == Moment::whileTheScriptWaits       ? "while the script waits"
                     : moment == Moment::asTheInstanceQuits      ? "as the instance quits"
                     : moment == Moment::whileTheScriptExchanges ? "while the script exchanges"
                                                                 : "while the instance is stopped");
        run.installOldVersion();
        ::unlink(exchanging.c_str());
        ::unlink(exchange.c_str());
        auto& first = run.launch();
        ASSERT_TRUE(runEventsUntil([&] { return run.instance() == first.processId(); }))
            << first.readAll().toStdString();
        switch (moment) {
        case Moment::whileTheScriptWaits:
            run.scheduleUpdate(first.processId());
            run.launch();
            EXPECT_TRUE(runEventsUntil([&] { return run.countLogged(waiting) == 1; })) << run.loggedEvents();
            quitSignal();
            break;
        case Moment::asTheInstanceQuits:
            run.scheduleUpdate(first.processId());
            quitSignal();
            run.launch();
            break;
        case Moment::whileTheScriptExchanges:
            run.scheduleUpdate(first.processId(), heldHelper);
            quitSignal();
            ASSERT_TRUE(runEventsUntil([&] { return std::filesystem::exists(exchanging); }));
            // The instance is gone and the name free: two launches at once find the swap being made.
            run.launch();
            run.launch();
            EXPECT_TRUE(runEventsUntil([&] { return run.countLogged(waiting) == 2; })) << run.loggedEvents();
            writeFile(exchange, "");
            break;
        case Moment::whileTheInstanceIsStopped: {
            // The second launch asks the instance to open its window, and gets no answer.
            ::kill(static_cast<pid_t>(first.processId()), SIGSTOP);
            auto& second = run.launch();
            ASSERT_TRUE(runEventsUntil([&] { return run.onTheBus(second.processId()); }));
            // Meanwhile the instance schedules an update and is gone: the name is free for the launch.
            run.scheduleUpdate(first.processId());
            ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
            EXPECT_TRUE(runEventsUntil([&] {
                return run.countLogged("Running instance went away during the hand-over") == 1;
            })) << run.loggedEvents();
            break;
        }
        }
        // Every second launch started the program at its path in its place.
        EXPECT_TRUE(runEventsUntil([&] {
            return run.countLogged("Launch starts the program at its path") >= 1;
        })) << run.loggedEvents();
        run.expectTheNewVersionRunsFromItsPath();
    }
}

// The instance itself schedules the swap and is asked, before it quits, whether to stop a copy; a
// second launch that looked for a swap before there was one asks that instance to open its window
// meanwhile. The instance refuses: the launch says an update is being installed, waits for the swap,
// and ends with the new version running from the program's path, instead of handing its request to
// the program that is about to end. The instance is this test's process, on the test's bus, as main()
// makes it, without a window of its own (its sidebar would tie this process to the test's bus, which ends
// before it); the rest are real processes.
TEST(LaunchDuringUpdate, ALaunchThatFindsTheInstanceAfterItScheduledTheSwapWaitsForTheNewVersion)
{
    if (ranAgainOfflineInANamespaceOfItsOwn()) {
        return;
    }
    UpdateLaunches run;
    run.installOldVersion();
    SettingsKey::registerDefaults(SettingsStore::standard());
    auto instance = std::make_unique<app::AppDelegate>(run.bus.connection());
    bool exited = false;
    instance->exitEventLoop = [&] { exited = true; };
    ASSERT_TRUE(instance->bus()->claimInstance());
    // The process the swap script waits for, standing in for this one: it ends when the instance has.
    QProcess awaited;
    awaited.start(QStringLiteral("sleep"), {QStringLiteral("120")});
    ASSERT_TRUE(awaited.waitForStarted(10000));

    // The second launch: once it is on the bus it has looked for a swap, found none, and asks the
    // instance, which answers only when this test runs its events.
    auto& second = run.launch();
    const QDeadlineTimer deadline(20000);
    while (!run.onTheBus(second.processId()) && !deadline.hasExpired() &&
           second.state() != QProcess::NotRunning) {
        ::usleep(20000);
    }
    ASSERT_TRUE(run.onTheBus(second.processId())) << second.readAll().toStdString();

    // Meanwhile the updater schedules the swap and quits the program, which asks about the copy first.
    const auto copy =
        std::make_unique<app::OperationRecord>(QStringLiteral("Copy"), app::OperationRecord::Kind::copy);
    app::OperationCenter::shared().insert(copy.get());
    copy->setState(app::OperationRecord::State::running);
    run.scheduleUpdate(awaited.processId());
    instance->quitForUpdate(run.stagingRoot);
    ASSERT_NE(instance->quitQuestion(), nullptr);

    EXPECT_TRUE(runEventsUntil([&] {
        return run.countLogged("Launch waits for the update being installed") == 1;
    })) << run.loggedEvents()
        << second.readAll().toStdString();
    EXPECT_TRUE(instance->windowControllers().empty()) << "the instance opened a window for the launch";

    // The user quits anyway: the instance ends, and with it the process the script waits for.
    copy->setState(app::OperationRecord::State::cancelled);
    for (auto* button : instance->quitQuestion()->buttons()) {
        if (button->text() == QStringLiteral("Quit Anyway")) {
            button->click();
        }
    }
    ASSERT_TRUE(runEventsUntil([&] { return exited; }));
    instance.reset();
    awaited.kill();
    awaited.waitForFinished(5000);
    run.expectTheNewVersionRunsFromItsPath(0);
}

} // namespace
} // namespace sorvel::testing
