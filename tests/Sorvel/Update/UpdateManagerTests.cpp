// The update manager against the local HTTPS server with manifests signed by the project's tool: when
// checks run and how each outcome is told, the refusal while transfers run, whole updates that replace
// a portable copy of the program and relaunch it, the failures and cancellations that leave nothing
// behind, how the next launch tells the last update's end, and the warning of a volume that cannot
// swap the program in one step, with the backup path it names.
#include <gtest/gtest.h>

#include <random>

#include <QCoreApplication>
#include <QLabel>

#include "Sorvel/Operations/OperationCenter.h"
#include "Sorvel/Operations/OperationRecord.h"
#include "Sorvel/Update/UpdateAvailableView.h"
#include "Sorvel/Update/UpdateManager.h"
#include "Sorvel/Update/UpdateWindowController.h"
#include "SorvelBase/Settings/Settings.h"
#include "SorvelUpdate/Check/UpdateChecker.h"
#include "SorvelUpdate/Install/UpdateInstaller.h"
#include "SorvelUpdate/Network/UpdateHTTPS.h"
#include "tests/Sorvel/AppTestSupport.h"
#include "tests/SorvelUpdate/UpdateTestSupport.h"
#include "tests/Support/FuseVolume.h"
#include "tests/Support/LogRecorder.h"
#include "tests/Support/ScratchDir.h"

namespace sorvel::testing {
namespace {

using app::OperationCenter;
using app::OperationRecord;
using app::UpdateManager;
using update::UpdateManifest;
using update::UpdateInstaller::stagingRootFor;
using Phase = UpdateManager::InstallPhase;

// What the manager told: its alerts (each dismissed at once), the windows it opened, the quit it asked.
struct Told {
    // Title and message of each alert, in the order they were shown; tests that share one setup
    // compare the count before and after a step instead of expecting an empty list.
    std::vector<std::pair<QString, QString>> alerts;
    std::vector<UpdateManifest> windows;
    // One entry per ended check, true for a manual one. The waits in the tests go by its length,
    // so clearing it between rounds also rearms them.
    std::vector<bool> finishedChecks;
    int terminations = 0;
};

// A portable copy of version 2.4.0 (build 120) in a folder of its own, the local server publishing
// releases of it, and a manager for that copy, with the server's certificate and the tests' signing key.
class UpdateSetup {
public:
    // The order of the members matters, because they are built from top to bottom: the key needs
    // the scratch folder, the verifier the key, the target its own folder, and the preferences the
    // settings store. They go in reverse order.
    LocalUpdateServer server;
    ScratchDir scratch;
    UpdateSigningKey key{scratch.path()};
    update::UpdateVerifier verifier = key.verifier();
    ScratchDir installed;
    std::string target = installed / "Sorvel";
    // Stands in for the process environment. It is looked up at each call through the
    // configuration, so a change here also reaches a manager that already exists.
    std::map<std::string, std::string> environment;
    SettingsStore settings{scratch / "Sorvel.conf"};
    std::shared_ptr<update::UserDefaultsUpdatePreferences> preferences =
        std::make_shared<update::UserDefaultsUpdatePreferences>(settings, true);
    // Its process id is given out as the program's. The swap script waits for that process, so a
    // test decides with release() when the program has quit.
    Blocker program;
    Told told;

    UpdateSetup()
    {
        makeProgramFolder(target, "2.4.0");
        environment["SORVEL_UPDATE_URL"] = server.url("/files/manifest.json");
    }

    // Release `version` (its folder zipped, with `filler` bytes that do not compress), served under
    // /files/, and its manifest, signed for the archive reached through `route`.
    void publish(const std::string& version, std::int64_t build, const std::string& route = "/files/",
                 std::size_t filler = 0)
    {
        // The unzipped release lives only for this call; the archive is moved to the server's
        // folder before this folder goes.
        ScratchDir release;
        makeProgramFolder(release / "Sorvel", version);
        if (filler > 0) {
            // A fixed seed gives the same bytes on every run, and random bytes keep the zip about
            // as large as the filler, which the timing of a slow download relies on.
            std::mt19937 random(7);
            std::string bytes(filler, '\0');
            for (auto& byte : bytes) {
                byte = static_cast<char>(random());
            }
            writeFile(release / "Sorvel/data", bytes);
        }
        const auto name = "Sorvel-" + version + ".zip";
        const auto archive = zipOf(release, name, {"Sorvel"});
        const auto published = server.folder() + "/" + name;
        // The result is asserted because a manifest for an archive that never arrived would make
        // later failures misleading. The assertion ends this helper only, not the test that called
        // it.
        ASSERT_EQ(::rename(archive.c_str(), published.c_str()), 0);
        // The signature covers the file in the server's folder while the address takes the route,
        // so the two can be made to disagree. The route "/files/missing-" with version 2.5.0 names
        // /files/missing-Sorvel-2.5.0.zip, which does not exist, under a properly signed manifest.
        // The manifest's own name is fixed, so a later release replaces the earlier offer.
        server.put("manifest.json", key.sign(published, version, build, server.url(route + name)));
    }

    // Starts from the program's own configuration and replaces what would reach outside the test.
    // The functions in it hold this setup by pointer, so the setup must outlive every manager made
    // from it.
    UpdateManager::Configuration configuration()
    {
        auto configuration = UpdateManager::Configuration::program();
        // An unset variable and an empty one stay distinct here: the first gives no value, the
        // second an empty string. The manager's handling of both is under test.
        configuration.environment = [this](const char* name) -> std::optional<std::string> {
            const auto found = environment.find(name);
            return found == environment.end() ? std::nullopt : std::optional<std::string>(found->second);
        };
        // Leaves the environment as the one source of an address, whatever address the build
        // carries; a test that wants a built-in address sets it afterwards.
        configuration.configuredManifestURL.clear();
        configuration.version = "2.4.0";
        configuration.build = "120";
        configuration.verifier = [this]() -> const update::UpdateVerifier& { return verifier; };
        configuration.checkSession = server.session();
        configuration.downloadSession = server.session();
        configuration.executable = target + "/sorvel";
        configuration.exchangeHelper = SORVEL_EXCHANGE_HELPER;
        configuration.pid = program.pid();
        return configuration;
    }

    // Wires the callbacks before returning, so nothing the manager tells from its first call on is
    // lost. They write into the shared record, which means several managers of one setup add to
    // the same lists.
    std::unique_ptr<UpdateManager> manager(UpdateManager::Configuration configuration)
    {
        auto made = std::make_unique<UpdateManager>(preferences, std::move(configuration));
        made->showAlert = [this](const QString& title, const QString& message,
                                 std::function<void()> dismissed) {
            // Recorded before the dismissal is reported, so whatever the manager does on dismissal
            // already finds the alert in the record.
            told.alerts.emplace_back(title, message);
            dismissed();
        };
        made->showWindow = [this](const UpdateManifest& manifest) { told.windows.push_back(manifest); };
        made->terminate = [this] { ++told.terminations; };
        QObject::connect(made.get(), &UpdateManager::checkFinished,
                         [this](bool manual) { told.finishedChecks.push_back(manual); });
        return made;
    }
    std::unique_ptr<UpdateManager> manager() { return manager(configuration()); }

    // A check to its end.
    void check(UpdateManager& manager)
    {
        // Counted before the call because a check without an address can end within it; waiting
        // for the list to grow past this count works in that case and also after earlier checks.
        const auto before = told.finishedChecks.size();
        manager.checkManually();
        ASSERT_TRUE(runEventsUntil([&] { return told.finishedChecks.size() > before; }));
    }

    // The hidden staging roots beside the program's folder.
    std::vector<std::string> stagingRoots() const
    {
        // Looks beside the regular target only. A copy installed elsewhere, as on the FUSE volume,
        // needs its own search.
        std::vector<std::string> found;
        for (const auto& path : std::filesystem::directory_iterator(installed.path())) {
            if (path.path().filename().string().starts_with(".Sorvel-update-")) {
                found.push_back(path.path().string());
            }
        }
        return found;
    }
    std::string runningVersion() const
    {
        // Read from the disk at the target path, so it tells which version lies there now: 2.4.0
        // until a swap took place, the new one after it.
        return nlohmann::json::parse(readFile(target + "/version.json"))["version"].get<std::string>();
    }
};

// The texts of the recorded events with this message; callers use the count to show that something
// was logged exactly once.
std::vector<std::string> messages(LogRecorder& log, const std::string& message)
{
    std::vector<std::string> found;
    for (const auto& event : log.withMessage(message)) {
        found.push_back(event.message);
    }
    return found;
}

// Covers how raw strings become values: addresses are trimmed and the environment goes before the
// build, a build that is not a whole number counts as 1, and an empty version reads as 1.0.
TEST(UpdateManagerValues, ReadTheEnvironmentTheBuildAndTheSettings)
{
    UpdateSetup setup;
    struct Case {
        std::optional<std::string> override;
        std::string configured;
        std::optional<std::string> address;
    };
    const std::vector<Case> addresses{
        {"  https://updates.example/m.json\n", "", "https://updates.example/m.json"},
        // Blank or no address at all: the build's.
        {"   ", "https://build.example/m.json", "https://build.example/m.json"},
        {std::nullopt, " https://build.example/m.json ", "https://build.example/m.json"},
        {"not an address", "", std::nullopt},
        {std::nullopt, "", std::nullopt},
    };
    // The environment is rebuilt for each case, so an absent override is really unset and does not
    // keep the previous case's value.
    for (const auto& c : addresses) {
        SCOPED_TRACE(c.override.value_or("(none)") + " / " + c.configured);
        setup.environment.clear();
        if (c.override) {
            setup.environment["SORVEL_UPDATE_URL"] = *c.override;
        }
        auto configuration = setup.configuration();
        configuration.configuredManifestURL = c.configured;
        EXPECT_EQ(setup.manager(configuration)->manifestURL(), c.address);
    }

    // Version and build as given, then as shown. "42a" is rejected as a whole rather than read as
    // 42, so it gives 1, while signs are accepted: "+7" gives 7 and "-2" gives -2.
    const std::vector<std::tuple<std::string, std::string, std::string, std::int64_t>> builds{
        {"2.4.0", "42a", "2.4.0", 1},
        {"2.4.0", "+7", "2.4.0", 7},
        {"", "", "1.0", 1},
        {"3.0", "-2", "3.0", -2}};
    for (const auto& [version, build, shownVersion, shownBuild] : builds) {
        auto configuration = setup.configuration();
        configuration.version = version;
        configuration.build = build;
        const auto manager = setup.manager(configuration);
        EXPECT_EQ(manager->currentVersion(), shownVersion);
        EXPECT_EQ(manager->currentBuild(), shownBuild) << build;
    }

    // This store is shared by the whole process, unlike the setup's own, so the earlier language
    // is kept and put back, or the key removed if there was none. The check in between is an
    // EXPECT, which goes on after a failure and so lets the restoring run.
    auto& standard = SettingsStore::standard();
    const auto previous = standard.string(SettingsKey::languageOverride);
    standard.set(SettingsKey::languageOverride, std::string("fr"));
    EXPECT_EQ(setup.manager()->preferredNotesLanguage(), "fr");
    if (previous) {
        standard.set(SettingsKey::languageOverride, *previous);
    } else {
        standard.remove(SettingsKey::languageOverride);
    }
}

// Runs each outcome twice, manually and as a launch check. The log must show it both times, the
// alert only the first time.
TEST(UpdateManagerChecks, TellEachOutcomeInAnAlertOnlyWhenAskedFor)
{
    UpdateSetup setup;
    setup.publish("2.4.0", 120);
    // The published release has the version and build that the configuration claims, 2.4.0 and
    // 120, so this manifest offers nothing newer.
    const auto upToDate = setup.server.url("/files/manifest.json");
    const auto failing = setup.server.url("/status/500");
    struct Case {
        std::optional<std::string> address;
        QString title;
        QString message;
        std::string logged;
    };
    const std::vector<Case> cases{
        {std::nullopt, "Update check unavailable", "No update address is configured in this build.",
         "Update manifest URL not configured"},
        {upToDate, "Sorvel is up to date.", "Sorvel 2.4.0 is currently the newest version available.",
         "Already up to date"},
        {failing, "Could not check for updates.",
         QString::fromStdString(update::UpdateNetworkError::httpStatus(500).errorDescription()),
         "Update check failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        setup.environment.clear();
        if (c.address) {
            setup.environment["SORVEL_UPDATE_URL"] = *c.address;
        }
        // The log recorder and the manager are new in each round, so the counts below belong to
        // one check alone.
        for (const bool manual : {true, false}) {
            LogRecorder log;
            // Without this the wait below would be satisfied at once by the previous round's
            // finished check.
            setup.told = {};
            // Every automatic check is due.
            setup.preferences->setLastCheckDate(std::nullopt);
            auto configuration = setup.configuration();
            // Both delays are zeroed because the cases run with and without an address in the
            // environment, and the launch delay depends on that.
            configuration.launchDelayWithOverride = std::chrono::milliseconds(0);
            configuration.launchDelay = std::chrono::milliseconds(0);
            const auto manager = setup.manager(configuration);
            if (manual) {
                manager->checkManually();
            } else {
                manager->checkAtLaunchIfDue();
            }
            ASSERT_TRUE(runEventsUntil([&] { return !setup.told.finishedChecks.empty(); }));
            const auto expected = manual ? std::vector<std::pair<QString, QString>>{{c.title, c.message}}
                                         : std::vector<std::pair<QString, QString>>{};
            EXPECT_EQ(setup.told.alerts, expected) << "manual " << manual;
            // An automatic check that fails stays silent to the user but still leaves its one line
            // in the log.
            EXPECT_EQ(messages(log, c.logged).size(), 1u) << "manual " << manual;
            EXPECT_TRUE(setup.told.windows.empty());
        }
    }
}

// Walks one setup through the life of an announcement: checks held back by test variables, a first
// launch check that opens the window, a manual check that opens it again, and a launch check that
// passes over the known version.
TEST(UpdateManagerChecks, LaunchChecksRunOnlyOutsideTestsOrWithAnAddressAndAnnounceAVersionOnce)
{
    UpdateSetup setup;
    // With a test variable and no address (empty counts as none), no check runs at all; the launch
    // delay is none, so a check would have ended within the call.
    const std::vector<std::map<std::string, std::string>> suppressed{
        {{"SORVEL_APP_SUPPORT", ""}},     {{"SORVEL_UI_TOUR", "1"}, {"SORVEL_UPDATE_URL", ""}},
        {{"SORVEL_FUNC_TEST", ""}},       {{"SORVEL_TOOLBAR_TEST", ""}},
        {{"SORVEL_MARKETING_SHOTS", ""}},
    };
    for (const auto& environment : suppressed) {
        setup.environment = environment;
        auto configuration = setup.configuration();
        configuration.launchDelay = std::chrono::milliseconds(0);
        LogRecorder log;
        setup.manager(configuration)->checkAtLaunchIfDue();
        EXPECT_TRUE(setup.told.finishedChecks.empty()) << environment.begin()->first;
        // The missing log line shows that the check never began; one that began without an address
        // would have logged this.
        EXPECT_TRUE(messages(log, "Update manifest URL not configured").empty());
    }
    // A blank address is not suppressed (it falls back to the build's, which is none here).
    setup.environment = {{"SORVEL_APP_SUPPORT", ""}, {"SORVEL_UPDATE_URL", "   "}};
    auto blank = setup.configuration();
    blank.launchDelayWithOverride = std::chrono::milliseconds(0);
    setup.manager(blank)->checkAtLaunchIfDue();
    // No events are run between the call and this line, so the check ended within the call. The
    // false marks it as automatic.
    EXPECT_EQ(setup.told.finishedChecks, std::vector<bool>{false});

    // An address and a test variable: the check runs after its short delay. Called twice, only the
    // second one's check runs.
    setup.publish("2.5.0", 130);
    setup.environment = {{"SORVEL_APP_SUPPORT", ""},
                         {"SORVEL_UPDATE_URL", setup.server.url("/files/manifest.json")}};
    // Clears the finished check of the blank address, which would otherwise end the next wait
    // early.
    setup.told = {};
    const auto manager = setup.manager();
    // From here on the server's count covers the two launch calls alone.
    setup.server.forgetRequests();
    manager->checkAtLaunchIfDue();
    manager->checkAtLaunchIfDue();
    ASSERT_TRUE(runEventsUntil([&] { return !setup.told.finishedChecks.empty(); }));
    // Expected to run out of time: for 1.5 seconds no second check may end, which is how a first
    // call that was not replaced would show.
    EXPECT_FALSE(runEventsUntil([&] { return setup.told.finishedChecks.size() > 1; }, 1500));
    // One request for two calls, and for the manifest alone: finding an update does not start its
    // download.
    EXPECT_EQ(setup.server.requests().size(), 1u);
    ASSERT_EQ(setup.told.windows.size(), 1u);
    EXPECT_EQ(setup.told.windows[0].version, "2.5.0");
    EXPECT_EQ(manager->availableManifest(), setup.told.windows[0]);
    EXPECT_EQ(setup.preferences->lastNotifiedVersion(), "2.5.0");
    EXPECT_EQ(manager->replaceProblem(), std::nullopt);
    // The program's volume exchanges folders: nothing to warn of.
    EXPECT_EQ(manager->installWarning(), std::nullopt);

    // The next automatic check passes over the announced version; a manual one still offers it and
    // leaves what was announced as it was.
    setup.preferences->setLastCheckDate(std::nullopt);
    // Deliberately differs from the offered 2.5.0; if the manual check recorded its offer, the
    // value would change and the comparison below would fail.
    setup.preferences->setLastNotifiedVersion(std::string("2.4.5"));
    setup.check(*manager);
    EXPECT_EQ(setup.told.windows.size(), 2u);
    EXPECT_EQ(setup.preferences->lastNotifiedVersion(), "2.4.5");
    // Puts the state back to 2.5.0 as already announced, with no last check date, so the automatic
    // check is due and can be held back only by the announced version.
    setup.preferences->setLastNotifiedVersion(std::string("2.5.0"));
    setup.preferences->setLastCheckDate(std::nullopt);
    // With no ETag kept, the request has nothing to be conditional on, so the manifest comes in
    // full and the skip rests on its version.
    setup.preferences->setLastCheckETag(std::nullopt);
    LogRecorder log;
    manager->checkAtLaunchIfDue();
    // The third check of this manager: the launch one, the manual one and this one.
    ASSERT_TRUE(runEventsUntil([&] { return setup.told.finishedChecks.size() == 3; }));
    EXPECT_EQ(setup.told.windows.size(), 2u);
    EXPECT_EQ(messages(log, "Automatic update check skipped").size(), 1u);
}

// One manager goes through all the cases, so each must leave it ready for the next: a refused
// install can be asked for again, and an accepted one is cancelled and its staging root awaited.
TEST(UpdateManagerInstall, IsRefusedWhileCopiesMovesDeletionsOrMovesToTheTrashRun)
{
    UpdateSetup setup;
    setup.publish("2.5.0", 130);
    const auto manager = setup.manager();
    setup.check(*manager);
    ASSERT_TRUE(manager->availableManifest());
    const auto refusal =
        Phase::failed("Finish or cancel ongoing file transfers before installing the update.");

    using Kind = OperationRecord::Kind;
    using State = OperationRecord::State;
    struct Case {
        const char* name;
        // No value stands for work that is none of the transfer kinds, as an archive here.
        std::optional<Kind> kind;
        State state;
        bool refused;
    };
    const std::vector<Case> cases{
        {"a copy", Kind::copy, State::running, true},
        {"a move", Kind::move, State::running, true},
        {"a deletion", Kind::delete_, State::running, true},
        {"a move to the Trash", Kind::trash, State::running, true},
        // An archive, and transfers that ended, do not hold the update back.
        {"an archive", std::nullopt, State::running, false},
        {"a copy that succeeded", Kind::copy, State::succeeded, false},
        {"a move that failed", Kind::move, State::failed, false},
        {"a cancelled move to the Trash", Kind::trash, State::cancelled, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Inserted into the center that the whole process shares, so the record is deleted at the
        // end of the round; a running one left behind would have the next case refused.
        auto* record = new OperationRecord(QStringLiteral("Work"), c.kind);
        OperationCenter::shared().insert(record);
        record->setState(c.state);
        LogRecorder log;
        // The phase is read right after this call with no events run in between, so both the
        // refusal and the start of a download must show within the call.
        manager->installAvailableUpdate();
        if (c.refused) {
            EXPECT_EQ(manager->phase(), refusal);
            // A refusal is told through the phase alone; nothing is logged, not even as a failed
            // installation.
            EXPECT_TRUE(log.events().empty());
        } else {
            EXPECT_EQ(manager->phase(), Phase::downloading(0));
            manager->cancelInstall();
            EXPECT_EQ(manager->phase(), Phase::idle());
        }
        delete record;
        // The phase is idle at once after a cancel, but the staging root may take some events to
        // go. After a refusal there is none and this passes immediately.
        EXPECT_TRUE(runEventsUntil([&] { return setup.stagingRoots().empty(); }));
    }
    EXPECT_EQ(setup.told.terminations, 0);
    EXPECT_EQ(setup.runningVersion(), "2.4.0");
}

// Follows an update through every hand-over: download and verification by the manager, the quit,
// the swap by the script once the program's process has ended, and the telling by a new manager.
// The second round takes the staged copy away before the swap.
TEST(UpdateManagerInstall, ReplacesAPortableCopyAndRelaunchesItOrTellsAFailedSwapAtTheNextLaunch)
{
    for (const bool swapFails : {false, true}) {
        SCOPED_TRACE(swapFails ? "the staged copy goes before the swap" : "a whole update");
        UpdateSetup setup;
        setup.publish("2.5.0", 130);
        const auto manager = setup.manager();
        setup.check(*manager);
        ASSERT_EQ(setup.told.windows.size(), 1u);

        std::vector<Phase::Kind> phases;
        // The signal also comes for progress within a phase, so repeats of the same kind are
        // folded; downloading at 0, 0.5 and 1 counts once. What remains is the order of the
        // phases.
        QObject::connect(manager.get(), &UpdateManager::phaseChanged, [&] {
            if (phases.empty() || phases.back() != manager->phase().kind) {
                phases.push_back(manager->phase().kind);
            }
        });
        LogRecorder log;
        manager->installAvailableUpdate();
        // A failure ends the wait too, so the next assertion can print its message instead of the
        // test just running out of time.
        ASSERT_TRUE(runEventsUntil(
            [&] { return setup.told.terminations > 0 || manager->phase().kind == Phase::Kind::failed; }));
        ASSERT_EQ(setup.told.terminations, 1) << manager->phase().message.toStdString();
        EXPECT_EQ(phases, (std::vector<Phase::Kind>{Phase::Kind::downloading, Phase::Kind::verifying,
                                                    Phase::Kind::installing}));
        const auto installing = log.withMessage("Installing verified update");
        ASSERT_EQ(installing.size(), 1u);
        EXPECT_EQ(installing[0].params->at("target"), setup.target);
        EXPECT_EQ(installing[0].params->at("version"), "2.5.0");
        EXPECT_EQ(messages(log, "Downloading update").size(), 1u);
        // The update waits beside the program's folder for the script.
        const auto roots = setup.stagingRoots();
        // The path is kept because both the interference below and the script's failure marker are
        // found through it.
        ASSERT_EQ(roots.size(), 1u);
        const auto root = roots[0];

        if (swapFails) {
            // The script is still waiting for the program's process, so the staged copy can be
            // taken away in time; it will then find nothing to move into place.
            ASSERT_EQ(::rename((root + "/extracted/Sorvel").c_str(), (setup.scratch / "elsewhere").c_str()),
                      0);
        } else {
            // Another launch while the script waits for the program: it leaves the update to the script.
            const auto other = setup.manager();
            other->settlePreviousUpdate();
            ASSERT_TRUE(runEventsUntil([&] { return !setup.told.alerts.empty(); }));
            EXPECT_EQ(setup.told.alerts.back(),
                      std::make_pair(QString("Software Update"), QString("An update is being installed.")));
            // Had the other launch cleared the root as a leftover, the script would have nothing
            // to swap in.
            EXPECT_TRUE(exists(root + "/extracted/Sorvel/version.json"));
        }
        // One in the successful round, because the other launch has already told something, and
        // none in the failing one; the wait below therefore looks for growth.
        const auto alertsBefore = setup.told.alerts.size();
        // The program quits: the script swaps and starts the new launcher, or marks its failure.
        setup.program.release();
        if (!swapFails) {
            // The launcher writes its version into this file, so the content shows that the new
            // copy was started after the swap, not the old one.
            ASSERT_TRUE(runEventsUntil([&] { return readFile(setup.installed / "launched") == "2.5.0\n"; }));
            EXPECT_EQ(setup.runningVersion(), "2.5.0");
        } else {
            ASSERT_TRUE(runEventsUntil([&] { return exists(root + "/swap-failed"); }));
            EXPECT_EQ(setup.runningVersion(), "2.4.0");
        }

        // The next launch: what the update left is cleared, and how it ended is told.
        const auto next = setup.manager();
        // Clearing the root and telling the end both come through events, so each gets its own
        // wait.
        next->settlePreviousUpdate();
        ASSERT_TRUE(runEventsUntil([&] { return setup.stagingRoots().empty(); }));
        ASSERT_TRUE(runEventsUntil([&] { return setup.told.alerts.size() > alertsBefore; }));
        if (swapFails) {
            EXPECT_EQ(setup.told.alerts.back(),
                      std::make_pair(
                          QString("Software Update"),
                          QString("The last update was not installed: the new version could not be moved "
                                  "into place, and the previous version was kept.")));
        } else {
            EXPECT_EQ(
                setup.told.alerts.back(),
                std::make_pair(QString("Software Update"), QString("Sorvel was updated to version 2.5.0.")));
        }
    }
}

// A copy that runs from inside a staging root (the previous copy a swap moved there, still running):
// the update beside the program's folder is not its own to settle, and an update of it would be
// installed into that root. It settles nothing, says nothing, and is refused the install; the root
// stays as it was.
TEST(UpdateManagerInstall, ACopyRunningFromInsideAStagingRootNeitherSettlesNorInstallsThere)
{
    UpdateSetup setup;
    setup.publish("2.5.0", 130);
    // The root's path follows from the target, so the state after a finished swap can be built by
    // hand: the previous copy at the backup path, the staged version's number and the marker of a
    // completed swap.
    const auto root = stagingRootFor(setup.target);
    ASSERT_EQ(::mkdir(root.c_str(), 0700), 0);
    makeProgramFolder(update::UpdateInstaller::backupPath(root), "2.4.0");
    writeFile(root + "/staged-version", "2.5.0");
    writeFile(root + "/swapped", "");
    // A listing of the names in the root, compared again at the end to show that nothing was added
    // or removed.
    const auto before = runTool({"find", root}).output;
    auto configuration = setup.configuration();
    // The manager takes its own place from this path, so it now counts as the copy inside the root
    // and not as the one at the regular target.
    configuration.executable = update::UpdateInstaller::backupPath(root) + "/sorvel";
    const auto manager = setup.manager(configuration);

    manager->settlePreviousUpdate();
    EXPECT_FALSE(runEventsUntil([&] { return !setup.told.alerts.empty(); }, 1000));
    const auto refusal =
        update::UpdateInstallError::make(update::UpdateInstallError::Case::runsFromStagingRoot, root);
    setup.check(*manager);
    ASSERT_TRUE(manager->availableManifest());
    // The same reason is available before the install is tried and again as the failure's message
    // afterwards, so the user can be told early.
    EXPECT_EQ(manager->replaceProblem(), QString::fromStdString(refusal.errorDescription()));
    manager->installAvailableUpdate();
    ASSERT_TRUE(runEventsUntil([&] { return manager->phase().kind == Phase::Kind::failed; }));
    EXPECT_EQ(manager->phase().message.toStdString(), refusal.errorDescription());
    EXPECT_EQ(setup.told.terminations, 0);
    EXPECT_EQ(runTool({"find", root}).output, before);
    EXPECT_EQ(setup.stagingRoots(), std::vector<std::string>{root});
}

// Each case breaks one thing between publishing and installing. All must end in the failed phase
// with the exact message, no staging root, no quit, the old version in place and the offer still
// there.
TEST(UpdateManagerInstall, FailuresAreToldInTheWindowAndLeaveNothingBehind)
{
    struct Case {
        std::string name;
        // Path put before the archive's name in the signed manifest; it picks which of the
        // server's behaviours the download meets.
        std::string route;
        // Runs after the check, before the installation.
        std::function<void(UpdateSetup&, UpdateManager::Configuration&)> change;
        std::function<QString(UpdateSetup&)> message;
        // False where the install is refused with a message in the window but without a log line
        // for a failed installation.
        bool logged = true;
    };
    // Turns an error into a message function for the table. The error is captured by copy because
    // the original is a temporary that is gone when the case runs.
    const auto description = [](const auto& error) {
        return [error](UpdateSetup&) { return QString::fromStdString(error.errorDescription()); };
    };
    using update::UpdateInstallError;
    const std::vector<Case> cases{
        {"a missing archive",
         "/files/missing-",
         {},
         description(update::UpdateNetworkError::httpStatus(404))},
        {"an endless archive", "/oversized/", {}, description(update::UpdateNetworkError::tooLarge())},
        {"another archive under the signed name", "/files/",
         [](UpdateSetup& setup, UpdateManager::Configuration&) {
             // Replaces the archive after the check, so the manifest and its signature stay valid
             // and the checksum is what fails.
             setup.server.put("Sorvel-2.5.0.zip", "not the archive that was signed");
         },
         description(update::UpdateVerificationError::checksumMismatch())},
        {"a copy of the system's packages", "/files/",
         [](UpdateSetup& setup, UpdateManager::Configuration& configuration) {
             configuration.dpkgQuery = setup.scratch / "dpkg-query";
             writeFile(configuration.dpkgQuery, "#!/bin/sh\necho \"sorvel: $2\"\n", 0755);
         },
         description(
             UpdateInstallError::make(UpdateInstallError::Case::installedByPackageManager, "sorvel"))},
        {"a copy not in a program folder", "/files/",
         [](UpdateSetup& setup, UpdateManager::Configuration& configuration) {
             configuration.executable = setup.scratch / "sorvel";
         },
         description(UpdateInstallError::make(UpdateInstallError::Case::notAProgramFolder))},
        {"no address any more", "/files/",
         [](UpdateSetup& setup, UpdateManager::Configuration&) { setup.environment.clear(); },
         [](UpdateSetup&) { return QString("The update download address is not trusted."); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateSetup setup;
        setup.publish("2.5.0", 130, c.route);
        auto configuration = setup.configuration();
        // The check always runs with the intact configuration, so the offer is a real one and the
        // case's change affects the installation alone.
        auto checking = setup.manager(configuration);
        setup.check(*checking);
        ASSERT_TRUE(checking->availableManifest());
        if (c.change) {
            c.change(setup, configuration);
        }
        // A second manager is needed because a manager takes its configuration when it is made;
        // changes made after that would not reach the first.
        const auto manager = setup.manager(configuration);
        // Hands over the verified offer without another check, which in some cases would fail
        // before the installation is reached.
        manager->setAvailableManifest(checking->availableManifest());
        LogRecorder log;
        manager->installAvailableUpdate();
        ASSERT_TRUE(runEventsUntil([&] { return manager->phase().kind == Phase::Kind::failed; }));
        EXPECT_EQ(manager->phase().message, c.message(setup));
        EXPECT_EQ(messages(log, "Update installation failed").size(), c.logged ? 1u : 0u);
        EXPECT_TRUE(setup.stagingRoots().empty());
        EXPECT_EQ(setup.told.terminations, 0);
        EXPECT_EQ(setup.runningVersion(), "2.4.0");
        // It can be tried again from the same offer.
        EXPECT_TRUE(manager->availableManifest());
    }
}

// Cancels once from outside while bytes arrive and once from inside the manager's own signal while
// it verifies. Either way the phase is idle and the staging root goes, with no failure logged.
TEST(UpdateManagerInstall, ACancelEndsItAtOnceAndTheMainThreadRunsOnWhileTheArchiveStreams)
{
    for (const auto cancelAt : {Phase::Kind::downloading, Phase::Kind::verifying}) {
        const bool whileDownloading = cancelAt == Phase::Kind::downloading;
        SCOPED_TRACE(whileDownloading ? "while downloading" : "while verifying");
        UpdateSetup setup;
        // A MiB through the throttled route (16 KiB every 50 ms) takes seconds; the other comes at once.
        setup.publish("2.5.0", 130, whileDownloading ? "/throttled/" : "/files/", 1 << 20);
        const auto manager = setup.manager();
        setup.check(*manager);
        bool cancelled = false;
        if (!whileDownloading) {
            QObject::connect(manager.get(), &UpdateManager::phaseChanged, [&] {
                // The flag is set before the cancel because cancelling changes the phase and
                // signals again while this handler is still running.
                if (manager->phase().kind == Phase::Kind::verifying && !cancelled) {
                    cancelled = true;
                    manager->cancelInstall();
                }
            });
        }
        LogRecorder log;
        manager->installAvailableUpdate();
        if (whileDownloading) {
            // Progress above zero shows that bytes have arrived. The filler alone is 64 pieces of
            // 16 KiB, about 3.2 seconds at 50 ms each, which leaves time for the steps below
            // before the download ends.
            ASSERT_TRUE(runEventsUntil([&] {
                return manager->phase().kind == Phase::Kind::downloading && manager->phase().progress > 0;
            }));
            bool ran = false;
            // A queued call runs only when the main thread returns to its event loop; together
            // with the progress still below 1 further down, it shows that the download does not
            // hold that thread.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [&] { ran = true; }, Qt::QueuedConnection);
            ASSERT_TRUE(runEventsUntil([&] { return ran; }));
            // Another launch meanwhile settles earlier updates: the root being downloaded into is not one.
            const auto roots = setup.stagingRoots();
            ASSERT_EQ(roots.size(), 1u);
            EXPECT_EQ(update::UpdateInstaller::settlePreviousSwap(setup.target), std::nullopt);
            EXPECT_EQ(setup.stagingRoots(), roots);
            EXPECT_EQ(manager->phase().kind, Phase::Kind::downloading);
            EXPECT_LT(manager->phase().progress, 1.0);
            EXPECT_TRUE(setup.told.alerts.empty());
            // Nothing is run between this and the phase check below, so the cancel must take
            // effect within the call.
            manager->cancelInstall();
        } else {
            ASSERT_TRUE(runEventsUntil([&] { return cancelled; }));
        }
        EXPECT_EQ(manager->phase(), Phase::idle());
        EXPECT_TRUE(runEventsUntil([&] { return setup.stagingRoots().empty(); }));
        // Nothing of the cancelled attempt comes back.
        EXPECT_FALSE(runEventsUntil(
            [&] { return manager->phase() != Phase::idle() || setup.told.terminations > 0; }, 500));
        // A cancel is the user's choice and is not logged as a failed installation.
        EXPECT_TRUE(log.withMessage("Update installation failed").empty());
        EXPECT_EQ(setup.runningVersion(), "2.4.0");
    }
}

// exFAT through FUSE has no exchange: before the install the window says where an interrupted install
// could leave the program, which is where the swap then keeps the previous copy; the update is still
// installed, by two moves, and told at the next launch.
TEST(UpdateManagerInstall, OnAVolumeWithoutExchangeTheWindowNamesTheBackupPathTheSwapUses)
{
    // Room for the download beside the free space it leaves.
    FuseVolume volume("400M");
    ASSERT_TRUE(volume.ready()) << volume.failure();
    UpdateSetup setup;
    setup.publish("2.5.0", 130);
    // A second copy, on the volume; the one in the setup's own folder takes no part until the last
    // lines.
    const auto target = volume / "Sorvel";
    makeProgramFolder(target, "2.4.0");
    auto configuration = setup.configuration();
    configuration.executable = target + "/sorvel";
    const auto manager = setup.manager(configuration);
    setup.check(*manager);
    ASSERT_TRUE(manager->availableManifest());
    ASSERT_TRUE(manager->installWarning());

    // The real window is used, so the path compared below is the one a user would read.
    app::UpdateWindowController controller{*manager};
    controller.show(*manager->availableManifest());
    auto* label = controller.view()->installWarning();
    EXPECT_TRUE(label->isVisible());
    const auto text = label->text().toStdString();
    const std::string lead =
        "On this volume Sorvel cannot be swapped for the new version in one step: if the "
        "installation is interrupted, Sorvel may be left at ";
    // Both ends are asserted before the path is cut out, since the lengths subtracted below are
    // only valid for a text of this form.
    ASSERT_TRUE(text.starts_with(lead) && text.ends_with(".")) << text;
    // What stands between the lead and the closing full stop, which is the one character
    // subtracted.
    const auto named = text.substr(lead.size(), text.size() - lead.size() - 1);

    manager->installAvailableUpdate();
    ASSERT_TRUE(runEventsUntil(
        [&] { return setup.told.terminations > 0 || manager->phase().kind == Phase::Kind::failed; }));
    ASSERT_EQ(setup.told.terminations, 1) << manager->phase().message.toStdString();
    // Searched on the volume, because the staging root lies beside the program's folder and that
    // is not where the setup's helper looks.
    std::vector<std::string> roots;
    for (const auto& entry : std::filesystem::directory_iterator(volume.path())) {
        if (entry.path().filename().string().starts_with(".Sorvel-update-")) {
            roots.push_back(entry.path().string());
        }
    }
    ASSERT_EQ(roots.size(), 1u);
    // The path was told before the install and the root made during it, so they agree only if the
    // root's name is settled in advance.
    EXPECT_EQ(named, update::UpdateInstaller::backupPath(roots[0]));

    setup.program.release();
    ASSERT_TRUE(runEventsUntil([&] { return readFile(volume / "launched") == "2.5.0\n"; }));
    // The configuration still claims 2.4.0, so the 2.5.0 in the alert must come from what the
    // update left behind.
    const auto next = setup.manager(configuration);
    next->settlePreviousUpdate();
    ASSERT_TRUE(runEventsUntil([&] { return !setup.told.alerts.empty(); }));
    EXPECT_EQ(setup.told.alerts[0].second, "Sorvel was updated to version 2.5.0.");
    // Checked without a further wait: by the time the alert is shown, the root is already gone.
    EXPECT_FALSE(exists(roots[0]));

    // Without its exchange helper a copy cannot swap in one step on any volume, and says so too.
    auto withoutHelper = setup.configuration();
    // Names a file that does not exist, while the copy is back on the ordinary volume, so the
    // missing helper alone accounts for the warning.
    withoutHelper.exchangeHelper = setup.scratch / "missing";
    const auto another = setup.manager(withoutHelper);
    setup.check(*another);
    EXPECT_TRUE(another->installWarning());
}

} // namespace
} // namespace sorvel::testing
