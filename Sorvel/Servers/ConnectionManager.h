// The live connection of each remembered server: at most one authenticated SSH connection with its
// SFTP client per server for the run, with the server's file provider and transfer service registered
// in the provider registry while it is connected. It is the only place that opens server connections.
//
//     auto connection = ConnectionManager::shared().connect(server);   // main thread; a shared future
//     connection.onReady(...);                                          // or get() on a worker
//
// `connect` reuses a live connection, joins a connect already under way for the server (every caller
// shares one future), or establishes a new one on a worker: ssh_config's host name, the credentials
// (the keyring, the run's password, else the prompt), the host-key and secret prompts, SFTP with 16
// requests in flight. The maps change on the main thread only, and a status change is signalled there.
// A server has an entry in `connections` and registrations exactly while its status is `connected`.
#pragma once

#include <chrono>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QObject>
#include <QUuid>

#include "SorvelBase/Concurrency/SharedFuture.h"
#include "SorvelBase/Servers/ServerConfig.h"

namespace sorvel::ssh {
class SSHClient;
}
namespace sorvel::sftp {
class SFTPClient;
class SFTPFileProvider;
class SFTPTransferService;
class UnfinishedUploads;
} // namespace sorvel::sftp

namespace sorvel::app {

class Keychain;
class ProviderStore;

class ConnectionManager : public QObject {
    Q_OBJECT

public:
    // The connection attempts allow this long for the TCP connect and the set-up, and probe the server
    // this often (seconds).
    static constexpr double connectTimeout = 15;
    static constexpr double keepAliveInterval = 30;
    static constexpr int maxInFlight = 16;

    struct Status {
        enum class Kind {
            failed,       // the last connect failed; `message` is the error's description
            disconnected, // disconnected, or the last connect was cancelled
            connecting,   // a new connection is being established
            connected,    // live, and its services are registered
            lost,         // the connection ended by itself at `since`; `message` says why
        };
        Kind kind = Kind::disconnected;
        std::string message;
        std::optional<std::chrono::system_clock::time_point> since;

        static Status failed(std::string message) { return {Kind::failed, std::move(message), std::nullopt}; }
        static Status disconnected() { return {Kind::disconnected, {}, std::nullopt}; }
        static Status connecting() { return {Kind::connecting, {}, std::nullopt}; }
        static Status connected() { return {Kind::connected, {}, std::nullopt}; }
        static Status lost(std::string why, std::chrono::system_clock::time_point since)
        {
            return {Kind::lost, std::move(why), since};
        }
        bool operator==(const Status&) const = default;
    };

    struct Connection {
        // The server record as it was when the connection was made.
        ServerConfig config;
        std::shared_ptr<ssh::SSHClient> ssh;
        std::shared_ptr<sftp::SFTPClient> sftp;
        std::shared_ptr<sftp::SFTPFileProvider> provider;
        std::shared_ptr<sftp::SFTPTransferService> transfer;
        // The remote home folder; "/" when it could not be read.
        std::string home;
        // The round trip of one SFTP request right after connecting, in seconds; none when it failed.
        std::optional<double> rtt;
    };
    using Connected = SharedFuture<Connection>;

    static ConnectionManager& shared();

    // A manager of its own over the given registry and keychain (tests), whose connections may probe
    // their servers at another interval.
    ConnectionManager(ProviderStore& registry, std::shared_ptr<Keychain> keychain, QObject* parent = nullptr,
                      double keepAlive = keepAliveInterval);
    ~ConnectionManager() override;

    // ---- Main thread
    // The server's live connection: reused while connected, joined while a connect runs, else
    // established. Fails with the attempt's error (a cancelled prompt among them).
    Connected connect(const ServerConfig& config);
    // Ends the server's connection, if it has one (a connect under way is left alone); the SFTP session
    // and the SSH connection close in the background.
    void disconnect(const QUuid& serverID);
    // Logs "Reconnect requested", disconnects, then connects.
    Connected reconnect(const ServerConfig& config);
    // After a transfer reported a lost connection: checks in the background whether the connection is
    // still alive, and drops it as lost when it is not (and still the same connection).
    void markLost(const QUuid& serverID);
    void disconnectAll();

    // The server's status; none before its first connect of the run.
    std::optional<Status> status(const QUuid& serverID) const;
    std::optional<Connection> connection(const QUuid& serverID) const;
    const std::map<QUuid, Connection>& connections() const { return connections_; }
    // What a request on a lost server meets, for those that show the loss without making one: the
    // lost connection's error; null unless the server's status is `lost`.
    std::exception_ptr lossError(const QUuid& serverID) const;

signals:
    // After every change of a server's status or connection.
    void statusChanged(const QUuid& serverID);
    // The server's connection ended by itself and was dropped: its status is `lost`. Comes right after
    // the status change.
    void connectionLost(const QUuid& serverID);

private:
    // On a worker: makes the connection, as one logged "connect" action.
    static Connection establish(const ServerConfig& config, const std::shared_ptr<Keychain>& keychain,
                                const std::shared_ptr<sftp::UnfinishedUploads>& unfinished, double keepAlive);
    void finish(const QUuid& serverID, SharedPromise<Connection> promise, std::shared_ptr<Connection> made,
                std::exception_ptr error);
    // Its SSH connection is open and its SFTP session has not failed. Blocks no longer than a look at
    // their states.
    static bool isAlive(const Connection& connection);
    // Why the connection is of no use any more; none while it is alive. Blocks as isAlive does.
    static std::optional<std::string> deathOf(const Connection& connection);
    // Hears of the connection's own end (its SFTP session failed by itself, as it does when the SSH
    // connection ends) on the thread that saw it, and passes it to `lose` on the main thread.
    void watch(const QUuid& serverID, const Connection& connection);
    // Drops the server's connection as lost, closing it, when it is still the one that ended.
    void lose(const QUuid& serverID, const std::weak_ptr<ssh::SSHClient>& ended, const std::string& why);
    // Forgets the connection without closing it.
    void drop(const QUuid& serverID, Status status = Status::disconnected());
    void setStatus(const QUuid& serverID, Status status);
    // Shuts the SFTP session and the SSH connection down on a worker.
    static void closeInBackground(Connection connection);

    ProviderStore& registry_;
    std::shared_ptr<Keychain> keychain_;
    const double keepAlive_;
    std::map<QUuid, Connection> connections_;
    std::map<QUuid, Status> status_;
    std::map<QUuid, Connected> inFlight_;
    // What uploads left short on each server, kept across its connections and in a file per server.
    std::map<QUuid, std::shared_ptr<sftp::UnfinishedUploads>> unfinished_;
};

} // namespace sorvel::app
