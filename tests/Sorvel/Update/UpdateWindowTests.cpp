// The update window over a manager of its own: what it shows in each installation phase, what its
// keys and buttons do, a second offer in the same window, and a copy the system owns, which it only
// informs about.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>

#include "Sorvel/Update/UpdateAvailableView.h"
#include "Sorvel/Update/UpdateManager.h"
#include "Sorvel/Update/UpdateWindowController.h"
#include "SorvelBase/Settings/Settings.h"
#include "SorvelUpdate/Install/UpdateInstaller.h"
#include "tests/Sorvel/AppTestSupport.h"
#include "tests/SorvelUpdate/UpdateTestSupport.h"
#include "tests/Support/ScratchDir.h"

namespace sorvel::testing {
namespace {

using app::UpdateAvailableView;
using app::UpdateManager;
using app::UpdateWindowController;
using update::UpdateManifest;
using Phase = UpdateManager::InstallPhase;

UpdateManifest offer(const std::string& version, const std::string& notes)
{
    UpdateManifest manifest;
    manifest.version = version;
    manifest.build = 200;
    manifest.notes = {notes, "Notes en français."};
    return manifest;
}

// A manager that runs no check and no installation of its own: transfers run, so an installation
// request ends in the refusal at once.
struct WindowSetup {
    ScratchDir scratch;
    SettingsStore settings{scratch / "Sorvel.conf"};
    UpdateManager manager{std::make_shared<update::UserDefaultsUpdatePreferences>(settings, true), [] {
                              auto configuration = UpdateManager::Configuration::program();
                              configuration.version = "2.4.0";
                              configuration.runningTransfers = [] { return 1; };
                              return configuration;
                          }()};
    UpdateWindowController controller{manager};

    WindowSetup()
    {
        manager.setAvailableManifest(offer("2.5.0", "Faster copies."));
        controller.show(*manager.availableManifest());
    }
    UpdateAvailableView& view() { return *controller.view(); }
};

TEST(UpdateWindow, ShowsTheOfferAndFollowsTheInstallationPhase)
{
    WindowSetup setup;
    auto* window = setup.controller.window();
    ASSERT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Software Update");
    EXPECT_EQ(window->width(), UpdateWindowController::windowWidth);
    EXPECT_GE(window->height(), UpdateWindowController::windowHeight);
    EXPECT_EQ(setup.view().versionLine()->text(), "Sorvel 2.5.0 is available — you have 2.4.0.");
    EXPECT_EQ(setup.view().notes()->toPlainText(), "Faster copies.");
    EXPECT_EQ(setup.view().notes()->height(), UpdateAvailableView::notesHeight);
    // The manager has nothing to warn of: no caution line.
    EXPECT_TRUE(setup.view().installWarning()->isHidden());

    const auto replaces = QString("The update will replace Sorvel in its folder and relaunch the app.");
    struct Case {
        Phase phase;
        QString status;
        QString dismiss;
        bool installEnabled;
    };
    const std::vector<Case> cases{
        {Phase::idle(), replaces, "Not Now", true},
        // 12.5 rounds up; 99.9 already reads 100 while the download runs.
        {Phase::downloading(0.125), "Downloading update… 13%", "Cancel", false},
        {Phase::downloading(0.994), "Downloading update… 99%", "Cancel", false},
        {Phase::downloading(0.999), "Downloading update… 100%", "Cancel", false},
        {Phase::verifying(), "Verifying signature and integrity…", "Cancel", false},
        {Phase::installing(), "Installing update and relaunching…", "Cancel", false},
        // The message stands exactly as the manager set it.
        {Phase::failed("Downloading update… 13%"), "Downloading update… 13%", "Not Now", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status.toStdString());
        setup.manager.setPhase(c.phase);
        EXPECT_EQ(setup.view().statusText(), c.status);
        EXPECT_EQ(setup.view().dismissButton()->text(), c.dismiss);
        EXPECT_EQ(setup.view().installButton()->isEnabled(), c.installEnabled);
    }
    setup.manager.setPhase(Phase::downloading(0.125));
    EXPECT_EQ(setup.view().progressBar()->value(), 125);
    EXPECT_EQ(UpdateAvailableView::downloadPercent(0.125), 13);
    EXPECT_EQ(UpdateAvailableView::downloadPercent(0.994), 99);
    EXPECT_EQ(UpdateAvailableView::downloadPercent(0.999), 100);
}

TEST(UpdateWindow, KeysAndButtonsDriveTheManager)
{
    WindowSetup setup;
    auto* window = setup.controller.window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));

    // Return while the installation runs does nothing.
    setup.manager.setPhase(Phase::verifying());
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_EQ(setup.manager.phase(), Phase::verifying());

    // Return while idle asks for the installation; refused while transfers run, the window stays with
    // the message and both buttons ready.
    setup.manager.setPhase(Phase::idle());
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_EQ(setup.manager.phase(),
              Phase::failed("Finish or cancel ongoing file transfers before installing the update."));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(setup.view().statusText(),
              "Finish or cancel ongoing file transfers before installing the update.");
    EXPECT_TRUE(setup.view().installButton()->isEnabled());
    EXPECT_TRUE(setup.view().dismissButton()->isEnabled());

    // Closed from the title bar, a running installation goes on.
    setup.manager.setPhase(Phase::downloading(0.5));
    window->close();
    EXPECT_EQ(setup.manager.phase(), Phase::downloading(0.5));

    // Escape while downloading cancels and closes; the offer stays for the next time.
    setup.controller.show(*setup.manager.availableManifest());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_EQ(setup.manager.phase(), Phase::idle());
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(setup.manager.availableManifest());
}

TEST(UpdateWindow, ASecondOfferReplacesTheFirstAndLongNotesScrollInTheirFrame)
{
    WindowSetup setup;
    auto* window = setup.controller.window();
    const auto size = window->size();
    std::string notes;
    for (int line = 1; line <= 60; ++line) {
        notes += "Line " + std::to_string(line) + " of what changed.\n";
    }
    // Characters that could disguise the notes are not shown.
    notes += "Safe\u202Etxt.exe";
    setup.manager.setAvailableManifest(offer("2.6.0", notes));
    setup.controller.show(*setup.manager.availableManifest());
    EXPECT_EQ(setup.view().versionLine()->text(), "Sorvel 2.6.0 is available — you have 2.4.0.");
    EXPECT_TRUE(setup.view().notes()->toPlainText().startsWith("Line 1 of what changed.\nLine 2"));
    EXPECT_TRUE(setup.view().notes()->toPlainText().endsWith("Safetxt.exe"));
    EXPECT_EQ(setup.view().notes()->height(), UpdateAvailableView::notesHeight);
    QCoreApplication::processEvents();
    EXPECT_GT(setup.view().notes()->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(window->size(), size);
    const auto centre = window->screen()->availableGeometry().center();
    EXPECT_LE((window->frameGeometry().center() - centre).manhattanLength(), 2)
        << window->frameGeometry().x() << "," << window->frameGeometry().y() << " "
        << window->frameGeometry().width() << "x" << window->frameGeometry().height() << " screen "
        << centre.x() << "," << centre.y();
}

// A copy installed by the system's package manager is offered the update but told to update through
// the system; the install button stays off.
TEST(UpdateWindow, TellsACopyTheSystemOwnsToUpdateThroughTheSystem)
{
    LocalUpdateServer server;
    ScratchDir scratch;
    const UpdateSigningKey key(scratch.path());
    const auto verifier = key.verifier();
    ScratchDir release;
    makeProgramFolder(release / "Sorvel", "2.5.0");
    const auto archive = zipOf(release, "Sorvel-2.5.0.zip", {"Sorvel"});
    server.put("manifest.json", key.sign(archive, "2.5.0", 130, server.url("/files/Sorvel-2.5.0.zip")));
    ScratchDir installed;
    makeProgramFolder(installed / "Sorvel", "2.4.0");
    const auto dpkgQuery = scratch / "dpkg-query";
    // dpkg-query -S as it answers for a file of an installed package.
    writeFile(dpkgQuery, "#!/bin/sh\necho \"sorvel: $2\"\n", 0755);

    auto configuration = UpdateManager::Configuration::program();
    configuration.environment = [&](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "SORVEL_UPDATE_URL") {
            return server.url("/files/manifest.json");
        }
        return std::nullopt;
    };
    configuration.version = "2.4.0";
    configuration.verifier = [&]() -> const update::UpdateVerifier& { return verifier; };
    configuration.checkSession = server.session();
    configuration.executable = installed / "Sorvel/sorvel";
    configuration.dpkgQuery = dpkgQuery;
    SettingsStore settings{scratch / "Sorvel.conf"};
    UpdateManager manager(std::make_shared<update::UserDefaultsUpdatePreferences>(settings, true),
                          configuration);
    UpdateWindowController controller(manager);
    manager.showWindow = [&](const UpdateManifest& manifest) { controller.show(manifest); };
    bool finished = false;
    QObject::connect(&manager, &UpdateManager::checkFinished, [&] { finished = true; });
    manager.checkManually();
    ASSERT_TRUE(runEventsUntil([&] { return finished; }));

    ASSERT_TRUE(controller.view());
    const auto told =
        QString::fromStdString(update::UpdateInstallError::make(
                                   update::UpdateInstallError::Case::installedByPackageManager, "sorvel")
                                   .errorDescription());
    EXPECT_EQ(manager.replaceProblem(), told);
    EXPECT_EQ(controller.view()->statusText(), told);
    EXPECT_FALSE(controller.view()->installButton()->isEnabled());
    EXPECT_EQ(controller.view()->dismissButton()->text(), "Not Now");
}

} // namespace
} // namespace sorvel::testing
