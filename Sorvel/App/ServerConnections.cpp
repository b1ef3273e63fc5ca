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

std::optional<ConnectionStatus> sidebarStatus(const QUuid& id)
{
    auto status = ConnectionManager::shared().status(id);
    if (!status) {
        return std::nullopt;
    }
    using Kind = ConnectionManager::Status::Kind;
    static constexpr std::pair<Kind, ConnectionStatus::State> states[] = {
        {Kind::failed, ConnectionStatus::State::failed},
        {Kind::disconnected, ConnectionStatus::State::disconnected},
        {Kind::connecting, ConnectionStatus::State::connecting},
        {Kind::connected, ConnectionStatus::State::connected},
    };
    ConnectionStatus shown;
    for (const auto& [kind, state] : states) {
        if (kind == status->kind) {
            shown.state = state;
        }
    }
    shown.message = QString::fromStdString(status->message);
    return shown;
}

} // namespace

void install(AppDelegate& delegate)
{
    AppStateStore::shared().setPasswordEraser(Keychain::passwordEraser(Keychain::shared()));
    ServerPrompts::install(&ServerPromptDialogs::shared());
    auto& manager = ConnectionManager::shared();
    ProviderResolution::install(std::make_shared<ConnectionProviderRegistry>());
    operationServices().markConnectionLost = [](const QUuid& id) { ConnectionManager::shared().markLost(id); };

    auto& window = windowServices();
    window.connect = [](const ServerConfig& server, WindowServices::Connected done) {
        deliver(ConnectionManager::shared().connect(server), done);
    };
    window.reconnect = [](const ServerConfig& server, WindowServices::Connected done) {
        deliver(ConnectionManager::shared().reconnect(server), done);
    };
    window.presentConnectSheet = [](QWidget* parent, std::function<void(const ServerConfig&)> onConnect) {
        ConnectSheetController::present(parent, std::nullopt, std::move(onConnect));
    };
    window.disconnectAll = [] { ConnectionManager::shared().disconnectAll(); };

    auto& sidebar = sidebarServices();
    sidebar.connectionStatus = &sidebarStatus;
    sidebar.isConnected = [](const QUuid& id) { return ConnectionManager::shared().connection(id).has_value(); };
    sidebar.disconnect = [](const QUuid& id) { ConnectionManager::shared().disconnect(id); };
    sidebar.editServer = [](QWidget* parent, const ServerConfig& server) {
        ConnectSheetController::present(parent, server, [](const ServerConfig&) {});
    };
    // Every sidebar shows the servers' states.
    QObject::connect(&manager, &ConnectionManager::statusChanged, &delegate, [&delegate] {
        for (auto* controller : delegate.windowControllers()) {
            if (auto* shown = controller->sidebar()) {
                shown->reloadServers();
            }
        }
    });
}

} // namespace sorvel::app::ServerConnections
