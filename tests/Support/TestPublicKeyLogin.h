// The tests' own public-key login: the least of RFC 4252's "publickey" method that gets a connection to
// the loopback sshd authenticated, with an Ed25519 key made in memory and added to the server's
// authorized_keys. It is an authentication step for `SSHClient::connect` and lives only in the tests and
// benchmarks; the program's own authentication is built elsewhere.
#pragma once

#include <memory>
#include <string>

#include "SorvelSSH/Errors/SSHError.h"
#include "SorvelSSH/Transport/SSHAuthenticating.h"
#include "SorvelSSH/Transport/SSHClient.h"
#include "SorvelSSH/Wire/SSHReader.h"
#include "SorvelSSH/Wire/SSHWriter.h"
#include "tests/Support/Ed25519TestKey.h"

namespace sorvel::testing {

class TestPublicKeyLogin final : public ssh::SSHAuthenticating {
public:
    explicit TestPublicKeyLogin(std::shared_ptr<const Ed25519TestKey> key) : key_(std::move(key)) {}

    std::string authenticate(ssh::SSHClient& client) override
    {
        auto sessionID = client.sessionID();
        if (!sessionID) {
            throw ssh::SSHError::protocolError("no session identifier");
        }
        ssh::SSHWriter request(50, 512);
        request.string(client.options().username)
            .string("ssh-connection")
            .string("publickey")
            .boolean(true)
            .string("ssh-ed25519")
            .string(key_->publicBlob());
        ssh::Bytes signed_;
        ssh::appendString(signed_, *sessionID);
        signed_.insert(signed_.end(), request.data().begin(), request.data().end());
        request.string(key_->signatureBlob(signed_));
        client.noteAuthTried("publickey");
        client.send(request.data());
        for (;;) {
            ssh::Bytes reply = client.nextAuthMessage();
            if (!reply.empty() && reply[0] == 53) {
                continue; // banner
            }
            if (!reply.empty() && reply[0] == 52) {
                return "publickey";
            }
            if (!reply.empty() && reply[0] == 51) {
                throw ssh::SSHError::authenticationFailed(client.authTried());
            }
            throw ssh::SSHError::protocolError("unexpected reply to publickey auth");
        }
    }

private:
    std::shared_ptr<const Ed25519TestKey> key_;
};

} // namespace sorvel::testing
