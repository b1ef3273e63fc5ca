/*
 * Supplies the Transfers tab with its setting controls and its list of known hosts. reload() reads
 * the entries and signals when they differ from the held ones. forget() turns a row's host field
 * into a removal request, logs the outcome, keeps a message for a failure and then reloads, so the
 * list follows the file and not the click.
 */
#include "Sorvel/Preferences/NetworkSettingsModel.h"

#include <charconv>

#include "Sorvel/State/Localization.h"
#include "SorvelBase/Text/DisplayText.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::app {

namespace {

// Rethrowing is the way to reach the message inside an exception_ptr. The pointer must not be
// null; forget() calls this only when it caught something.
QString describeError(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& thrown) {
        return QString::fromStdString(DisplayText::sanitized(thrown.what()));
    } catch (...) {
    }
    return L("unknown error");
}

} // namespace

// Fills either field, for removal by the whole text, or host, with port when one is written.
// "example.org" gives the host alone, "[example.org]:2222" gives host and port.
NetworkSettingsModel::ForgetTarget NetworkSettingsModel::forgetTarget(std::string_view field)
{
    ForgetTarget target;
    const bool list = field.find(',') != std::string_view::npos;
    // A hashed name cannot be read back and a comma list names several hosts, so both are matched
    // as whole text. The empty test also makes front() below valid.
    if (field.empty() || field.starts_with("|1|") || list) {
        target.field = std::string(field);
        return target;
    }
    if (field.front() != '[') {
        target.host = std::string(field);
        return target;
    }
    const auto close = field.rfind("]:");
    int port = 0;
    // Asks for at least one character between the brackets: in "[]:22" the "]:" is at 1, so the
    // field stays whole.
    if (close != std::string_view::npos && close > 1) {
        const auto digits = field.substr(close + 2);
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
        // All the text after the colon must be a number from 1 to 65535; "22x", "0" and "65536"
        // are refused.
        if (error == std::errc() && end == digits.data() + digits.size() && port > 0 && port <= 65535) {
            // In "[example.org]:2222" the "]:" is at 12, so the 11 characters from 1 are the host
            // and the digits start at 14.
            target.host = std::string(field.substr(1, close - 1));
            target.port = port;
            return target;
        }
    }
    // A bracketed field that does not parse can still be removed by its exact text.
    target.field = std::string(field);
    return target;
}

NetworkSettingsModel::NetworkSettingsModel(SettingsChanges& changes, QObject* parent)
    : NetworkSettingsModel(changes, ssh::KnownHostsStore::defaultSystemFile(),
                           ssh::KnownHostsStore::defaultAppFile(), parent)
{
}

NetworkSettingsModel::NetworkSettingsModel(SettingsChanges& changes, std::optional<std::string> systemFile,
                                           std::string appFile, QObject* parent)
    : SettingsForm(changes, parent), systemFile_(std::move(systemFile)), appFile_(std::move(appFile))
{
    addControls();
}

void NetworkSettingsModel::addControls()
{
    add(SettingControl::toggle(SettingsKey::transferWindowAutoOpen));
    add(SettingControl::toggle(SettingsKey::transferWindowAutoClose));
    add(SettingControl::toggle(SettingsKey::dragOutIncludesFileURL));
    add(SettingControl::stepper(SettingsKey::sshMaxInFlight, 1, 64));
    // The labels are translated, the stored values are not, so a language change keeps the
    // setting.
    add(SettingControl::picker(SettingsKey::sshTarMode,
                               {{L("Automatic (measured)"), std::string("auto")},
                                {L("Never"), std::string("never")},
                                {L("Always when possible"), std::string("always")}}));
    add(SettingControl::stepper(SettingsKey::sshTarThreshold, 10, 10000, 10));
    add(SettingControl::stepper(SettingsKey::sshBufferLimitMB, 1, 64));
}

ssh::KnownHostsStore NetworkSettingsModel::store() const
{
    return ssh::KnownHostsStore(systemFile_, appFile_);
}

void NetworkSettingsModel::reload()
{
    std::vector<Host> now;
    for (const auto& entry : store().entries()) {
        // The raw field is kept beside the shown text because removal must match what the file
        // holds, not its sanitized form.
        now.push_back({entry.host, QString::fromStdString(DisplayText::sanitized(entry.host)),
                       QString::fromStdString(entry.key.algorithm + " " + entry.key.fingerprintSHA256())});
    }
    // Without this test every showing of the tab would rebuild the rows, even with nothing
    // changed.
    if (now != hosts_) {
        hosts_ = std::move(now);
        emit hostsChanged();
    }
}

void NetworkSettingsModel::forget(std::size_t row)
{
    if (row >= hosts_.size()) {
        return;
    }
    const Host host = hosts_[row];
    const auto target = forgetTarget(host.field);
    std::size_t removed = 0;
    std::exception_ptr error;
    // The row comes from an earlier read, so the entry may be gone by now. That gives zero removed
    // without an exception, which has its own message below.
    try {
        auto known = store();
        removed =
            target.field ? known.removeHostField(*target.field) : known.remove(target.host, target.port);
    } catch (...) {
        error = std::current_exception();
    }
    QString message;
    if (removed > 0) {
        Log::info(LogCategory::ssh, "Known host forgotten", LogParams{{"host", host.field}});
    } else {
        Log::warning(LogCategory::ssh, "Known host not forgotten", LogParams{{"host", host.field}}, error);
        message = error ? L("“%@” could not be forgotten: %@", host.shown, describeError(error))
                        : L("“%@” could not be forgotten: it is no longer in the file.", host.shown);
    }
    // reload() signals only for a changed list, so a new message needs its own signal. After a
    // success the message is empty, which clears an earlier failure.
    if (message != message_) {
        message_ = message;
        emit hostsChanged();
    }
    // Runs after a failure too, so an entry that has left the file also leaves the list.
    reload();
}

} // namespace sorvel::app
