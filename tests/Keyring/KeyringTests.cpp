// The keychain against the desktop's Secret Service, with secret-tool as the oracle: each group runs in
// a private D-Bus session of its own (tests/peers/keyring_session.sh, as ctest starts them), with
// gnome-keyring unlocked, with its collection then locked, or with no service at all.
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <QCoreApplication>
#include <QUuid>
#include <gtest/gtest.h>

#include "Sorvel/Panes/ProviderStore.h"
#include "Sorvel/Servers/ConnectForm.h"
#include "Sorvel/Servers/ConnectionManager.h"
#include "Sorvel/Servers/Keychain.h"
#include "Sorvel/State/AppStateStore.h"
#include "SorvelBase/Model/Coding/UuidText.h"
#include "SorvelBase/Settings/Settings.h"
#include "SorvelLog/Logger/SorvelLogger.h"
#include "SorvelSSH/HostKeys/KnownHostsStore.h"
#include "tests/Support/LogRecorder.h"
#include "tests/Support/LoopbackSSHD.h"
#include "tests/Support/ScratchDir.h"

namespace sorvel::app {

namespace {

using sorvel::testing::LogRecorder;
using sorvel::testing::runTool;
using sorvel::testing::ScratchDir;

// Drives SecretServiceKeychain through storing, replacing, reading and deleting passwords, and
// checks the outcome from several sides: what get returns, what secret-tool finds in the service,
// and which events LogRecorder caught. The fixtures share KeyringTest, whose SetUp check stops a
// test when the environment names another session. Writes may still be pending when set or
// deleteItem returns, so the tests call drain before a separate process or the log is consulted.
// Accounts are built from fresh UUIDs, so tests can share one service without meeting each other's
// items. Two tests go further up, through AppStateStore and through ConnectForm and
// ConnectionManager, to show that a password really leaves the keyring.
class ApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override { application_ = std::make_unique<QCoreApplication>(argc_, argv_); }
    void TearDown() override { application_.reset(); }

private:
    // QCoreApplication takes argc by reference and keeps using argv, so both must outlive it. They
    // are declared before application_, which is therefore destroyed first.
    int argc_ = 1;
    // Twelve characters and the terminating zero make 13, so a longer name needs a larger array.
    char name_[13] = "test_Keyring";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QCoreApplication> application_;
};

// Registration happens during static initialisation, before the tests run, and googletest takes
// ownership of the object. Deleting it here as well would free it twice.
[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

// Each group needs the session its name says; run outside it, it says how to run it.
class KeyringTest : public ::testing::Test {
protected:
    // An ASSERT only returns from the function it stands in. Because this is called from SetUp,
    // the fatal failure also keeps googletest from running the test body, so no test touches a
    // keyring of the wrong kind. The null check comes first, since comparing a null pointer with a
    // string is undefined.
    void requireSession(const std::string& mode)
    {
        const char* session = std::getenv("SORVEL_KEYRING_SESSION");
        ASSERT_TRUE(session != nullptr && session == mode)
            << "run as: tests/peers/keyring_session.sh " << mode << " test_Keyring --gtest_filter=...";
    }

    static std::string account() { return Keychain::passwordAccount(QUuid::createUuid()); }

    // secret-tool's answer for the account: the secret, or none when it finds no item.
    static std::optional<std::string> lookup(const std::string& account)
    {
        auto result = runTool({"secret-tool", "lookup", "service", "vantrel.Sorvel", "account", account});
        if (result.status != 0) {
            return std::nullopt;
        }
        // The output is passed on untrimmed, so comparisons with the stored text are exact.
        return result.output;
    }

    static std::vector<LogParams> logged(LogRecorder& log, const std::string& message)
    {
        std::vector<LogParams> out;
        for (const auto& event : log.withMessage(message)) {
            EXPECT_EQ(event.category, "ssh");
            // An event without parameters still adds an empty entry, so it shows up as a mismatch
            // in the caller's comparison instead of vanishing from the list.
            out.push_back(event.params.value_or(LogParams{}));
        }
        return out;
    }
};

class KeyringService : public KeyringTest {
protected:
    void SetUp() override { requireSession("service"); }
};

TEST_F(KeyringService, StoresReplacesAndDeletesItemsWithoutLoggingTheSecret)
{
    LogRecorder log;
    SecretServiceKeychain keychain;
    EXPECT_TRUE(keychain.keepsSecretsAcrossRuns());
    EXPECT_EQ(Keychain::rememberLabel(keychain), "Remember in keyring");
    const std::string name = account();

    keychain.set("first secret", name);
    keychain.drain();
    EXPECT_EQ(lookup(name), "first secret");
    // No drain follows this store: get has to return the new value right after set, and the
    // service must hold it by the time get is done.
    keychain.set("second secret", name);
    EXPECT_EQ(keychain.get(name), "second secret");
    EXPECT_EQ(lookup(name), "second secret");
    // The second store replaced the item: one is left.
    auto items = runTool({"secret-tool", "search", "--all", "service", "vantrel.Sorvel", "account", name});
    ASSERT_EQ(items.status, 0) << items.output;
    std::size_t count = 0;
    // Counts item headings, which begin with "[/" at the start of a line. The search needs a
    // preceding newline, so a heading at the very start of the output is added separately below:
    // one item gives 0 + 1, two give 1 + 1.
    for (auto at = items.output.find("\n[/"); at != std::string::npos; at = items.output.find("\n[/", at + 1)) {
        ++count;
    }
    count += items.output.starts_with("[/") ? 1 : 0;
    EXPECT_EQ(count, 1u) << items.output;

    keychain.deleteItem(name);
    // Deleting an absent item is allowed. It is logged with status -25300 where the first delete
    // logs 0, which the comparison below relies on.
    keychain.deleteItem(name);
    EXPECT_EQ(keychain.get(name), std::nullopt);
    EXPECT_EQ(lookup(name), std::nullopt);

    EXPECT_EQ(logged(log, "Keychain store"), (std::vector<LogParams>{{{"account", name}, {"status", "0"}},
                                                                       {{"account", name}, {"status", "0"}}}));
    EXPECT_EQ(logged(log, "Keychain delete"), (std::vector<LogParams>{{{"account", name}, {"status", "0"}},
                                                                        {{"account", name}, {"status", "-25300"}}}));
    // Both stored texts contain the word "secret", so this one search catches either of them in
    // any parameter of any recorded event.
    for (const auto& event : log.events()) {
        for (const auto& [key, value] : event.params.value_or(LogParams{})) {
            EXPECT_EQ(value.find("secret"), std::string::npos) << event.message << " " << key;
        }
    }
}

TEST_F(KeyringService, AStoredValueThatIsNotUTF8ReadsAsAbsent)
{
    const std::string name = account();
    // The bytes FF and FE never occur in valid UTF-8. They are handed to secret-tool as its input,
    // so the item exists in the service although get must report none.
    auto stored = runTool({"secret-tool", "store", "--label=not text", "service", "vantrel.Sorvel", "account", name},
                          {}, std::string("\xff\xfe"));
    ASSERT_EQ(stored.status, 0) << stored.output;
    SecretServiceKeychain keychain;
    EXPECT_EQ(keychain.get(name), std::nullopt);
    // A text another tool stored under the account reads as it is.
    runTool({"secret-tool", "store", "--label=text", "service", "vantrel.Sorvel", "account", name}, {}, "caf\u00e9");
    EXPECT_EQ(keychain.get(name), "caf\u00e9");
}

TEST_F(KeyringService, ForgettingAServerLeavesNoPasswordItem)
{
    ScratchDir dir;
    SettingsStore settings(dir / "Sorvel.conf");
    SettingsKey::registerDefaults(settings);
    AppStateStore store(dir / "state.json", settings);
    auto keychain = std::make_shared<SecretServiceKeychain>();
    // The eraser is the link between the two objects: through it, removing a server from the store
    // also deletes the item in the keychain.
    store.setPasswordEraser(Keychain::passwordEraser(keychain));
    ServerConfig server{QUuid::createUuid(), "Box", "box.example", 22, "ann", SSHAuthMethod::password(), std::nullopt};
    store.upsertServer(server);
    keychain->set("kept password", Keychain::passwordAccount(server.id));
    keychain->drain();
    // Proves that the item was there, without which the absence checked after removeServer would
    // mean nothing.
    ASSERT_EQ(lookup(Keychain::passwordAccount(server.id)), "kept password");

    store.removeServer(server.id);
    keychain->drain();
    EXPECT_EQ(lookup(Keychain::passwordAccount(server.id)), std::nullopt);
    EXPECT_FALSE(store.server(server.id));
}

// Editing a password server with a new password and Remember off: the kept password goes from the
// keyring (read first, it would win) and the next login uses the new one.
TEST_F(KeyringService, ANewPasswordSavedWithoutRememberReplacesTheKeptOne)
{
    const std::string password = sorvel::testing::LoopbackSSHD::randomPassword();
    sorvel::testing::LoopbackSSHD sshd({"UsePAM yes", "PasswordAuthentication yes", "KbdInteractiveAuthentication no"},
                                       sorvel::testing::LoopbackSSHD::Account{"sorvel-edit", password});
    // Host keys of all three types are added before connecting, so whichever type the handshake
    // settles on is already known.
    ssh::KnownHostsStore trusted(std::nullopt, ssh::KnownHostsStore::defaultAppFile());
    trusted.add("127.0.0.1", sshd.port(), ssh::SSHHostKey::fromOpenSSHString(sshd.hostPublicKey("ed25519")));
    trusted.add("127.0.0.1", sshd.port(), ssh::SSHHostKey::fromOpenSSHString(sshd.hostPublicKey("ecdsa")));
    trusted.add("127.0.0.1", sshd.port(), ssh::SSHHostKey::fromOpenSSHString(sshd.hostPublicKey("rsa")));
    auto keychain = std::make_shared<SecretServiceKeychain>();
    ServerConfig server{QUuid::createUuid(), "Edited", "127.0.0.1", sshd.port(), "sorvel-edit",
                        SSHAuthMethod::password(), std::nullopt};
    keychain->set("the old password", Keychain::passwordAccount(server.id));
    keychain->drain();
    ASSERT_EQ(lookup(Keychain::passwordAccount(server.id)), "the old password");

    ConnectForm form(server, keychain);
    form.load();
    form.edit([&](ConnectForm::Fields& f) {
        f.password = password;
        f.rememberPassword = false;
    });
    // The password and the Remember choice are not part of ServerConfig, so the submitted server
    // equals the one the form was opened with.
    EXPECT_EQ(form.submit(), server);
    keychain->drain();
    EXPECT_EQ(lookup(Keychain::passwordAccount(server.id)), std::nullopt);

    ProviderStore registry;
    ConnectionManager manager(registry, keychain);
    auto connected = manager.connect(server);
    // The test runs on the application's own thread, so it keeps handling Qt events while it
    // waits. Blocking in get straight away would leave events posted to this thread undelivered.
    while (!connected.isReady()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_NO_THROW(connected.get());
    const std::string log = sshd.log();
    EXPECT_NE(log.find("Accepted password for sorvel-edit"), std::string::npos) << log;
    // A successful login alone would not show that the old password was left out; a first attempt
    // with it would leave this line in the server's log.
    EXPECT_EQ(log.find("Failed password"), std::string::npos) << log;
}

class KeyringLocked : public KeyringTest {
protected:
    // Asks for the same session as KeyringService, because the collection must start unlocked: the
    // test stores one item and then locks the collection itself.
    void SetUp() override { requireSession("service"); }
};

// With its collection locked and no display for the unlock prompt, the keyring refuses the item: the
// call, made from a connection's thread, logs the keyring's D-Bus error and the caller goes on.
TEST_F(KeyringLocked, AStoreIntoALockedCollectionLogsTheDBusError)
{
    LogRecorder log;
    SecretServiceKeychain keychain;
    const std::string name = account();
    keychain.set("before", name);
    // Finishes the first store before the lock, so that it succeeds and the refused one is the
    // second entry in the log.
    keychain.drain();
    auto locked = runTool({"gdbus", "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
                           "/org/freedesktop/secrets", "--method", "org.freedesktop.Secret.Service.Lock",
                           "[objectpath '/org/freedesktop/secrets/collection/login']"});
    ASSERT_EQ(locked.status, 0) << locked.output;

    std::thread worker([&] {
        keychain.set("after", name);
        // Draining inside the worker means the outcome has been logged by the time join returns.
        keychain.drain();
    });
    worker.join();
    auto stores = logged(log, "Keychain store");
    ASSERT_EQ(stores.size(), 2u);
    EXPECT_EQ(stores[1], (LogParams{{"account", name}, {"status", "org.freedesktop.Secret.Error.IsLocked"}}));
    // Either the earlier value or none is accepted here; what must not come back is the refused
    // one.
    EXPECT_NE(keychain.get(name), "after");
}

class KeyringAbsent : public KeyringTest {
protected:
    void SetUp() override { requireSession("absent"); }
};

// Without a Secret Service a kept secret lasts for the run: it is read back by this keychain only, and
// no file of the home, data, state or temporary folders holds it.
TEST_F(KeyringAbsent, SecretsStayInMemoryAndReachNoFile)
{
    LogRecorder log;
    const std::string secret = "s3cr3t-only-in-memory";
    const std::string name = account();
    {
        // The inner scope ends this keychain before the next is created, as quitting would. The
        // secret is set again after the deletes, so it is still held when the keychain goes away.
        SecretServiceKeychain keychain;
        EXPECT_FALSE(keychain.keepsSecretsAcrossRuns());
        EXPECT_EQ(Keychain::rememberLabel(keychain), "Remember until Sorvel quits (no keyring is running)");
        keychain.set(secret, name);
        EXPECT_EQ(keychain.get(name), secret);
        keychain.deleteItem(name);
        keychain.deleteItem(name);
        EXPECT_EQ(keychain.get(name), std::nullopt);
        keychain.set(secret, name);
        EXPECT_EQ(keychain.get(name), secret);
        EXPECT_EQ(logged(log, "Keychain delete"),
                  (std::vector<LogParams>{{{"account", name}, {"status", "0"}},
                                          {{"account", name}, {"status", "-25300"}}}));
    }
    // The next run's keychain starts empty.
    SecretServiceKeychain next;
    EXPECT_EQ(next.get(name), std::nullopt);

    // Buffered log lines must be on disk before the folders are searched, or a secret in them
    // would be missed.
    SorvelLogger::shared().flush();
    for (const char* variable : {"HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                                 "XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char* folder = std::getenv(variable);
        ASSERT_NE(folder, nullptr) << variable;
        auto found = runTool({"grep", "-r", "-l", "-F", secret, folder});
        // grep exits with 1 when nothing matched, 0 on a match and 2 on an error. Expecting
        // exactly 1 keeps a folder that could not be searched from passing as one without the
        // secret.
        EXPECT_EQ(found.status, 1) << variable << ": " << found.output;
    }
}

} // namespace

} // namespace sorvel::app
