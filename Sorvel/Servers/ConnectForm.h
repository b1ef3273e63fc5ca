// What the connect sheet edits and decides: the fields of a new or edited server, whether it can be
// submitted (and the one-line reason when not), the import of a host of the user's ssh_config, and the
// submit that builds the server record and puts its password where the connections look for it. The
// sheet (Sorvel/ServerDialogs/ConnectSheet.h) only shows the fields and forwards the user's changes.
//
// Main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "SorvelBase/Servers/ServerConfig.h"
#include "SorvelSSH/Auth/SSHAgentLocator.h"

namespace sorvel::app {

class Keychain;

class ConnectForm : public QObject {
    Q_OBJECT

public:
    // In the order of the authentication segments.
    enum class AuthChoice { password, key, agent };
    static constexpr AuthChoice authChoices[] = {AuthChoice::password, AuthChoice::key, AuthChoice::agent};
    // "Password", "Private Key", "SSH Agent".
    static std::string title(AuthChoice choice);
    // The key file a key server without one uses.
    static constexpr const char* defaultKeyPath = "~/.ssh/id_ed25519";

    struct Fields {
        std::string name;
        std::string host;
        std::string port = "22";
        std::string user;
        AuthChoice auth = AuthChoice::agent;
        std::string password;
        bool rememberPassword = true;
        std::string keyPath;
        // Empty: the agent is found when connecting.
        std::string agentSocket;
        std::string initialPath;
        // The ssh_config aliases that can be imported, and the agent sockets found.
        std::vector<std::string> configHosts;
        std::vector<ssh::SSHAgentLocator::Candidate> agentCandidates;

        bool operator==(const Fields&) const = default;
    };

    // `editing`: the server edited, none for a new one. `keychain`: where a kept password goes (the
    // program's by default).
    explicit ConnectForm(std::optional<ServerConfig> editing, std::shared_ptr<Keychain> keychain = nullptr,
                         QObject* parent = nullptr);
    ~ConnectForm() override;

    const std::optional<ServerConfig>& editing() const { return editing_; }
    const Fields& fields() const { return fields_; }
    // Changes the fields; `changed` follows.
    void edit(const std::function<void(Fields&)>& change);

    // Reads the ssh_config aliases and the agent sockets, and an edited server's fields (never its
    // stored password). Each time the sheet is shown.
    void load();
    // Fills the form from the alias's ssh_config entry, and logs "Imported host from ssh config".
    void importAlias(const std::string& alias);
    // The key file the user chose, with the home folder written "~".
    void chooseKey(const std::string& path);

    // Why the server cannot be submitted yet, in one line; none when it can.
    std::optional<std::string> submitProblem() const;
    // Builds the server, keeps a typed password (in the keyring, or for the run), and logs "Connect form
    // submitted" or "Server edited". Only when submitProblem() is none.
    ServerConfig submit();
    // After a submit: remembers the server, tells the sidebars, and hands a new server (not an edited
    // one) to `onConnect`.
    static void store(const ServerConfig& config, bool edited,
                      const std::function<void(const ServerConfig&)>& onConnect);

    // A port text as a decimal number: an optional sign, then digits only, no blanks, no overflow.
    static std::optional<long long> parsePort(const std::string& text);
    // The text without spaces, tabs and other space separators at either end; line breaks stay.
    static std::string trimmed(const std::string& text);

signals:
    void changed();

private:
    std::optional<ServerConfig> editing_;
    std::shared_ptr<Keychain> keychain_;
    Fields fields_;
};

} // namespace sorvel::app
