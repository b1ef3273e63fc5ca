// The passwords of this run: typed into the connect sheet without being kept in the keyring, or typed
// into a password prompt that logged in. They are offered at every connect of their server until the
// program ends, and never written anywhere.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <QUuid>

namespace sorvel::app {

class TransientSecrets {
public:
    static TransientSecrets& shared();

    // Any thread: the sheet and the connection manager write on the main thread, a connection reads
    // on its worker.
    std::optional<std::string> password(const QUuid& serverID) const;
    // Replaces the server's earlier entry.
    void setPassword(const QUuid& serverID, std::string password);

private:
    mutable std::mutex lock_;
    std::map<QUuid, std::string> passwords_;
};

} // namespace sorvel::app
