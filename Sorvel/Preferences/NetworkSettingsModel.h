// The Transfers tab as a model: its switches, the upload steppers and the tar-pipe picker, and the
// servers the user trusted in the program's own known_hosts (the user's ~/.ssh/known_hosts is only
// read), listed in file order and forgotten one row at a time.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QString>

#include "Sorvel/Preferences/SettingsForms.h"
#include "SorvelSSH/HostKeys/KnownHostsStore.h"

namespace sorvel::app {

class NetworkSettingsModel : public SettingsForm {
    Q_OBJECT

public:
    // What Forget removes for a listed host field.
    struct ForgetTarget {
        // A single name: every key of that host and port. "[name]:port" is split at its last "]:", so
        // an IPv6 address keeps its colons; any other name is port 22.
        std::string host;
        int port = 22;
        // Otherwise (a hashed host, a list of names, a bracket without a port): exactly the lines with
        // this host field.
        std::optional<std::string> field;
        bool operator==(const ForgetTarget&) const = default;
    };
    static ForgetTarget forgetTarget(std::string_view hostField);

    struct Host {
        std::string field; // the host field as written
        QString shown;     // that field, control and bidirectional characters made visible
        QString keyText;   // algorithm, a space, the SHA-256 fingerprint
        bool operator==(const Host&) const = default;
    };

    // Over the user's file and the program's own one; tests pass their own files.
    explicit NetworkSettingsModel(SettingsChanges& changes, QObject* parent = nullptr);
    NetworkSettingsModel(SettingsChanges& changes, std::optional<std::string> systemFile, std::string appFile,
                         QObject* parent = nullptr);

    const std::vector<Host>& hosts() const { return hosts_; }
    // Reads the program's file again (when the tab comes on screen).
    void reload();
    // Forgets the row's host; the list is read again afterwards. When no line went, the row stays and
    // `message()` says why.
    void forget(std::size_t row);
    const QString& message() const { return message_; }

signals:
    void hostsChanged();

private:
    void addControls();
    ssh::KnownHostsStore store() const;

    std::optional<std::string> systemFile_;
    std::string appFile_;
    std::vector<Host> hosts_;
    QString message_;
};

} // namespace sorvel::app
