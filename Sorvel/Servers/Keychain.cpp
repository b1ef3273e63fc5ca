/*
 * Keeps secrets by account name, in the desktop's secret service when one is available and
 * otherwise in a map in memory that ends with the process. The choice is made once, by the first
 * task on the keychain's queue, and reads, writes and deletions run on that same queue, so they
 * follow it and one another in order. Reads wait for their result, while writes and deletions
 * return at once and only log their outcome.
 */
#include "Sorvel/Servers/Keychain.h"

#include "SorvelBase/Concurrency/Locked.h"
#include "SorvelBase/Model/Coding/UuidText.h"
#include "SorvelBase/Text/Localization.h"
#include "SorvelBase/Text/UTF8.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelPlatform/Secrets/SecretService.h"

namespace sorvel::app {

namespace {

namespace SecretService = platform::SecretService;

Locked<std::shared_ptr<Keychain>>& installed()
{
    static Locked<std::shared_ptr<Keychain>> keychain;
    return keychain;
}

SecretService::Attributes attributesOf(const std::string& account)
{
    return {{"service", SecretServiceKeychain::service}, {"account", account}};
}

} // namespace

std::string Keychain::passwordAccount(const QUuid& serverID)
{
    // The prefix keeps passwords and key passphrases apart within the one service name.
    return "password:" + uuidText(serverID);
}

std::function<void(const QUuid&)> Keychain::passwordEraser(std::shared_ptr<Keychain> keychain)
{
    // The closure shares ownership of the keychain, so it can be kept and called after the caller
    // has let go of its own pointer.
    return [keychain = std::move(keychain)](const QUuid& serverID) {
        keychain->deleteItem(passwordAccount(serverID));
    };
}

std::string Keychain::passphraseAccount(const std::string& keyPath)
{
    return "passphrase:" + keyPath;
}

std::string Keychain::rememberLabel(Keychain& keychain)
{
    return keychain.keepsSecretsAcrossRuns() ? L("Remember in keyring")
                                             : L("Remember until Sorvel quits (no keyring is running)");
}

std::shared_ptr<Keychain> Keychain::shared()
{
    // The check and the creation happen under one lock, so threads that arrive together at first
    // use get the same keychain.
    return installed().withLock([](std::shared_ptr<Keychain>& keychain) {
        if (!keychain) {
            keychain = std::make_shared<SecretServiceKeychain>();
        }
        return keychain;
    });
}

void Keychain::install(std::shared_ptr<Keychain> keychain)
{
    // Callers that already hold the former keychain keep using it. Installing null makes the next
    // `shared()` create the default one.
    installed().set(std::move(keychain));
}

// The queue lives as long as the keychain, which the connection manager holds for the whole run: its
// thread is kept by the process and ends with the workers at the end of main, after what was queued.
SecretServiceKeychain::SecretServiceKeychain(Backend backend)
    : queue_("vantrel.Sorvel.keychain", ProcessThreads::Stage::workers)
{
    Promise<void> determined;
    determined_ = determined.future();
    // Asking for the service on the queue keeps the constructor from waiting for it. The promise
    // is fulfilled after `usesService_` is set, which lets `keepsSecretsAcrossRuns` read the flag
    // from another thread once its wait is over.
    queue_.async([this, backend, determined]() mutable {
        usesService_ = backend == Backend::automatic && SecretService::available();
        if (!usesService_) {
            Log::notice(LogCategory::ssh, "No keyring: secrets are kept for this run only");
        }
        determined.setValue();
    });
}

SecretServiceKeychain::~SecretServiceKeychain()
{
    // Queued tasks use `this`, so they must finish before the members are destroyed.
    drain();
}

bool SecretServiceKeychain::keepsSecretsAcrossRuns()
{
    withoutCancellation([&] { determined_.get(); });
    return usesService_;
}

void SecretServiceKeychain::drain()
{
    queue_.drain();
}

std::optional<std::string> SecretServiceKeychain::get(const std::string& account)
{
    // Waits its turn behind what was queued earlier, so a `get` right after a `set` for the same
    // account finds the new value.
    return queue_.sync([&] { return read(account); });
}

void SecretServiceKeychain::set(const std::string& value, const std::string& account)
{
    // The value and account are captured as copies because the task may run after the caller's
    // strings are gone. The log gets the account and status, not the secret.
    queue_.async([this, value, account] {
        Log::info(LogCategory::ssh, "Keychain store", LogParams{{"account", account}, {"status", write(value, account)}});
    });
}

void SecretServiceKeychain::deleteItem(const std::string& account) noexcept
{
    // The function is noexcept, so a failure to queue the task is caught and logged here instead
    // of ending the program.
    try {
        queue_.async([this, account] {
            Log::info(LogCategory::ssh, "Keychain delete", LogParams{{"account", account}, {"status", remove(account)}});
        });
    } catch (...) {
        Log::warning(LogCategory::ssh, "Keychain delete", LogParams{{"account", account}}, std::current_exception());
    }
}

std::optional<std::string> SecretServiceKeychain::read(const std::string& account)
{
    std::optional<std::string> text;
    if (!usesService_) {
        if (auto found = memory_.find(account); found != memory_.end()) {
            text = found->second;
        }
        return text;
    }
    auto lookup = SecretService::lookup(service, attributesOf(account));
    // A missing item is an ordinary answer and is not logged; it leaves through the empty value
    // below. Other failures are logged, yet the caller gets the same empty result for both.
    if (lookup.status != SecretService::success && lookup.status != SecretService::notFound) {
        Log::warning(LogCategory::ssh, "Keychain read failed", LogParams{{"account", account}, {"status", lookup.status}});
        return std::nullopt;
    }
    if (!lookup.value) {
        return std::nullopt;
    }
    text.emplace(lookup.value->begin(), lookup.value->end());
    // A value some other program stored that is no text is no secret of ours.
    if (!UTF8::isValid(*text)) {
        return std::nullopt;
    }
    return text;
}

std::string SecretServiceKeychain::write(const std::string& value, const std::string& account)
{
    if (!usesService_) {
        // An existing entry for the account is overwritten.
        memory_[account] = value;
        return SecretService::success;
    }
    return SecretService::store(service, attributesOf(account), "Sorvel " + account,
                                Bytes(value.begin(), value.end()));
}

std::string SecretServiceKeychain::remove(const std::string& account)
{
    if (!usesService_) {
        // `erase` returns the number of entries removed, so 1 becomes `success` and 0 becomes
        // `notFound`, the same statuses the service uses.
        return memory_.erase(account) > 0 ? SecretService::success : SecretService::notFound;
    }
    return SecretService::clear(service, attributesOf(account));
}

} // namespace sorvel::app
