#include "Sorvel/Servers/ConnectionManager.h"

#include <charconv>

#include <QPointer>

#include "Sorvel/Concurrency/MainThread.h"
#include "Sorvel/Concurrency/OffMainThread.h"
#include "Sorvel/Panes/ProviderStore.h"
#include "Sorvel/Servers/AuthInteraction.h"
#include "Sorvel/Servers/HostKeyPrompter.h"
#include "Sorvel/Servers/Keychain.h"
#include "Sorvel/Servers/TransientSecrets.h"
#include "SorvelBase/Concurrency/Offload.h"
#include "SorvelBase/Errors/IsCancellation.h"
#include "SorvelBase/Model/Coding/UuidText.h"
#include "SorvelBase/Paths/AppPaths.h"
#include "SorvelBase/Settings/Settings.h"
#include "SorvelBase/Text/Localization.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelLog/Logger/LoggedAction.h"
#include "SorvelSFTP/Client/SFTPClient.h"
#include "SorvelSFTP/Errors/SFTPError.h"
#include "SorvelSFTP/Errors/TransferErrors.h"
#include "SorvelSFTP/Provider/SFTPFileProvider.h"
#include "SorvelSFTP/Session/SFTPConnection.h"
#include "SorvelSFTP/Transfer/SFTPTransferService.h"
#include "SorvelSSH/Auth/SSHAgentLocator.h"
#include "SorvelSSH/Config/SSHConfigFile.h"
#include "SorvelSSH/Errors/SSHError.h"
#include "SorvelSSH/Transport/SSHClient.h"

namespace sorvel::app {

namespace {

// The credentials of the record, in the order the client tries them; an empty list lets the client ask
// for the password.
std::vector<ssh::SSHCredential> credentialsOf(const ServerConfig& config, Keychain& keychain)
{
    const auto& method = config.auth.value();
    if (const auto* key = std::get_if<SSHAuthMethod::PublicKey>(&method)) {
        std::string path = RealHome::expandingTilde(key->path, RealHome::path());
        return {ssh::SSHCredential::privateKey(path, keychain.get(Keychain::passphraseAccount(path)))};
    }
    if (const auto* agent = std::get_if<SSHAuthMethod::Agent>(&method)) {
        if (agent->socketPath) {
            return {ssh::SSHCredential::agent(*agent->socketPath)};
        }
        auto candidates = ssh::SSHAgentLocator::candidates(config.host);
        if (candidates.empty()) {
            throw ssh::SSHError::agentUnavailable(L("No SSH agent socket found."));
        }
        return {ssh::SSHCredential::agent(candidates.front().path)};
    }
    auto password = keychain.get(Keychain::passwordAccount(config.id));
    if (!password) {
        password = TransientSecrets::shared().password(config.id);
    }
    if (password) {
        return {ssh::SSHCredential::password(*password)};
    }
    return {};
}

} // namespace

ConnectionManager& ConnectionManager::shared()
{
    static auto* manager = new ConnectionManager(ProviderStore::shared(), Keychain::shared());
    return *manager;
}

ConnectionManager::ConnectionManager(ProviderStore& registry, std::shared_ptr<Keychain> keychain, QObject* parent,
                                     double keepAlive)
    : QObject(parent), registry_(registry), keychain_(std::move(keychain)), keepAlive_(keepAlive)
{
}

ConnectionManager::~ConnectionManager()
{
    for (const auto& [id, connection] : connections_) {
        registry_.unregister(id);
        closeInBackground(connection);
    }
}

ConnectionManager::Connected ConnectionManager::connect(const ServerConfig& config)
{
    const QUuid id = config.id;
    if (auto live = connections_.find(id); live != connections_.end()) {
        if (isAlive(live->second)) {
            SharedPromise<Connection> reused;
            reused.setValue(live->second);
            return reused.future();
        }
        // Dead: forgotten, and closed so that its socket and threads go too.
        Connection dead = live->second;
        drop(id);
        closeInBackground(std::move(dead));
    }
    if (auto joined = inFlight_.find(id); joined != inFlight_.end()) {
        return joined->second;
    }
    SharedPromise<Connection> promise;
    auto future = promise.future();
    inFlight_[id] = future;
    setStatus(id, Status::connecting());
    auto& unfinished = unfinished_[id];
    if (!unfinished) {
        // Beside the program's other server state, so that a later run still knows what this one left.
        unfinished = std::make_shared<sftp::UnfinishedUploads>(AppPaths::applicationSupport() +
                                                               "/unfinished-uploads/" + uuidText(id) + ".json");
    }
    QPointer<ConnectionManager> self(this);
    // The worker holds what it needs itself, and its outcome always comes back: the manager may be
    // gone when it ends (a test's), and the promise is kept all the same.
    runOffMainThread(
        std::stop_token{},
        [keychain = keychain_, config, unfinished, keepAlive = keepAlive_] {
            return std::make_shared<Connection>(establish(config, keychain, unfinished, keepAlive));
        },
        [self, id = config.id, promise](Outcome<std::shared_ptr<Connection>> outcome) mutable {
            auto made = outcome.succeeded() ? std::move(outcome.value()) : nullptr;
            const auto& error = outcome.error();
            if (self) {
                self->finish(id, std::move(promise), std::move(made), error);
            } else {
                if (made) {
                    closeInBackground(*made);
                }
                promise.setError(error ? error : std::make_exception_ptr(CancellationError()));
            }
        });
    return future;
}

bool ConnectionManager::isAlive(const Connection& connection)
{
    return !deathOf(connection);
}

std::optional<std::string> ConnectionManager::deathOf(const Connection& connection)
{
    if (auto closed = connection.ssh->closedError()) {
        return closed->errorDescription();
    }
    if (!connection.ssh->isConnected()) {
        return L("The connection to the server is not open.");
    }
    // An SFTP session that failed (a server that stopped answering a clean-up) leaves its SSH connection
    // open but of no use.
    const auto& session = connection.sftp->connection();
    if (auto failure = session ? session->sessionFailure() : nullptr) {
        return sftp::errorText(failure);
    }
    return std::nullopt;
}

void ConnectionManager::watch(const QUuid& serverID, const Connection& connection)
{
    QPointer<ConnectionManager> self(this);
    std::weak_ptr<ssh::SSHClient> client = connection.ssh;
    // Held weakly: the watchers live in the connection they watch.
    auto lost = [self, serverID, client](std::string why) {
        postToMain([self, serverID, client, why = std::move(why)] {
            if (self) {
                self->lose(serverID, client, why);
            }
        });
    };
    // Every end of the SSH connection fails its channels, so the SFTP session's failure hears of a
    // closed or reset socket and of an unanswered keepalive as well as of a server that stopped
    // answering a clean-up.
    if (const auto& session = connection.sftp->connection()) {
        session->whenFailed([lost](const std::exception_ptr& failure) { lost(sftp::errorText(failure)); });
    }
}

void ConnectionManager::lose(const QUuid& serverID, const std::weak_ptr<ssh::SSHClient>& ended,
                             const std::string& why)
{
    auto current = connections_.find(serverID);
    // A connection made since, or one this manager ended itself, is not the one that was lost.
    if (current == connections_.end() || ended.owner_before(current->second.ssh) ||
        current->second.ssh.owner_before(ended)) {
        return;
    }
    Connection connection = current->second;
    Log::notice(LogCategory::ssh, "Connection lost",
                LogParams{{"server", connection.config.displayAddress()}, {"reason", why}});
    drop(serverID, Status::lost(why, std::chrono::system_clock::now()));
    closeInBackground(std::move(connection));
    emit connectionLost(serverID);
}

void ConnectionManager::finish(const QUuid& serverID, SharedPromise<Connection> promise,
                               std::shared_ptr<Connection> made, std::exception_ptr error)
{
    inFlight_.erase(serverID);
    if (made) {
        connections_[serverID] = *made;
        registry_.registerServer(serverID, made->provider, made->transfer);
        setStatus(serverID, Status::connected());
        watch(serverID, *made);
        promise.setValue(*made);
        return;
    }
    setStatus(serverID, isCancellation(error) ? Status::disconnected() : Status::failed(sftp::errorText(error)));
    promise.setError(error);
}

ConnectionManager::Connection ConnectionManager::establish(const ServerConfig& config,
                                                         const std::shared_ptr<Keychain>& keychain,
                                                         const std::shared_ptr<sftp::UnfinishedUploads>& unfinished,
                                                         double keepAlive)
{
    LogParams params{{"server", config.displayAddress()}, {"auth", config.auth.displayKey()}};
    return withLoggedAction("connect", LogCategory::ssh, params, [&](ActionToken& token) {
        // A record that no connection could use as it stands fails before anything is sent.
        config.checkConnectable();
        // Only the host name comes from ssh_config: the record's port and user always win.
        std::string host = ssh::SSHConfigFile::load().resolve(config.host).hostName;
        if (host.empty()) {
            host = config.host;
        }
        ssh::SSHConnectionOptions options(host, config.port, config.username, credentialsOf(config, *keychain),
                                          connectTimeout, keepAlive, nullptr);
        auto interaction = std::make_shared<AuthInteraction>(config, keychain);
        auto client = ssh::SSHClient::connect(options, std::make_shared<HostKeyPrompter>(), interaction);
        try {
            token.note("authenticated", LogLevel::info, LogParams{{"method", client->authenticationMethod()}});
            if (std::holds_alternative<SSHAuthMethod::Password>(config.auth.value())) {
                if (auto typed = interaction->acceptedPassword()) {
                    // A password typed in the prompt logged in: kept in the keyring when asked, else for
                    // the run in place of the one that did not work, so it is not sent again.
                    if (interaction->remember()) {
                        keychain->set(*typed, Keychain::passwordAccount(config.id));
                    } else {
                        TransientSecrets::shared().setPassword(config.id, *typed);
                    }
                }
            }
            auto sftp = std::make_shared<sftp::SFTPClient>(client->openSubsystem("sftp"), maxInFlight);
            auto provider = std::make_shared<sftp::SFTPFileProvider>(config.id, sftp, client);
            auto transfer = std::make_shared<sftp::SFTPTransferService>(
                sftp, client, TransferSettings::fromDefaults(SettingsStore::standard()),
                sftp::TransferCostModel::defaults());
            provider->keepUnfinishedIn(unfinished);
            transfer->keepUnfinishedIn(unfinished);
            std::string home = "/";
            try {
                home = sftp->homeDirectory();
            } catch (...) {
                // A home that cannot be read is no reason not to connect.
            }
            std::optional<double> rtt;
            try {
                rtt = sftp->ping();
            } catch (...) {
            }
            std::string rttText = "?";
            if (rtt) {
                // One decimal with a point, whatever the process's C locale.
                char text[32];
                auto end = std::to_chars(text, text + sizeof text, *rtt * 1000, std::chars_format::fixed, 1).ptr;
                rttText.assign(text, end);
            }
            token.note("sftp ready", LogLevel::info,
                       LogParams{{"home", home}, {"rtt_ms", rttText}, {"server", client->serverIdentification()}});
            return Connection{config, client, sftp, provider, transfer, home, rtt};
        } catch (...) {
            client->disconnect();
            throw;
        }
    });
}

void ConnectionManager::disconnect(const QUuid& serverID)
{
    auto live = connections_.find(serverID);
    if (live == connections_.end()) {
        return;
    }
    Connection connection = live->second;
    Log::info(LogCategory::ssh, "Disconnect requested", LogParams{{"server", connection.config.displayAddress()}});
    drop(serverID);
    closeInBackground(std::move(connection));
}

ConnectionManager::Connected ConnectionManager::reconnect(const ServerConfig& config)
{
    Log::info(LogCategory::ssh, "Reconnect requested", LogParams{{"server", config.displayAddress()}});
    disconnect(config.id);
    return connect(config);
}

void ConnectionManager::markLost(const QUuid& serverID)
{
    auto live = connections_.find(serverID);
    if (live == connections_.end()) {
        return;
    }
    std::weak_ptr<ssh::SSHClient> client = live->second.ssh;
    runOffMainThread(
        this, std::stop_token{}, [connection = live->second] { return deathOf(connection); },
        [this, serverID, client](Outcome<std::optional<std::string>> death) {
            if (death.succeeded() && death.value()) {
                lose(serverID, client, *death.value());
            }
        });
}

void ConnectionManager::disconnectAll()
{
    std::vector<QUuid> ids;
    for (const auto& [id, connection] : connections_) {
        ids.push_back(id);
    }
    for (const auto& id : ids) {
        disconnect(id);
    }
}

std::optional<ConnectionManager::Status> ConnectionManager::status(const QUuid& serverID) const
{
    auto found = status_.find(serverID);
    if (found == status_.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::optional<ConnectionManager::Connection> ConnectionManager::connection(const QUuid& serverID) const
{
    auto found = connections_.find(serverID);
    if (found == connections_.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::exception_ptr ConnectionManager::lossError(const QUuid& serverID) const
{
    auto found = status_.find(serverID);
    if (found == status_.end() || found->second.kind != Status::Kind::lost) {
        return nullptr;
    }
    return std::make_exception_ptr(sftp::SFTPError::connectionLost(found->second.message));
}

void ConnectionManager::drop(const QUuid& serverID, Status status)
{
    connections_.erase(serverID);
    registry_.unregister(serverID);
    setStatus(serverID, std::move(status));
}

void ConnectionManager::setStatus(const QUuid& serverID, Status status)
{
    status_[serverID] = std::move(status);
    emit statusChanged(serverID);
}

void ConnectionManager::closeInBackground(Connection connection)
{
    submitToPool([connection = std::move(connection)]() mutable {
        connection.sftp->shutdown();
        connection.ssh->disconnect();
        // The last references go here, off the main thread: the client's threads end with it.
        connection = Connection{};
    });
}

} // namespace sorvel::app
