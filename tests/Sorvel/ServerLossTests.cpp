// A server that goes away under a window showing one of its folders while the user does nothing: the
// connection's own end reaches the connection manager, the sidebar marks the server lost (its tooltip
// says since when and why) and the pane shows the loss with Retry, with no request made; the
// sidebar's Connect then brings the pane back to the folder it showed, and so does the lost view's own
// Reconnect, for every pane that showed the loss. Against the loopback sshd, through the window's own
// controllers, as the program wires them.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include <QPushButton>
#include <QScopeGuard>

#include "Sorvel/App/ServerConnections.h"
#include "Sorvel/Commands/WindowServices.h"
#include "Sorvel/Issues/ErrorCenter.h"
#include "Sorvel/Issues/IssueActionPerformer.h"
#include "Sorvel/Operations/OperationServices.h"
#include "Sorvel/Pane/PaneProblemView.h"
#include "Sorvel/Pane/PaneViewController.h"
#include "Sorvel/Panes/ProviderResolution.h"
#include "Sorvel/Panes/ProviderStore.h"
#include "Sorvel/Servers/ConnectionManager.h"
#include "Sorvel/Servers/ConnectionProviderRegistry.h"
#include "Sorvel/Servers/Keychain.h"
#include "Sorvel/Sidebar/SidebarOutline.h"
#include "Sorvel/Sidebar/SidebarViewController.h"
#include "Sorvel/State/Localization.h"
#include "Sorvel/Window/BrowserWindow.h"
#include "Sorvel/Window/MainWindowController.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelBase/Settings/Settings.h"
#include "SorvelPlatform/Write/LocalWrite.h"
#include "SorvelSSH/HostKeys/KnownHostsStore.h"
#include "SorvelSSH/Transport/SSHClient.h"
#include "tests/Sorvel/ServerTestSupport.h"
#include "tests/Sorvel/ShellTestSupport.h"
#include "tests/Support/LoopbackSSHD.h"
#include "tests/Support/ScratchDir.h"

namespace sorvel::testing {
namespace {

using app::ConnectionManager;
using app::SidebarCell;
using Clock = std::chrono::steady_clock;

// The keepalive of the window's connections here: a silent server is given up after four of them.
constexpr double keepAlive = 1;

class ServerLoss : public ShellTest {
protected:
    ServerLoss()
    {
        ssh::KnownHostsStore store(std::nullopt, ssh::KnownHostsStore::defaultAppFile());
        for (const char* type : {"ed25519", "ecdsa", "rsa"}) {
            store.add("127.0.0.1", sshd.port(), ssh::SSHHostKey::fromOpenSSHString(sshd.hostPublicKey(type)));
        }
        app::AppStateStore::shared().upsertServer(server);
        app::ProviderResolution::install(std::make_shared<app::ConnectionProviderRegistry>(registry, manager));
        app::ServerConnections::serveWindows(manager, context, [this] {
            std::vector<app::SidebarViewController*> shown;
            if (window && window->sidebar()) {
                shown.push_back(window->sidebar());
            }
            return shown;
        });
        writeFile(folder / "kept.txt", "kept");
        // The lost view's remedies, carried out as the program has them.
        app::IssueActionPerformer::remedyPerformer() = [](const core::IssueAction& action,
                                                          const app::ExplainedIssue& problem,
                                                          std::function<void(bool)> done) {
            app::IssueActionPerformer::perform(action, problem, nullptr, std::move(done));
        };
    }
    ~ServerLoss() override
    {
        sshd.thawSessions();
        window.reset();
        manager.disconnectAll();
        app::ProviderResolution::install(previousRegistry);
        app::windowServices().connect = {};
        app::windowServices().reconnect = {};
        app::windowServices().disconnectAll = {};
        app::sidebarServices() = app::SidebarServices::defaults();
        app::IssueActionPerformer::remedyPerformer() = nullptr;
        app::operationServices() = app::OperationServices::defaults();
    }

    // A window whose left pane (and with `both`, its right pane too) shows the folder on the server,
    // listed.
    void openWindow(bool both = false)
    {
        app::PaneSnapshot pane;
        pane.location = FileLocation::remote(server.id, folder.path());
        app::AppStateStore::shared().update([&](app::AppState& state) {
            state.panes = both ? std::vector{pane, pane} : std::vector{pane};
            state.secondPaneVisible = both;
        });
        window = std::make_unique<app::MainWindowController>(std::nullopt, std::nullopt);
        window->window()->show();
        for (int index = 0; index < (both ? 2 : 1); ++index) {
            ASSERT_TRUE(runEventsUntil(
                [&] { return model(index).generation() >= 1 && !model(index).isLoading(); }, 60000))
                << "the first listing of the server folder";
            ASSERT_FALSE(model(index).items().empty());
        }
        ASSERT_EQ(manager.status(server.id), ConnectionManager::Status::connected());
    }
    app::PaneModel& model(int index = 0) const { return window->panes()[index]->model(); }
    app::PaneViewController& pane(int index = 0) const
    {
        return dynamic_cast<app::PaneViewController&>(*window->panes()[index]);
    }
    app::SidebarItem& serverRow() const
    {
        for (const auto& child : window->sidebar()->section(app::SidebarSection::servers)->children) {
            if (child->as<ServerConfig>() != nullptr) {
                return *child;
            }
        }
        throw std::runtime_error("no server row");
    }
    SidebarCell serverCell() const { return window->sidebar()->cell(serverRow()); }
    // Presses the left pane's lost view's Reconnect once it shows (a remedy's button shows on the turn
    // after the view is drawn).
    ::testing::AssertionResult clickReconnect() const
    {
        QPushButton* reconnect = nullptr;
        runEventsUntil([&] {
            for (auto* button : pane().problemView()->findChildren<QPushButton*>()) {
                if (button->text() == app::L("Reconnect") && button->isVisible()) {
                    reconnect = button;
                }
            }
            return reconnect != nullptr;
        });
        if (reconnect == nullptr) {
            return ::testing::AssertionFailure()
                   << "no Reconnect among " << pane().problemView()->buttonTitles().join(", ").toStdString();
        }
        reconnect->click();
        return ::testing::AssertionSuccess();
    }
    // The sidebar, the manager and the pane all show the loss.
    bool lossShown() const
    {
        auto status = manager.status(server.id);
        return status && status->kind == ConnectionManager::Status::Kind::lost &&
               serverCell().accessory() == SidebarCell::Accessory::connectionLost && pane().problemShown();
    }

    LoopbackSSHD sshd;
    ScratchDir folder;
    ServerConfig server{QUuid::createUuid(), "Loopback", "127.0.0.1", sshd.port(), LoopbackSSHD::user(),
                        SSHAuthMethod::publicKey(sshd.clientKeyPath()), std::nullopt};
    std::shared_ptr<app::ProviderRegistry> previousRegistry = app::ProviderResolution::installed();
    app::ProviderStore registry;
    ConnectionManager manager{registry,
                              std::make_shared<app::SecretServiceKeychain>(app::SecretServiceKeychain::Backend::memoryOnly),
                              nullptr, keepAlive};
    InstalledServerPrompts prompts;
    QObject context;
    std::unique_ptr<app::MainWindowController> window;
};

// Its sessions killed (the socket closes at once) or frozen (nothing answers: the keepalive's deadline,
// four intervals, gives it up): the loss shows within its bound, before any listing is asked for.
TEST_F(ServerLoss, ALossIsShownAtOnceWithoutARequestAndConnectBringsThePaneBackWhereItWas)
{
    struct Case {
        const char* name;
        void (LoopbackSSHD::*end)() const;
        // What the loss may take, generous for a loaded machine: 2 s for a closed socket, the
        // keepalive's 4 s for a silent server.
        std::chrono::seconds within;
    };
    const Case cases[] = {{"killed", &LoopbackSSHD::killSessions, std::chrono::seconds(2 + 3)},
                          {"frozen", &LoopbackSSHD::freezeSessions, std::chrono::seconds(4 + 6)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        openWindow();
        EXPECT_EQ(serverCell().accessory(), SidebarCell::Accessory::connected);
        const auto generation = model().generation();
        const auto before = std::chrono::system_clock::now();
        const auto ended = Clock::now();
        (sshd.*c.end)();
        bool listedMeanwhile = false;
        ASSERT_TRUE(runEventsUntil([&] {
            listedMeanwhile = listedMeanwhile || model().isLoading();
            return lossShown();
        }, 30000)) << "the loss shown";
        EXPECT_LE(Clock::now() - ended, c.within);
        EXPECT_FALSE(listedMeanwhile) << "no listing was asked for";
        EXPECT_EQ(model().generation(), generation);

        // The sidebar: a mark of its own, and since when and why in the row's tooltip.
        const auto status = *manager.status(server.id);
        ASSERT_TRUE(status.since);
        EXPECT_GE(*status.since, before);
        EXPECT_FALSE(status.message.empty());
        const auto tip = serverCell().toolTip.value_or(QString()).toStdString();
        EXPECT_NE(tip.find(server.displayAddress()), std::string::npos) << tip;
        EXPECT_NE(tip.find("Connection lost since"), std::string::npos) << tip;
        EXPECT_NE(tip.find(status.message), std::string::npos) << tip;
        EXPECT_NE(SidebarCell::look(SidebarCell::Accessory::connectionLost).image.cacheKey(),
                  SidebarCell::look(SidebarCell::Accessory::connected).image.cacheKey());
        // The pane: the loss in place of the stale rows, with Retry.
        EXPECT_TRUE(model().items().empty());
        ASSERT_TRUE(model().loadProblem());
        EXPECT_TRUE(model().loadProblem()->issue.isConnectionLoss()) << model().loadProblem()->issue.technicalCode();
        EXPECT_EQ(pane().problemView()->shownTexts().at(1).toStdString(), "Connection to the server lost");
        // Lost while the folder was shown, not while it was being opened.
        const auto explanation = pane().problemView()->shownTexts().at(2).toStdString();
        EXPECT_EQ(explanation.find("while opening the folder"), std::string::npos) << explanation;
        EXPECT_FALSE(pane().problemView()->retryButton()->isHidden());

        // The server back, a new file in the folder: the sidebar's Connect lists the folder the pane
        // showed, not the server's home.
        sshd.thawSessions();
        writeFile(folder / (std::string(c.name) + ".txt"), "new");
        const auto files = static_cast<std::size_t>(
            std::distance(std::filesystem::directory_iterator(folder.path()), std::filesystem::directory_iterator()));
        window->sidebar()->activate(serverRow());
        ASSERT_TRUE(runEventsUntil([&] {
            return model().generation() > generation && !model().isLoading() && !model().loadProblem();
        }, 60000)) << "the listing after Connect";
        EXPECT_EQ(model().location(), FileLocation::remote(server.id, folder.path()));
        EXPECT_EQ(model().items().size(), files);
        EXPECT_EQ(serverCell().accessory(), SidebarCell::Accessory::connected);
        window.reset();
        manager.disconnectAll();
    }
}

// Lost while shown in both panes, the left pane's own Reconnect (in English and in French) brings both
// back to their folder, as the sidebar's Connect does; the lost view says what was being done with the
// folder. The warning that a left-over item cannot be acted on while the server is not connected goes
// once it is.
TEST_F(ServerLoss, TheLostViewsReconnectBringsThePaneBackAndTheNotConnectedWarningGoes)
{
    const auto parked = folder / platform::serverWorkingName(platform::ServerWorkingKind::parked);
    writeFile(parked, "the old file");
    auto& banners = app::ErrorCenter::shared();
    auto clearBanners = [&] {
        while (!banners.banners().empty()) {
            banners.dismiss(banners.banners().front().id);
        }
    };
    auto bannerTitled = [&](const QString& title) -> const app::ErrorCenter::Banner* {
        for (const auto& banner : banners.banners()) {
            if (banner.title == title) {
                return &banner;
            }
        }
        return nullptr;
    };
    const auto restored = qScopeGuard([&] {
        clearBanners();
        SettingsStore::standard().remove(SettingsKey::languageOverride);
        app::LanguageOverride::apply(SettingsStore::standard(), {"en"});
    });
    const struct {
        const char* language;
        // What the technical line says was being done.
        std::string step;
    } cases[] = {{"en", "showing the folder"}, {"fr", "affichage du dossier"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        SettingsStore::standard().set(SettingsKey::languageOverride, std::string(c.language));
        app::LanguageOverride::apply(SettingsStore::standard(), {"en"});
        clearBanners();
        openWindow(true);
        const auto leftOver = app::L("Unfinished items in “%@”", RemotePath::lastComponent(folder.path()));
        ASSERT_TRUE(runEventsUntil([&] { return bannerTitled(leftOver) != nullptr; }))
            << "the left-over banner";
        const auto offered = *bannerTitled(leftOver);
        sshd.killSessions();
        ASSERT_TRUE(runEventsUntil([&] { return lossShown() && pane(1).problemShown(); }, 30000))
            << "the loss shown";
        const auto technical = pane().problemView()->shownTexts().at(4).toStdString();
        EXPECT_NE(technical.find(" — " + c.step + " — "), std::string::npos) << technical;
        // Restore while the server is away: nothing is done, and a warning says to connect it first. The
        // banner goes after its button, as its row has it.
        offered.actions.at(0).handler();
        banners.dismiss(offered.id);
        const auto notConnected = app::L("Not connected to the server");
        ASSERT_TRUE(runEventsUntil([&] { return bannerTitled(notConnected) != nullptr; }));

        sshd.thawSessions();
        writeFile(folder / (std::string(c.language) + ".txt"), "new");
        const auto files = static_cast<std::size_t>(std::distance(
            std::filesystem::directory_iterator(folder.path()), std::filesystem::directory_iterator()));
        const auto generations = std::pair{model(0).generation(), model(1).generation()};
        ASSERT_TRUE(clickReconnect());
        for (int index : {0, 1}) {
            SCOPED_TRACE(index);
            const auto before = index == 0 ? generations.first : generations.second;
            ASSERT_TRUE(runEventsUntil(
                [&] {
                    return model(index).generation() > before && !model(index).isLoading() &&
                           !model(index).loadProblem();
                },
                60000))
                << "the listing after Reconnect";
            EXPECT_EQ(model(index).location(), FileLocation::remote(server.id, folder.path()));
            EXPECT_EQ(model(index).items().size(), files - 1)
                << "the parked item is hidden, the others listed";
        }
        EXPECT_EQ(serverCell().accessory(), SidebarCell::Accessory::connected);
        EXPECT_EQ(bannerTitled(notConnected), nullptr) << "the warning stays while the server is connected";
        EXPECT_TRUE(runEventsUntil([&] { return bannerTitled(leftOver) != nullptr; })) << "offered again";
        EXPECT_EQ(readFile(parked), "the old file");
        window.reset();
        manager.disconnectAll();
    }
}

// A folder whose sign-in the server refused shows Reconnect too: once the server's record names a key the
// server accepts, the lost view's Reconnect lists the folder.
TEST_F(ServerLoss, TheLostViewsReconnectListsAFolderWhoseSignInWasRefused)
{
    ScratchDir keys;
    ASSERT_EQ(runTool({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", keys / "refused"}).status, 0);
    auto refused = server;
    refused.auth = SSHAuthMethod::publicKey(keys / "refused");
    app::AppStateStore::shared().upsertServer(refused);
    app::PaneSnapshot shown;
    shown.location = FileLocation::remote(server.id, folder.path());
    app::AppStateStore::shared().update([&](app::AppState& state) { state.panes = {shown}; });
    window = std::make_unique<app::MainWindowController>(std::nullopt, std::nullopt);
    window->window()->show();
    ASSERT_TRUE(runEventsUntil([&] { return model().loadProblem().has_value(); }, 60000))
        << "the refusal shown";
    ASSERT_FALSE(model().loadProblem()->issue.isConnectionLoss())
        << model().loadProblem()->issue.technicalCode();

    app::AppStateStore::shared().upsertServer(server);
    const auto generation = model().generation();
    ASSERT_TRUE(clickReconnect());
    ASSERT_TRUE(runEventsUntil(
        [&] { return model().generation() > generation && !model().isLoading() && !model().loadProblem(); },
        60000))
        << "the listing after Reconnect";
    EXPECT_EQ(model().location(), FileLocation::remote(server.id, folder.path()));
    EXPECT_FALSE(model().items().empty());
    EXPECT_EQ(manager.status(server.id), ConnectionManager::Status::connected());
}

} // namespace
} // namespace sorvel::testing
