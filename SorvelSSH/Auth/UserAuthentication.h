// The user-authentication procedure every connection runs unless its caller gives another: the "none"
// probe, then the connection's credentials in order (key files, agents, stored passwords) in up to three
// passes, a later pass only after a partial success, then, with somebody to ask, the password prompt
// (three tries) or the keyboard-interactive questions.
//
// Methods on the wire and in `authTried` are "none", "publickey", "password" and
// "keyboard-interactive"; a login through an agent's key returns "publickey(agent)". Unusable key files
// and agents are logged and collected: their first error is thrown at the end only when no method was
// tried with the server; otherwise a run that gets nowhere ends with authenticationFailed(authTried).
#pragma once

#include "SorvelSSH/Transport/SSHAuthenticating.h"

namespace sorvel::ssh {

class UserAuthentication final : public SSHAuthenticating {
public:
    // The passes over the credentials.
    static constexpr int maxPasses = 3;
    // The times the user is asked for the password.
    static constexpr int maxPasswordPrompts = 3;

    std::string authenticate(SSHClient& client) override;
};

} // namespace sorvel::ssh
