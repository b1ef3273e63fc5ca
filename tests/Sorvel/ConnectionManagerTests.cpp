// The connection manager against OpenSSH's sshd on loopback, with sshd's log as the oracle of who
// logged in how: every road of credentials, joined connects, dead connections dropped, closed and made
// again, lost connections, prompts cancelled and host keys refused, records refused before anything
// is sent, ssh_config's host names, and what a connection reads as it is made.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QSignalSpy>

#include "Sorvel/Pane/PaneProblemView.h"
#include "Sorvel/Panes/PaneModel.h"
#include "Sorvel/Panes/ProviderResolution.h"
#include "Sorvel/Panes/ProviderStore.h"
#include "Sorvel/Servers/ConnectionProviderRegistry.h"
#include "Sorvel/State/AppStateStore.h"
#include "Sorvel/Servers/ConnectionManager.h"
#include "Sorvel/Servers/Keychain.h"
#include "Sorvel/Servers/TransientSecrets.h"
#include "SorvelBase/Concurrency/Offload.h"
#include "SorvelBase/Concurrency/Task.h"
#include "SorvelBase/Transfer/TransferProgress.h"
#include "SorvelBase/Transfer/TransferTypes.h"
#include "SorvelBase/Errors/IsCancellation.h"
#include "SorvelBase/Paths/AppPaths.h"
#include "SorvelBase/Settings/Settings.h"
#include "SorvelSFTP/Client/SFTPClient.h"
#include "SorvelSFTP/Provider/SFTPFileProvider.h"
#include "SorvelSFTP/Transfer/SFTPTransferService.h"
#include "SorvelSSH/HostKeys/KnownHostsStore.h"
#include "SorvelSSH/Transport/SSHClient.h"
#include "tests/Sorvel/ServerTestSupport.h"
#include "tests/SorvelSSH/SSHAgentPeer.h"
#include "tests/Support/LogRecorder.h"
#include "tests/Support/LoopbackSSHD.h"
#include "tests/Support/ScratchDir.h"

namespace sorvel::app {

namespace {

using namespace sorvel::testing;
using Status = ConnectionManager::Status;

// The program's own known_hosts trusts the server's host keys, as after a first "Trust and Connect".
void trust(const LoopbackSSHD& sshd)
{
    ssh::KnownHostsStore store(std::nullopt, ssh::KnownHostsStore::defaultAppFile());
    for (const char* type : {"ed25519", "ecdsa", "rsa"}) {
        store.add("127.0.0.1", sshd.port(), ssh::SSHHostKey::fromOpenSSHString(sshd.hostPublicKey(type)));
    }
}

std::size_t count(const std::string& text, const std::string& piece)
{
    std::size_t n = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
        ++n;
    }
    return n;
}

// A TCP listener on a free loopback port that accepts nothing: whether anyone connected to it.
struct Listener {
    Listener() : fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("no loopback listener");
        }
        port = ntohs(address.sin_port);
    }
    ~Listener() { ::close(fd); }
    bool knocked() const
    {
        int accepted = ::accept(fd, nullptr, nullptr);
        if (accepted >= 0) {
            ::close(accepted);
        }
        return accepted >= 0;
    }

    int fd;
    int port = 0;
};

class ConnectionManagerTest : public ::testing::Test {
protected:
    ConnectionManagerTest() { trust(sshd_); }

    ServerConfig keyServer(const LoopbackSSHD& sshd) const
    {
        return {QUuid::createUuid(), "Loopback", "127.0.0.1", sshd.port(), LoopbackSSHD::user(),
                SSHAuthMethod::publicKey(sshd.clientKeyPath()), std::nullopt};
    }
    // Waits for the result, the main thread's dialogs and hops running meanwhile.
    static ConnectionManager::Connection connected(const ConnectionManager::Connected& future)
    {
        EXPECT_TRUE(runEventsUntil([&] { return future.isReady(); }));
        return future.get();
    }
    static std::exception_ptr failure(const ConnectionManager::Connected& future)
    {
        EXPECT_TRUE(runEventsUntil([&] { return future.isReady(); }));
        try {
            future.get();
        } catch (...) {
            return std::current_exception();
        }
        ADD_FAILURE() << "the connect succeeded";
        return nullptr;
    }
    static std::string description(const std::exception_ptr& error)
    {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            return e.what();
        }
    }
    // Lets the background checks finish and their answers reach the main thread.
    static void settle()
    {
        ASSERT_TRUE(waitForPoolIdle(std::chrono::seconds(20)));
        QCoreApplication::processEvents();
    }
    bool lost(const QUuid& id) const
    {
        auto status = manager_.status(id);
        return status && status->kind == Status::Kind::lost;
    }
    void expectRegistered(const QUuid& id, bool registered)
    {
        EXPECT_EQ(registry_.provider(FileLocation::remote(id, "/")) != nullptr, registered);
        EXPECT_EQ(registry_.transfer(id) != nullptr, registered);
    }

    ProviderStore registry_;
    std::shared_ptr<SecretServiceKeychain> keychain_ =
        std::make_shared<SecretServiceKeychain>(SecretServiceKeychain::Backend::memoryOnly);
    ConnectionManager manager_{registry_, keychain_};
    LoopbackSSHD sshd_;
    InstalledServerPrompts prompts_;
};

TEST_F(ConnectionManagerTest, AKeyConnectionIsRegisteredLoggedAndEndedOnRequest)
{
    LogRecorder log;
    auto server = keyServer(sshd_);
    QSignalSpy changes(&manager_, &ConnectionManager::statusChanged);
    auto connection = connected(manager_.connect(server));
    EXPECT_EQ(manager_.status(server.id), Status::connected());
    expectRegistered(server.id, true);
    EXPECT_EQ(connection.home, RealHome::path());
    EXPECT_EQ(connection.config, server);
    ASSERT_TRUE(connection.rtt);
    EXPECT_EQ(connection.transfer->settings(), TransferSettings::fromDefaults(SettingsStore::standard()));

    auto actions = log.withAction("connect");
    ASSERT_FALSE(actions.empty());
    EXPECT_EQ(actions.front().category, "ssh");
    EXPECT_EQ(actions.front().params->at("server"), "root@127.0.0.1:" + std::to_string(sshd_.port()));
    EXPECT_EQ(actions.front().params->at("auth"), "key");
    EXPECT_EQ(actions.back().outcome, "succeeded");
    auto ready = log.withMessage("sftp ready");
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].params->at("home"), RealHome::path());
    EXPECT_NE(ready[0].params->at("rtt_ms"), "?");
    EXPECT_EQ(ready[0].params->at("server").rfind("SSH-2.0-OpenSSH", 0), 0u);
    EXPECT_EQ(log.withMessage("authenticated").at(0).params->at("method"), "publickey");

    // Reused while alive: the same client, the status untouched.
    changes.clear();
    EXPECT_EQ(connected(manager_.connect(server)).ssh, connection.ssh);
    EXPECT_TRUE(changes.isEmpty());

    manager_.disconnect(server.id);
    EXPECT_EQ(manager_.status(server.id), Status::disconnected());
    expectRegistered(server.id, false);
    EXPECT_FALSE(manager_.connection(server.id));
    EXPECT_TRUE(runEventsUntil([&] { return !connection.ssh->isConnected(); }));
    EXPECT_EQ(log.withMessage("Disconnect requested").size(), 1u);
    // A second disconnect has nothing to end.
    manager_.disconnect(server.id);
    EXPECT_EQ(log.withMessage("Disconnect requested").size(), 1u);
}

// The password of a server comes from the keyring, else from the run's passwords, else from the
// prompt; a password typed there that logged in is kept in the keyring when its box is ticked, and
// otherwise replaces the run's entry, so a rejected one is never sent again.
class ConnectionManagerPasswords : public ConnectionManagerTest {
protected:
    static inline const std::string account = "sorvel-manager";
    static inline const std::string password = LoopbackSSHD::randomPassword();
    LoopbackSSHD accountSSHD_{{"UsePAM yes", "PasswordAuthentication yes", "KbdInteractiveAuthentication no"},
                              LoopbackSSHD::Account{account, password}};

    ServerConfig passwordServer() const
    {
        return {QUuid::createUuid(), "Account", "127.0.0.1", accountSSHD_.port(), account, SSHAuthMethod::password(),
                std::nullopt};
    }
    void answerThePrompt(const std::string& text, bool remember)
    {
        auto* prompt = awaitModal<SecretPrompt>();
        ASSERT_NE(prompt, nullptr);
        prompt->rememberBox()->setChecked(remember);
        answerPrompt(*prompt, text);
    }
};

TEST_F(ConnectionManagerPasswords, TheKeyringThenTheRunsPasswordThenThePrompt)
{
    trust(accountSSHD_);
    auto accepted = [&] { return count(accountSSHD_.log(), "Accepted password for " + account); };
    auto failed = [&] { return count(accountSSHD_.log(), "Failed password for " + account); };

    auto kept = passwordServer();
    keychain_->set(password, Keychain::passwordAccount(kept.id));
    connected(manager_.connect(kept));
    EXPECT_EQ(accepted(), 1u);

    // The run's password, where the keyring has none; then a stale one, replaced by what the prompt
    // took without Remember.
    auto forTheRun = passwordServer();
    TransientSecrets::shared().setPassword(forTheRun.id, password);
    connected(manager_.connect(forTheRun));
    EXPECT_EQ(accepted(), 2u);
    manager_.disconnect(forTheRun.id);
    TransientSecrets::shared().setPassword(forTheRun.id, "stale");
    auto again = manager_.connect(forTheRun);
    answerThePrompt(password, false);
    connected(again);
    EXPECT_EQ(accepted(), 3u);
    EXPECT_EQ(failed(), 1u);
    EXPECT_EQ(TransientSecrets::shared().password(forTheRun.id), password);
    EXPECT_EQ(keychain_->get(Keychain::passwordAccount(forTheRun.id)), std::nullopt);
    manager_.disconnect(forTheRun.id);
    connected(manager_.connect(forTheRun));
    EXPECT_EQ(accepted(), 4u);
    EXPECT_EQ(failed(), 1u);

    // Nothing stored: an empty credential list, and the prompt; ticked, the password is kept.
    auto asked = passwordServer();
    auto future = manager_.connect(asked);
    answerThePrompt(password, true);
    connected(future);
    EXPECT_EQ(accepted(), 5u);
    EXPECT_EQ(keychain_->get(Keychain::passwordAccount(asked.id)), password);
}

TEST_F(ConnectionManagerPasswords, ACancelledPromptLeavesDisconnectedAndARefusedHostKeyFailed)
{
    trust(accountSSHD_);
    auto server = passwordServer();
    auto future = manager_.connect(server);
    auto* prompt = awaitModal<SecretPrompt>();
    ASSERT_NE(prompt, nullptr);
    answerPrompt(*prompt, "", Qt::Key_Escape);
    EXPECT_TRUE(isCancellation(failure(future)));
    EXPECT_EQ(manager_.status(server.id), Status::disconnected());
    expectRegistered(server.id, false);

    // A server never trusted: Escape on its alert refuses the key.
    LoopbackSSHD stranger;
    auto unknown = keyServer(stranger);
    auto refused = manager_.connect(unknown);
    auto* alert = awaitModal<QMessageBox>();
    ASSERT_NE(alert, nullptr);
    QTest::keyClick(alert, Qt::Key_Escape);
    auto error = failure(refused);
    EXPECT_FALSE(isCancellation(error));
    EXPECT_EQ(manager_.status(unknown.id), Status::failed(description(error)));
    EXPECT_NE(description(error).find("host key was rejected"), std::string::npos) << description(error);
}

TEST_F(ConnectionManagerTest, AKeysPassphraseTheAgentAndKeyboardInteractiveLogIn)
{
    // A key with a passphrase kept in the keyring under its path.
    ScratchDir dir;
    const std::string path = dir / "id_ed25519";
    ASSERT_EQ(runTool({"ssh-keygen", "-q", "-t", "ed25519", "-N", "kept phrase", "-f", path}).status, 0);
    sshd_.authorizeKey(readFile(path + ".pub"));
    keychain_->set("kept phrase", Keychain::passphraseAccount(path));
    auto keyed = keyServer(sshd_);
    keyed.auth = SSHAuthMethod::publicKey(path);
    connected(manager_.connect(keyed));

    // The agent, by its socket, and found through SSH_AUTH_SOCK.
    ssh::test::SSHAgentPeer agent;
    agent.add(sshd_.clientKeyPath());
    auto byAgent = keyServer(sshd_);
    byAgent.auth = SSHAuthMethod::agent(agent.socketPath());
    EXPECT_EQ(connected(manager_.connect(byAgent)).ssh->authenticationMethod(), "publickey(agent)");
    const char* previous = std::getenv("SSH_AUTH_SOCK");
    std::string kept = previous != nullptr ? previous : "";
    ::setenv("SSH_AUTH_SOCK", agent.socketPath().c_str(), 1);
    auto automatic = keyServer(sshd_);
    automatic.auth = SSHAuthMethod::agent();
    connected(manager_.connect(automatic));
    previous != nullptr ? ::setenv("SSH_AUTH_SOCK", kept.c_str(), 1) : ::unsetenv("SSH_AUTH_SOCK");
    EXPECT_EQ(count(sshd_.log(), "Accepted publickey for " + LoopbackSSHD::user()), 3u);

    // Keyboard-interactive, answered with the keyring's password.
    const std::string password = LoopbackSSHD::randomPassword();
    LoopbackSSHD pam({"UsePAM yes", "PasswordAuthentication no", "KbdInteractiveAuthentication yes"},
                     LoopbackSSHD::Account{"sorvel-kbd", password});
    trust(pam);
    ServerConfig kbd{QUuid::createUuid(), "PAM", "127.0.0.1", pam.port(), "sorvel-kbd", SSHAuthMethod::password(),
                     std::nullopt};
    keychain_->set(password, Keychain::passwordAccount(kbd.id));
    EXPECT_EQ(connected(manager_.connect(kbd)).ssh->authenticationMethod(), "keyboard-interactive");
    EXPECT_EQ(count(pam.log(), "Accepted keyboard-interactive/pam for sorvel-kbd"), 1u);
}

TEST_F(ConnectionManagerTest, TwentyConnectsAtOnceMakeOneConnection)
{
    auto server = keyServer(sshd_);
    std::vector<Status> seen;
    QObject::connect(&manager_, &ConnectionManager::statusChanged, &manager_,
                     [&](const QUuid& id) { seen.push_back(*manager_.status(id)); });
    std::vector<ConnectionManager::Connected> futures;
    for (int i = 0; i < 20; ++i) {
        futures.push_back(manager_.connect(server));
    }
    auto first = connected(futures.front());
    for (const auto& future : futures) {
        EXPECT_TRUE(future.sharesStateWith(futures.front()));
        EXPECT_EQ(connected(future).ssh, first.ssh);
    }
    EXPECT_EQ(seen, (std::vector<Status>{Status::connecting(), Status::connected()}));
    EXPECT_EQ(count(sshd_.log(), "Accepted publickey"), 1u);

    // Twenty joined connects of a server that refuses the login share its one error.
    auto refused = keyServer(sshd_);
    refused.username = "nobody-here";
    std::vector<ConnectionManager::Connected> failing;
    for (int i = 0; i < 20; ++i) {
        failing.push_back(manager_.connect(refused));
    }
    std::string text = description(failure(failing.front()));
    for (const auto& future : failing) {
        EXPECT_EQ(description(failure(future)), text);
    }
    EXPECT_EQ(manager_.status(refused.id), Status::failed(text));
    EXPECT_EQ(count(sshd_.log(), "Connection closed by authenticating user nobody-here") +
                  count(sshd_.log(), "Invalid user nobody-here"),
              1u);
}

// A connection whose server went away: its end reaches the manager by itself, which drops it as lost
// and closes it (its clients end with their socket and threads); the next connect makes it anew.
TEST_F(ConnectionManagerTest, ADeadConnectionIsDroppedClosedAndMadeAgain)
{
    auto server = keyServer(sshd_);
    std::weak_ptr<ssh::SSHClient> oldSSH;
    std::weak_ptr<sftp::SFTPClient> oldSFTP;
    {
        auto first = connected(manager_.connect(server));
        oldSSH = first.ssh;
        oldSFTP = first.sftp;
    }
    QSignalSpy losses(&manager_, &ConnectionManager::connectionLost);
    sshd_.killSessions();
    ASSERT_TRUE(runEventsUntil([&] { return lost(server.id); })) << "the manager hearing of the end by itself";
    EXPECT_EQ(losses.size(), 1);
    expectRegistered(server.id, false);
    EXPECT_FALSE(manager_.connection(server.id));
    EXPECT_TRUE(manager_.lossError(server.id));

    std::vector<Status> seen;
    QObject::connect(&manager_, &ConnectionManager::statusChanged, &manager_,
                     [&](const QUuid& id) { seen.push_back(*manager_.status(id)); });
    auto again = manager_.connect(server);
    ASSERT_GE(seen.size(), 1u);
    EXPECT_EQ(seen[0], Status::connecting());
    {
        auto fresh = connected(again);
        EXPECT_NE(fresh.ssh, oldSSH.lock());
        expectRegistered(server.id, true);
        // The new connection lists the home as `ls -a` does.
        auto items = fresh.provider->list(FileLocation::remote(server.id, fresh.home), true);
        std::set<std::string> names;
        for (const auto& item : items) {
            names.insert(item.name);
        }
        auto listed = runTool({"ls", "-a", fresh.home});
        std::set<std::string> expected;
        std::istringstream lines(listed.output);
        for (std::string line; std::getline(lines, line);) {
            if (line != "." && line != "..") {
                expected.insert(line);
            }
        }
        EXPECT_EQ(names, expected);
    }
    again = {};
    // Nothing holds the old clients any more: their sockets are closed and their threads gone.
    EXPECT_TRUE(runEventsUntil([&] { return oldSSH.expired() && oldSFTP.expired(); }));
}

TEST_F(ConnectionManagerTest, MarkLostDropsADeadConnectionButNotANewerOne)
{
    LogRecorder log;
    auto server = keyServer(sshd_);
    auto live = connected(manager_.connect(server));
    // Alive: nothing happens once the check has run.
    manager_.markLost(server.id);
    settle();
    EXPECT_EQ(manager_.status(server.id), Status::connected());
    EXPECT_TRUE(log.withMessage("Connection lost").empty());

    // A copy fails on the dead connection; its problem marks the connection lost, once, whichever of
    // the check and the connection's own end comes first.
    sshd_.killSessions();
    ASSERT_TRUE(runEventsUntil([&] { return !live.ssh->isConnected(); }));
    EXPECT_ANY_THROW(live.provider->list(FileLocation::remote(server.id, live.home), false));
    manager_.markLost(server.id);
    ASSERT_TRUE(runEventsUntil([&] { return lost(server.id); }));
    settle();
    EXPECT_EQ(log.withMessage("Connection lost").size(), 1u);
    expectRegistered(server.id, false);

    // Reconnected: a check asked for by a problem of the old connection leaves the new one alone.
    auto made = connected(manager_.reconnect(server));
    manager_.markLost(server.id);
    settle();
    EXPECT_EQ(log.withMessage("Reconnect requested").size(), 1u);
    EXPECT_EQ(manager_.status(server.id), Status::connected());
    EXPECT_EQ(manager_.connection(server.id)->ssh, made.ssh);
    EXPECT_EQ(log.withMessage("Connection lost").size(), 1u);
}

TEST_F(ConnectionManagerTest, ADisconnectWhileConnectingChangesNothing)
{
    LogRecorder log;
    auto server = keyServer(sshd_);
    auto future = manager_.connect(server);
    manager_.disconnect(server.id);
    EXPECT_EQ(manager_.status(server.id), Status::connecting());
    connected(future);
    EXPECT_EQ(manager_.status(server.id), Status::connected());
    expectRegistered(server.id, true);
    EXPECT_TRUE(log.withMessage("Disconnect requested").empty());
    // A reconnect of a server that is not connected just connects.
    auto other = keyServer(sshd_);
    connected(manager_.reconnect(other));
    EXPECT_EQ(log.withMessage("Reconnect requested").size(), 1u);
    manager_.disconnectAll();
    EXPECT_TRUE(manager_.connections().empty());
    expectRegistered(server.id, false);
    expectRegistered(other.id, false);
}

// A record no connection could use as it stands fails before anything is sent, and stays as stored.
TEST_F(ConnectionManagerTest, ABadRecordFailsBeforeAnythingIsSent)
{
    Listener listener;
    const int port = listener.port;

    auto base = keyServer(sshd_);
    base.port = port;
    auto badPort = base;
    badPort.port = port + 65536; // getaddrinfo would reduce it to the listener's port
    auto badHost = base;
    badHost.host = "127.0.0.1\nx";
    auto badUser = base;
    badUser.username = "root\r\nx";
    for (const auto& config : {badPort, badHost, badUser}) {
        auto error = failure(manager_.connect(config));
        EXPECT_EQ(manager_.status(config.id)->kind, Status::Kind::failed);
        EXPECT_FALSE(description(error).empty());
    }
    EXPECT_NE(description(failure(manager_.connect(badPort))).find(std::to_string(port + 65536)), std::string::npos);
    EXPECT_FALSE(listener.knocked());
}

TEST_F(ConnectionManagerTest, TheTransferSettingsAreThoseOfTheMomentOfEachConnect)
{
    auto& settings = SettingsStore::standard();
    auto first = connected(manager_.connect(keyServer(sshd_)));
    settings.set(SettingsKey::sshTarMode, std::string("never"));
    auto second = connected(manager_.connect(keyServer(sshd_)));
    settings.remove(SettingsKey::sshTarMode);
    EXPECT_EQ(first.transfer->settings().tarMode, TarPipeMode::automatic);
    EXPECT_EQ(second.transfer->settings().tarMode, TarPipeMode::never);
}

// A server whose home cannot be read (its sftp-server behind a relay that refuses REALPATH and hides
// the home-directory extension) connects with "/" as its home, and without a round-trip time.
TEST(ConnectionManagerHome, AHomeThatCannotBeReadIsTheRoot)
{
    LoopbackSSHD sshd({"Subsystem sftp python3 " + std::string(SORVEL_PEERS_DIR) +
                       "/sftp_relay.py --drop-extension home-directory --refuse-realpath -- "
                       "/usr/lib/openssh/sftp-server"});
    trust(sshd);
    ProviderStore registry;
    ConnectionManager manager(registry, std::make_shared<SecretServiceKeychain>(SecretServiceKeychain::Backend::memoryOnly));
    LogRecorder log;
    ServerConfig server{QUuid::createUuid(), "Relay", "127.0.0.1", sshd.port(), LoopbackSSHD::user(),
                        SSHAuthMethod::publicKey(sshd.clientKeyPath()), std::nullopt};
    auto future = manager.connect(server);
    ASSERT_TRUE(runEventsUntil([&] { return future.isReady(); }));
    auto connection = future.get();
    EXPECT_EQ(connection.home, "/");
    EXPECT_FALSE(connection.rtt);
    auto ready = log.withMessage("sftp ready");
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].params->at("home"), "/");
    EXPECT_EQ(ready[0].params->at("rtt_ms"), "?");
}

// In a home of its own: ssh_config's host name for an alias (and nothing else of its entry), and an
// agent record with no socket to find.
TEST(ConnectionManagerHome, AnAliasIsReachedAtItsHostNameAndNoAgentFailsBeforeConnecting)
{
    if (ranInAHomeOfItsOwn()) {
        return;
    }
    ::unsetenv("SSH_AUTH_SOCK");
    LoopbackSSHD sshd;
    trust(sshd);
    std::filesystem::create_directories(RealHome::path() + "/.ssh");
    writeFile(RealHome::path() + "/.ssh/config",
              "Host loopback-alias\n    HostName 127.0.0.1\n    Port 1\n    User nobody\n"
              "    IdentityFile /nonexistent\n");
    ProviderStore registry;
    ConnectionManager manager(registry, std::make_shared<SecretServiceKeychain>(SecretServiceKeychain::Backend::memoryOnly));
    ServerConfig alias{QUuid::createUuid(), "Alias", "loopback-alias", sshd.port(), LoopbackSSHD::user(),
                       SSHAuthMethod::publicKey(sshd.clientKeyPath()), std::nullopt};
    auto future = manager.connect(alias);
    ASSERT_TRUE(runEventsUntil([&] { return future.isReady(); }));
    EXPECT_NO_THROW(future.get());
    EXPECT_EQ(count(sshd.log(), "Accepted publickey for " + LoopbackSSHD::user()), 1u);

    Listener listener;
    ServerConfig agent{QUuid::createUuid(), "Agent", "127.0.0.1", listener.port, LoopbackSSHD::user(),
                       SSHAuthMethod::agent(), std::nullopt};
    auto refused = manager.connect(agent);
    ASSERT_TRUE(runEventsUntil([&] { return refused.isReady(); }));
    try {
        refused.get();
        ADD_FAILURE() << "no agent, and yet it connected";
    } catch (const ssh::SSHError& error) {
        EXPECT_EQ(error.kind(), ssh::SSHError::Kind::agentUnavailable);
        const std::string text = error.what();
        EXPECT_TRUE(text.ends_with("No SSH agent socket found.")) << text;
        EXPECT_EQ(manager.status(agent.id), ConnectionManager::Status::failed(text));
    }
    EXPECT_FALSE(listener.knocked());
}


// The window's own road to a server: a pane whose folder is on it, resolved through the connection
// manager as the program installs it, and the problem view the pane shows when listing fails.
class ServerComeback : public ConnectionManagerTest {
protected:
    ServerComeback() { ProviderResolution::install(std::make_shared<ConnectionProviderRegistry>(registry_, manager_)); }
    ~ServerComeback() override
    {
        sshd_.thawSessions();
        ProviderResolution::install(previousRegistry_);
        AppStateStore::shared().update([](AppState& state) { state.servers.clear(); });
    }
    ServerConfig remembered()
    {
        auto server = keyServer(sshd_);
        AppStateStore::shared().upsertServer(server);
        return server;
    }
    static std::unique_ptr<PaneModel> paneAt(const FileLocation& location)
    {
        PaneSnapshot snapshot;
        snapshot.location = location;
        auto pane = std::make_unique<PaneModel>(0, snapshot);
        pane->setPersists(false);
        return pane;
    }
    static bool listed(PaneModel& pane, std::uint64_t generation)
    {
        return runEventsUntil([&] { return pane.generation() >= generation && !pane.isLoading(); }, 60000);
    }
    static std::set<std::string> namesIn(const PaneModel& pane)
    {
        std::set<std::string> names;
        for (const auto& item : pane.items()) {
            names.insert(item.name);
        }
        return names;
    }
    std::size_t logins() const { return count(sshd_.log(), "Accepted publickey for " + LoopbackSSHD::user()); }

    std::shared_ptr<ProviderRegistry> previousRegistry_ = ProviderResolution::installed();
};

// The server's sessions killed under a listed pane: the manager drops the connection (the sidebar shows
// what the manager holds) and the pane shows the loss by itself, with no listing asked for (a listing
// asked for then would already connect anew, since the server still takes logins); the problem view's
// Retry connects anew and lists the folder.
TEST_F(ServerComeback, APaneThatLosesItsServerMarksItLostAndRetryConnectsAndListsAgain)
{
    ScratchDir folder;
    writeFile(folder / "kept.txt", "kept");
    auto server = remembered();
    const auto location = FileLocation::remote(server.id, folder.path());
    auto pane = paneAt(location);
    PaneProblemView problem(*pane);
    pane->reload(true);
    ASSERT_TRUE(listed(*pane, 1)) << "the first listing of the server folder";
    EXPECT_EQ(namesIn(*pane), std::set<std::string>{"kept.txt"});
    EXPECT_EQ(manager_.status(server.id), Status::connected());
    const auto first = manager_.connection(server.id)->ssh;

    sshd_.killSessions();
    ASSERT_TRUE(runEventsUntil([&] { return !first->isConnected(); })) << "the client seeing its server gone";
    ASSERT_TRUE(runEventsUntil([&] { return pane->loadProblem().has_value(); })) << "the pane's problem";
    EXPECT_TRUE(pane->loadProblem()->issue.isConnectionLoss()) << pane->loadProblem()->issue.technicalCode();
    ASSERT_TRUE(runEventsUntil([&] { return lost(server.id); })) << "the manager dropping the lost connection";
    expectRegistered(server.id, false);
    EXPECT_FALSE(problem.isHidden() && problem.retryButton()->isHidden());

    writeFile(folder / "new.txt", "new");
    const auto generation = pane->generation();
    QTest::mouseClick(problem.retryButton(), Qt::LeftButton);
    ASSERT_TRUE(listed(*pane, generation + 1)) << "the listing after Retry";
    EXPECT_FALSE(pane->loadProblem());
    EXPECT_EQ(namesIn(*pane), (std::set<std::string>{"kept.txt", "new.txt"}));
    EXPECT_EQ(manager_.status(server.id), Status::connected());
    EXPECT_NE(manager_.connection(server.id)->ssh, first);
    EXPECT_EQ(logins(), 2u);
}

// A transfer with a server frozen in the middle (its sessions stopped with SIGSTOP: the connection
// stays open and nothing answers) is cancelled: it ends cancelled after the bounded wait for its
// clean-up, long before the keepalive would give the connection up, leaves the local side as it was,
// and the check after the cancel drops the connection. Once the server runs again, a pane's listing
// connects anew. Both ways: a download writes nothing under its name, an upload reads its source only.
TEST_F(ServerComeback, ACancelledTransferWithAFrozenServerEndsAndTheConnectionIsDropped)
{
    for (const bool upload : {false, true}) {
        SCOPED_TRACE(upload ? "upload" : "download");
        ScratchDir dir;
        ASSERT_EQ(runTool({"mkdir", "-p", dir / "remote", dir / "local"}).status, 0);
        const std::string source = dir / (upload ? "local/big" : "remote/big");
        ASSERT_EQ(runTool({"sh", "-c", "head -c 67108864 /dev/urandom > '" + source + "'"}).status, 0);
        const auto sourceHash = runTool({"sha256sum", source}).output;
        const auto loginsBefore = logins();
        auto server = remembered();
        auto connection = connected(manager_.connect(server));
        std::atomic<std::int64_t> moved{0};
        auto transfer = spawn([&] {
            return Outcome<TransferReport>::of([&] {
                const std::vector<TransferItem> items{TransferItem(source, std::nullopt, ConflictResolution::replace)};
                auto progress = [&](const TransferProgress& now) { moved = now.bytesDone; };
                return upload ? connection.transfer->upload(items, dir / "remote", progress)
                              : connection.transfer->download(items, dir / "local", progress);
            });
        });
        ASSERT_TRUE(runEventsUntil([&] { return moved > 0 || transfer.isFinished(); })) << "the first bytes";
        ASSERT_FALSE(transfer.isFinished()) << "the transfer ended before the server froze";
        sshd_.freezeSessions();
        transfer.cancel();
        // The keepalive would end it after 4 × 30 s; the bounded clean-up wait, in a few seconds.
        ASSERT_TRUE(runEventsUntil([&] { return transfer.isFinished(); }, 90000))
            << "the cancelled transfer's end, against the frozen server";
        auto outcome = transfer.get();
        ASSERT_FALSE(outcome.succeeded());
        EXPECT_TRUE(isCancellation(outcome.error())) << description(outcome.error());
        EXPECT_EQ(runTool({"sha256sum", source}).output, sourceHash);
        if (!upload) {
            EXPECT_EQ(runTool({"ls", "-A", dir / "local"}).output, "");
        }

        // What the operation centre does after a cancel of a transfer on the server.
        manager_.markLost(server.id);
        ASSERT_TRUE(runEventsUntil([&] { return lost(server.id); }))
            << "the manager dropping the connection the cancel gave up on";
        expectRegistered(server.id, false);

        sshd_.thawSessions();
        auto pane = paneAt(FileLocation::remote(server.id, dir / "remote"));
        pane->reload(true);
        ASSERT_TRUE(listed(*pane, 1)) << "the listing after the server came back";
        std::set<std::string> onDisk;
        for (const auto& entry : std::filesystem::directory_iterator(dir / "remote")) {
            onDisk.insert(entry.path().filename());
        }
        EXPECT_EQ(namesIn(*pane), onDisk);
        if (!upload) {
            EXPECT_EQ(onDisk, std::set<std::string>{"big"});
        }
        EXPECT_EQ(manager_.status(server.id), Status::connected());
        EXPECT_EQ(logins(), loginsBefore + 2);
        manager_.disconnect(server.id);
    }
}

} // namespace

} // namespace sorvel::app
