// The user-authentication step of a connection's handshake. The connection runs it once, after the
// first key exchange and after the server accepted the "ssh-userauth" service, inside the logged action
// "ssh.auth". The step talks to the server through the connection's authentication operations
// (`SSHClient::send`, `nextAuthMessage`, `sessionID`, `serverSigAlgs`, `noteAuthTried`,
// `withUserInteraction`) and returns the name of the method that succeeded; the connection then counts
// as authenticated and may open channels.
#pragma once

#include <memory>
#include <string>

namespace sorvel::ssh {

class SSHClient;

class SSHAuthenticating {
public:
    virtual ~SSHAuthenticating() = default;
    // Authenticates `client.options().username`. Returns the method name ("none", "publickey", ...);
    // throws an SSHError when no method succeeds (cancelledByUser when the user refused a prompt).
    virtual std::string authenticate(SSHClient& client) = 0;
};

// The step a connection runs when its caller gives none: the user-authentication procedure over the
// connection's credentials and its interaction (Auth/UserAuthentication.h).
std::shared_ptr<SSHAuthenticating> defaultAuthentication();

} // namespace sorvel::ssh
