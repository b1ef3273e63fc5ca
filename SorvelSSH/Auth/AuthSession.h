// The methods of SSH user authentication over one connection, one attempt at a time: "publickey"
// (RFC 4252 section 7, with the RSA signature choice of RFC 8332 and RFC 8308), "password" (section 8)
// and "keyboard-interactive" (RFC 4256), and the opening of key files with their passphrase prompts.
// The procedure that decides which of them to try (UserAuthentication) calls them in sequence on the
// connection's setup thread; every request is sent and its reply read before the next.
//
// The allowed-methods list belongs to the caller: each USERAUTH_FAILURE that a method reads replaces it
// with the methods the server names there. Passwords, passphrases and answers are never logged;
// keyboard-interactive prompt texts are.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "SorvelLog/Logger/LogEvent.h"
#include "SorvelSSH/Auth/AuthReply.h"
#include "SorvelSSH/Keys/SSHPrivateKey.h"
#include "SorvelSSH/Wire/Bytes.h"

namespace sorvel::ssh {

class SSHClient;

class AuthSession {
public:
    // Signs the data with the algorithm and returns the signature blob of the request (string algorithm
    // name, string signature). Its failures end the attempt, not the authentication.
    using Signer = std::function<Bytes(const std::string& algorithm, ByteView data)>;

    // The most keyboard-interactive prompts one info request may carry.
    static constexpr std::uint32_t maxPrompts = 64;

    explicit AuthSession(SSHClient& client) : client_(client) {}

    // The key of the file at `path` ("~" and "~/…" are the real user's home): unencrypted at once, else
    // with the stored passphrase, then with up to three the user types, with the setup watchdog stopped
    // while the user is asked. Errors: unsupportedKeyFormat "cannot read …" and the parser's errors,
    // wrongPassphrase, cancelledByUser.
    SSHPrivateKey loadKey(const std::string& path, const std::optional<std::string>& passphrase);

    // One "publickey" attempt: for each signature algorithm of the key, the query without signature;
    // on PK_OK the signed request, after which no further algorithm is tried. `source` ("file" or
    // "agent") only goes to the log.
    AttemptResult tryPublicKey(ByteView blob, const std::string& keyType, const std::string& source,
                               std::vector<std::string>& allowed, const Signer& signer);

    // The algorithms to try for an "ssh-rsa" key, from the server's "server-sig-algs": the first of
    // "rsa-sha2-512", "rsa-sha2-256" the server lists, or both when it lists neither or sent none.
    std::vector<std::string> rsaSignatureAlgorithms() const;
    static std::vector<std::string>
    rsaSignatureAlgorithms(const std::optional<std::vector<std::string>>& serverSigAlgs);
    // The algorithms for a key of that type name: the RSA choice above, or the type name itself.
    std::vector<std::string> signatureAlgorithms(const std::string& keyType) const;

    // One "password" attempt with a password the caller holds. A password-change request is a failure:
    // no new password is ever sent.
    AttemptResult tryPassword(const std::string& password, std::vector<std::string>& allowed);

    // One "keyboard-interactive" attempt, every round of questions until the server ends it. A known
    // password answers at most one round, and only a round of a single hidden prompt; other rounds are
    // asked of the user (empty answers when nobody can be asked).
    AttemptResult tryKeyboardInteractive(const std::optional<std::string>& password,
                                         std::vector<std::string>& allowed);

    // "SHA256:" and the unpadded Base64 of the blob's SHA-256 digest, for the log.
    static std::string fingerprint(ByteView blob);

private:
    // USERAUTH_REQUEST up to the method name, in a buffer sized for it.
    Bytes requestHead(const std::string& method) const;
    LogParams attemptParams(const std::string& method) const;

    SSHClient& client_;
};

} // namespace sorvel::ssh
