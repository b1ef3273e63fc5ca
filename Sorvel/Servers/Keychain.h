// The store of the secrets a user chose to keep: server passwords and private-key passphrases, one item
// per account ("password:" and the server's upper-case identifier, "passphrase:" and the key file's
// path). The program's store is the desktop's keyring (the Secret Service); where none runs, secrets
// stay in memory for the run and are never written anywhere.
//
//     auto keychain = Keychain::shared();
//     keychain->set(password, Keychain::passwordAccount(server.id)); // queued, returns at once
//     auto stored = keychain->get(Keychain::passwordAccount(server.id)); // waits: off the UI thread
//
// Every call goes through one serial queue, in the order made: an unlock prompt of the keyring may
// take minutes, so the UI thread never waits for a call, and a get made after a set sees its value.
// Secrets are never logged: "Keychain store" and "Keychain delete" (info, category "ssh") carry the
// account and the status only ("0", "-25300" when nothing matched, else the D-Bus error name).
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QUuid>

#include "SorvelBase/Concurrency/Future.h"
#include "SorvelBase/Concurrency/SerialQueue.h"

namespace sorvel::app {

class Keychain {
public:
    virtual ~Keychain() = default;

    // The stored secret; none when there is none, when it is not UTF-8, or when the store failed (a
    // failure is logged with its status). Blocks until the queued calls before it have run: never call
    // it on the UI thread.
    virtual std::optional<std::string> get(const std::string& account) = 0;
    // Stores the secret, replacing the one of the account. Queued; logs "Keychain store".
    virtual void set(const std::string& value, const std::string& account) = 0;
    // Deletes the secret stored under `account`, if any. Queued; never fails towards the caller: logs
    // "Keychain delete" with the account and the status.
    virtual void deleteItem(const std::string& account) noexcept = 0;
    // Whether what is stored outlives the run: false while secrets are kept in memory only.
    virtual bool keepsSecretsAcrossRuns() = 0;

    // The account under which a server's password is stored: "password:" and the upper-case identifier.
    static std::string passwordAccount(const QUuid& serverID);
    // The account of a private key's passphrase: "passphrase:" and the key file's path.
    static std::string passphraseAccount(const std::string& keyPath);
    // Deletes the server's password from `keychain`: what the application state calls as it forgets a
    // server.
    static std::function<void(const QUuid& serverID)> passwordEraser(std::shared_ptr<Keychain> keychain);
    // The title of the boxes that keep a secret: "Remember in keyring", or what memory-only means.
    static std::string rememberLabel(Keychain& keychain);

    // The program's keychain, made at first use (the keyring, or memory where none runs).
    static std::shared_ptr<Keychain> shared();
    // Replaces it (tests); null makes a fresh one at the next use.
    static void install(std::shared_ptr<Keychain> keychain);
};

// The keychain over the Secret Service, or over memory when no service runs on the session bus (or
// when made with `memoryOnly`). The service is looked for once, when the keychain is made.
class SecretServiceKeychain final : public Keychain {
public:
    // The schema of the items, also their "service" attribute.
    static constexpr const char* service = "vantrel.Sorvel";

    enum class Backend { automatic, memoryOnly };
    explicit SecretServiceKeychain(Backend backend = Backend::automatic);
    ~SecretServiceKeychain() override;

    std::optional<std::string> get(const std::string& account) override;
    void set(const std::string& value, const std::string& account) override;
    void deleteItem(const std::string& account) noexcept override;
    bool keepsSecretsAcrossRuns() override;

    // Waits until every call queued before this one has run.
    void drain();

private:
    // Queue only.
    std::optional<std::string> read(const std::string& account);
    std::string write(const std::string& value, const std::string& account);
    std::string remove(const std::string& account);

    SerialQueue queue_;
    Future<void> determined_;
    std::atomic<bool> usesService_{false};
    // The secrets of a run without a service; touched on the queue only.
    std::map<std::string, std::string> memory_;
};

} // namespace sorvel::app
