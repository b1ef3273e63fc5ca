#include "Sorvel/App/ServerConnections.h"

#include "Sorvel/App/AppDelegate.h"
#include "Sorvel/Commands/WindowServices.h"
#include "Sorvel/Concurrency/MainThread.h"
#include "Sorvel/Operations/OperationServices.h"
#include "Sorvel/Panes/ProviderResolution.h"
#include "Sorvel/ServerDialogs/ConnectSheet.h"
#include "Sorvel/ServerDialogs/ServerPromptDialogs.h"
#include "Sorvel/Servers/ConnectionManager.h"
#include "Sorvel/Servers/ConnectionProviderRegistry.h"
#include "Sorvel/Servers/Keychain.h"
#include "Sorvel/Sidebar/SidebarSources.h"
#include "Sorvel/Sidebar/SidebarViewController.h"
#include "Sorvel/State/AppStateStore.h"
#include "Sorvel/Window/MainWindowController.h"

namespace sorvel::app::ServerConnections {

namespace {

// The connection's home folder or its error, handed to `done` on the main thread's next turn.
void deliver(const ConnectionManager::Connected& connected, const WindowServices::Connected& done)
{
    connected.onReady([done](const ConnectionManager::Connected& result) {
        postToMain([done, result] {
            try {
                done(result.get().home, nullptr);
            } catch (...) {
                done(std::nullopt, std::current_exception());
            }
        });
    });
}

std::optional<ConnectionStatus> sidebarStatus(const ConnectionManager& manager, const QUuid& id)
{
    auto status = manager.status(id);
    if (!status) {
        return std::nullopt;
    }
    using Kind = ConnectionManager::Status::Kind;
    static constexpr std::pair<Kind, ConnectionStatus::State> states[] = {
        {Kind::failed, ConnectionStatus::State::failed},
        {Kind::disconnected, ConnectionStatus::State::disconnected},
        {Kind::connecting, ConnectionStatus::State::connecting},
        {Kind::connected, ConnectionStatus::State::connected},
        {Kind::lost, ConnectionStatus::State::lost},
    };
    ConnectionStatus shown;
    for (const auto& [kind, state] : states) {
        if (kind == status->kind) {
            shown.state = state;
        }
    }
    shown.message = QString::fromStdString(status->message);
    shown.since = status->since;
    return shown;
}

} // namespace

void install(AppDelegate& delegate)
{
    AppStateStore::shared().setPasswordEraser(Keychain::passwordEraser(Keychain::shared()));
    ServerPrompts::install(&ServerPromptDialogs::shared());
    ProviderResolution::install(std::make_shared<ConnectionProviderRegistry>());
    auto& window = windowServices();
    window.presentConnectSheet = [](QWidget* parent, std::function<void(const ServerConfig&)> onConnect) {
        ConnectSheetController::present(parent, std::nullopt, std::move(onConnect));
    };
    sidebarServices().editServer = [](QWidget* parent, const ServerConfig& server) {
        ConnectSheetController::present(parent, server, [](const ServerConfig&) {});
    };
    serveWindows(ConnectionManager::shared(), delegate, [&delegate] {
        std::vector<SidebarViewController*> sidebars;
        for (auto* controller : delegate.windowControllers()) {
            if (auto* shown = controller->sidebar()) {
                sidebars.push_back(shown);
            }
        }
        return sidebars;
    });
}

void serveWindows(ConnectionManager& manager, QObject& context,
                  std::function<std::vector<SidebarViewController*>()> sidebars)
{
    operationServices().markConnectionLost = [&manager](const QUuid& id) { manager.markLost(id); };
    auto& window = windowServices();
    window.connect = [&manager](const ServerConfig& server, WindowServices::Connected done) {
        deliver(manager.connect(server), done);
    };
    window.reconnect = [&manager](const ServerConfig& server, WindowServices::Connected done) {
        deliver(manager.reconnect(server), done);
    };
    window.disconnectAll = [&manager] { manager.disconnectAll(); };

    auto& sidebar = sidebarServices();
    sidebar.connectionStatus = [&manager](const QUuid& id) { return sidebarStatus(manager, id); };
    sidebar.isConnected = [&manager](const QUuid& id) { return manager.connection(id).has_value(); };
    sidebar.disconnect = [&manager](const QUuid& id) { manager.disconnect(id); };
    // Every sidebar shows the servers' states.
    QObject::connect(&manager, &ConnectionManager::statusChanged, &context, [sidebars = std::move(sidebars)] {
        for (auto* shown : sidebars()) {
            shown->reloadServers();
        }
    });
}

} // namespace sorvel::app::ServerConnections
