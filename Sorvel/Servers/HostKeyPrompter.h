// Whether to trust the host key a server presents, as the SSH client asks during the key exchange: a
// known key passes silently; a key never seen for the host, and a key that differs from the recorded
// one, are put to the user in an alert, and the decision is recorded in the program's known_hosts.
// A revoked key never comes here: the client refuses it first.
//
// The client calls verify on its own thread, which waits while the alert is up (ServerPrompting).
#pragma once

#include <memory>
#include <string>

#include "Sorvel/Operations/OperationQuestions.h"
#include "SorvelSSH/HostKeys/KnownHostsStore.h"
#include "SorvelSSH/Types/HostKeyVerifying.h"

namespace sorvel::app {

class HostKeyPrompter : public ssh::HostKeyVerifying {
public:
    // Writes decisions through a store over the user's ".ssh/known_hosts" (read only) and the program's
    // own "known_hosts" in its data folder: the files the SSH client reads.
    HostKeyPrompter();
    // Writes through the given store (tests pass one over files of their own).
    explicit HostKeyPrompter(std::shared_ptr<ssh::KnownHostsStore> store);

    bool verify(const std::string& host, int port, const ssh::SSHHostKey& key,
                const ssh::HostKeyStatus& status) override;

    // The alerts, as the user sees them.
    static Alert unknownHostAlert(const std::string& host, const ssh::SSHHostKey& key);
    static Alert changedKeyAlert(const std::string& host, const ssh::SSHHostKey& key,
                                 const std::vector<ssh::SSHHostKey>& previous);

private:
    // Records the user's trust. A host that would not read back as itself is trusted for this
    // connection only. Write errors are ignored: the next connection asks again.
    void record(const std::string& host, int port, const ssh::SSHHostKey& key, bool replacing);

    std::shared_ptr<ssh::KnownHostsStore> store_;
};

} // namespace sorvel::app
