/*
 * Decides whether a presented host key is accepted, putting unknown and changed keys to the user
 * and blocking the calling thread until the alert is answered. The answer comes back as a button
 * position, so the button order in the two alert builders and the comparisons in `verify` must
 * change together. An accepted key is then recorded through the store, but the decision returned
 * does not depend on whether that recording worked.
 */
#include "Sorvel/Servers/HostKeyPrompter.h"

#include <QString>

#include "Sorvel/Servers/ServerPrompts.h"
#include "SorvelBase/Text/Localization.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::app {

namespace {

QString text(const std::string& value)
{
    return QString::fromStdString(value);
}

Alert::Button button(const std::string& title)
{
    return {text(title), false};
}

} // namespace

HostKeyPrompter::HostKeyPrompter()
    : HostKeyPrompter(std::make_shared<ssh::KnownHostsStore>(ssh::KnownHostsStore::defaultSystemFile(),
                                                             ssh::KnownHostsStore::defaultAppFile()))
{
}

HostKeyPrompter::HostKeyPrompter(std::shared_ptr<ssh::KnownHostsStore> store) : store_(std::move(store)) {}

Alert HostKeyPrompter::unknownHostAlert(const std::string& host, const ssh::SSHHostKey& key)
{
    Alert alert;
    alert.style = Alert::Style::warning;
    alert.message = text(L("Unknown server “%@”", host));
    alert.informative = text(L("Sorvel has never connected to this server. Check that its key fingerprint is the "
                               "expected one before trusting it.\n\n%@ key fingerprint:\n%@",
                               key.algorithm, key.fingerprintSHA256()));
    // The first is the default: Return trusts the key.
    alert.buttons = {button(L("Trust and Connect")), button(L("Cancel"))};
    return alert;
}

Alert HostKeyPrompter::changedKeyAlert(const std::string& host, const ssh::SSHHostKey& key,
                                       const std::vector<ssh::SSHHostKey>& previous)
{
    // One fingerprint per line with no trailing break: two recorded keys A and B give "A\nB", and
    // an empty list gives an empty text.
    std::string fingerprints;
    for (const auto& old : previous) {
        if (!fingerprints.empty()) {
            fingerprints += "\n";
        }
        fingerprints += old.fingerprintSHA256();
    }
    Alert alert;
    alert.style = Alert::Style::critical;
    alert.message = text(L("WARNING: the key of “%@” has changed!", host));
    alert.informative = text(L("Someone could be intercepting the connection (man-in-the-middle attack), or the "
                               "server was reinstalled.\n\nNew fingerprint:\n%@\nPrevious:\n%@",
                               key.fingerprintSHA256(), fingerprints));
    // Cancel is the default: Return keeps the old key and refuses the connection.
    alert.buttons = {button(L("Cancel")), button(L("Replace Key and Connect"))};
    return alert;
}

bool HostKeyPrompter::verify(const std::string& host, int port, const ssh::SSHHostKey& key,
                             const ssh::HostKeyStatus& status)
{
    const std::string fingerprint = key.fingerprintSHA256();
    switch (status.kind) {
    case ssh::HostKeyStatus::Kind::known:
        Log::info(LogCategory::ssh, "Host key known", LogParams{{"host", host}, {"fingerprint", fingerprint}});
        // Nothing is asked and nothing written, as the key is already recorded.
        return true;
    case ssh::HostKeyStatus::Kind::unknown: {
        // Trust is the first button here, so any other answer refuses the key and leaves the store
        // untouched.
        bool trusted = ServerPrompting::awaitAlert(unknownHostAlert(host, key)) == Alert::firstButton;
        Log::info(LogCategory::ssh, "Unknown host key decision",
                  LogParams{{"host", host}, {"fingerprint", fingerprint}, {"trusted", trusted ? "true" : "false"}});
        if (trusted) {
            record(host, port, key, false);
        }
        return trusted;
    }
    case ssh::HostKeyStatus::Kind::changed: {
        // Here the first button is Cancel, so acceptance is the second one, `firstButton + 1`.
        // Comparing with `firstButton`, as the unknown case does, would turn a refusal into trust.
        bool accepted =
            ServerPrompting::awaitAlert(changedKeyAlert(host, key, status.previous)) == Alert::firstButton + 1;
        Log::warning(LogCategory::ssh, "Changed host key decision",
                     LogParams{{"host", host}, {"fingerprint", fingerprint}, {"accepted", accepted ? "true" : "false"}});
        if (accepted) {
            record(host, port, key, true);
        }
        return accepted;
    }
    }
    // Reached only with a kind outside the three cases, which refuses the key.
    return false;
}

void HostKeyPrompter::record(const std::string& host, int port, const ssh::SSHHostKey& key, bool replacing)
{
    // Checked before the store is touched, so a host that cannot be recorded as itself loses no
    // existing entry either; `verify` still returns the user's yes for this connection.
    if (!ssh::KnownHostsStore::recordsAsItself(host, port)) {
        Log::notice(LogCategory::ssh, "Host key trusted for this connection only",
                    LogParams{{"host", host}, {"fingerprint", key.fingerprintSHA256()}});
        return;
    }
    // The removal comes before the add, since the other order could take the new key away along
    // with the old one.
    if (replacing) {
        try {
            store_->remove(host, port);
        } catch (...) {
            // The add below still records the new key; the old one then stands beside it.
        }
    }
    try {
        store_->add(host, port, key);
    } catch (...) {
        // Not recorded: the next connection asks again.
    }
}

} // namespace sorvel::app
