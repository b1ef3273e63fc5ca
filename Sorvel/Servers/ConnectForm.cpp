/*
 * Holds the values behind the connect sheet and turns them into a server record. Changes go
 * through `edit`, which emits `changed` afterwards; `load`, `importAlias` and `chooseKey` are
 * built on it. `submitProblem` has to return none before `submit` builds the record and files a
 * typed password under the server's id, and `store` then saves that record and announces it.
 */
#include "Sorvel/Servers/ConnectForm.h"

#include <cerrno>
#include <cstdlib>

#include <QString>
#include <pwd.h>
#include <unistd.h>

#include "Sorvel/Operations/Notifications.h"
#include "Sorvel/Servers/Keychain.h"
#include "Sorvel/Servers/TransientSecrets.h"
#include "Sorvel/State/AppStateStore.h"
#include "SorvelBase/Paths/AppPaths.h"
#include "SorvelBase/Text/Localization.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelSSH/Config/SSHConfigFile.h"

namespace sorvel::app {

namespace {

std::string loginName()
{
    // The account database comes first and USER is only the fallback; with neither, the field
    // starts empty.
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_name != nullptr) {
        return entry->pw_name;
    }
    const char* user = std::getenv("USER");
    return user != nullptr ? user : "";
}

// Spaces, tabs and the other space separators; not line breaks.
bool isTrimmedSpace(QChar c)
{
    // Unicode classes a tab as a control character, not as a space separator, so it needs its own
    // test.
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

} // namespace

std::string ConnectForm::title(AuthChoice choice)
{
    switch (choice) {
    case AuthChoice::password:
        return L("Password");
    case AuthChoice::key:
        return L("Private Key");
    case AuthChoice::agent:
        return L("SSH Agent");
    }
    return {};
}

ConnectForm::ConnectForm(std::optional<ServerConfig> editing, std::shared_ptr<Keychain> keychain, QObject* parent)
    : QObject(parent), editing_(std::move(editing)), keychain_(keychain ? std::move(keychain) : Keychain::shared())
{
    fields_.user = loginName();
}

ConnectForm::~ConnectForm()
{
    // A password typed and then cancelled lingers no longer than the form.
    fields_.password.assign(fields_.password.size(), '\0');
}

void ConnectForm::edit(const std::function<void(Fields&)>& change)
{
    change(fields_);
    // Emitted once after the whole change, so listeners never see a half-filled form; this is why
    // loading and importing each set their fields in a single edit.
    emit changed();
}

void ConnectForm::load()
{
    edit([&](Fields& f) {
        f.configHosts = ssh::SSHConfigFile::load().concreteHosts;
        f.agentCandidates = ssh::SSHAgentLocator::candidates(std::nullopt);
        // A new server keeps its defaults, such as port 22 and the agent method; only the two
        // lists above are read.
        if (!editing_) {
            return;
        }
        f.name = editing_->name;
        f.host = editing_->host;
        f.user = editing_->username;
        f.port = std::to_string(editing_->port);
        f.initialPath = editing_->initialPath.value_or("");
        const auto& method = editing_->auth.value();
        if (const auto* key = std::get_if<SSHAuthMethod::PublicKey>(&method)) {
            f.auth = AuthChoice::key;
            f.keyPath = key->path;
        } else if (const auto* agent = std::get_if<SSHAuthMethod::Agent>(&method)) {
            f.auth = AuthChoice::agent;
            f.agentSocket = agent->socketPath.value_or("");
        } else {
            f.auth = AuthChoice::password;
        }
    });
}

void ConnectForm::importAlias(const std::string& alias)
{
    auto resolved = ssh::SSHConfigFile::load().resolve(alias);
    edit([&](Fields& f) {
        // The alias, not its host name: the connection resolves it again when it connects.
        f.name = alias;
        f.host = alias;
        // What the entry leaves out stays as it is in the form.
        if (resolved.user) {
            f.user = *resolved.user;
        }
        if (resolved.port) {
            f.port = std::to_string(*resolved.port);
        }
        // An agent named in the entry wins over its identity files, of which only the first is
        // used; with neither, the chosen method stays.
        if (resolved.identityAgent) {
            f.auth = AuthChoice::agent;
            f.agentSocket = RealHome::expandingTilde(*resolved.identityAgent, RealHome::path());
        } else if (!resolved.identityFiles.empty()) {
            f.auth = AuthChoice::key;
            f.keyPath = resolved.identityFiles.front();
        }
    });
    Log::info(LogCategory::ssh, "Imported host from ssh config", LogParams{{"alias", alias}});
}

void ConnectForm::chooseKey(const std::string& path)
{
    // The connection expands "~" again when it reads the key.
    edit([&](Fields& f) { f.keyPath = RealHome::abbreviating(path, RealHome::path()); });
}

std::optional<long long> ConnectForm::parsePort(const std::string& text)
{
    std::size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        ++at;
    }
    // Catches both an empty text and a lone sign.
    if (at == text.size()) {
        return std::nullopt;
    }
    for (std::size_t i = at; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
    }
    // strtoll sets errno on overflow but never clears it, so an old ERANGE would reject a good
    // number. "+22" gives 22 and "-5" gives -5, which is left to the range check in
    // submitProblem().
    errno = 0;
    long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE) {
        return std::nullopt;
    }
    return value;
}

std::string ConnectForm::trimmed(const std::string& text)
{
    // Decoded first, because a space such as U+00A0 takes several bytes in UTF-8 but is one QChar.
    QString value = QString::fromStdString(text);
    qsizetype start = 0;
    qsizetype end = value.size();
    while (start < end && isTrimmedSpace(value[start])) {
        ++start;
    }
    // For "  a b " the start stops at 2 and the end at 5, leaving "a b"; in an all-blank text the
    // two meet and the result is empty.
    while (end > start && isTrimmedSpace(value[end - 1])) {
        --end;
    }
    return value.mid(start, end - start).toStdString();
}

std::optional<std::string> ConnectForm::submitProblem() const
{
    // The first problem found is the one shown: host, then user, then port. The host is checked
    // trimmed and the user as typed, just as submit() stores them.
    if (auto problem = ServerConfig::hostProblem(trimmed(fields_.host))) {
        return problem;
    }
    if (auto problem = ServerConfig::userProblem(fields_.user)) {
        return problem;
    }
    auto port = parsePort(fields_.port);
    if (!port) {
        return L("Enter the port as a number from 1 to 65535.");
    }
    return ServerConfig::portProblem(*port);
}

ServerConfig ConnectForm::submit()
{
    SSHAuthMethod auth = SSHAuthMethod::password();
    if (fields_.auth == AuthChoice::key) {
        auth = SSHAuthMethod::publicKey(fields_.keyPath.empty() ? std::string(defaultKeyPath) : fields_.keyPath);
    } else if (fields_.auth == AuthChoice::agent) {
        auth = SSHAuthMethod::agent(fields_.agentSocket.empty() ? std::nullopt
                                                                : std::optional<std::string>(fields_.agentSocket));
    }
    const std::string host = trimmed(fields_.host);
    ServerConfig config;
    // An edited server keeps its id, since stored passwords and live connections are looked up by
    // it.
    config.id = editing_ ? editing_->id : QUuid::createUuid();
    config.name = fields_.name.empty() ? host : fields_.name;
    config.host = host;
    // The narrowing cast relies on submitProblem() having accepted the port; 22 is used only for a
    // text that does not parse.
    config.port = static_cast<int>(parsePort(fields_.port).value_or(22));
    config.username = fields_.user;
    config.auth = auth;
    if (!fields_.initialPath.empty()) {
        config.initialPath = fields_.initialPath;
    }
    // An empty field leaves a stored password alone: load() never shows it, so empty means
    // unchanged when editing.
    if (fields_.auth == AuthChoice::password && !fields_.password.empty()) {
        const std::string account = Keychain::passwordAccount(config.id);
        if (fields_.rememberPassword) {
            keychain_->set(fields_.password, account);
        } else {
            // The connection reads the keyring first: a password kept there before would win over the
            // new one, so it goes, and the new one is kept for the run.
            if (editing_) {
                keychain_->deleteItem(account);
            }
            TransientSecrets::shared().setPassword(config.id, fields_.password);
        }
    }
    Log::info(LogCategory::ssh, editing_ ? "Server edited" : "Connect form submitted",
              LogParams{{"server", config.displayAddress()}, {"auth", config.auth.displayKey()}});
    return config;
}

void ConnectForm::store(const ServerConfig& config, bool edited,
                        const std::function<void(const ServerConfig&)>& onConnect)
{
    // Saved before the announcement and the callback, so that whoever reacts to either comes after
    // the store was updated.
    AppStateStore::shared().upsertServer(config);
    NotificationCenter::shared().post(sorvelServersChanged);
    if (!edited && onConnect) {
        onConnect(config);
    }
}

} // namespace sorvel::app
