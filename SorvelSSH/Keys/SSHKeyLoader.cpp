/*
 * Reads a key file once and tries passphrases on the same bytes until one opens it. An unencrypted
 * key skips all of that; otherwise the stored passphrase goes first and the prompts follow. Only a
 * wrong passphrase leads to another try, while any other error leaves load at once.
 */
#include "SorvelSSH/Keys/SSHKeyLoader.h"

#include <openssl/crypto.h>

#include "SorvelSSH/Crypto/WipeOnExit.h"
#include "SorvelSSH/Errors/SSHError.h"
#include "SorvelSSH/Keys/SSHPrivateKeyParser.h"

namespace sorvel::ssh::SSHKeyLoader {

namespace {

bool isWrongPassphrase(const SSHError& error)
{
    return error.kind() == SSHError::Kind::wrongPassphrase;
}

} // namespace

SSHPrivateKey load(const std::string& path, const Passphrases& passphrases)
{
    auto open = [&](const Bytes& contents, const std::optional<std::string>& passphrase) {
        if (!passphrases.run) {
            return SSHPrivateKeyParser::parse(contents, passphrase);
        }
        std::optional<SSHPrivateKey> key;
        // The callback returns nothing, so the key comes back through the captured optional. The
        // runner must have finished the callback or thrown by the time it returns, because the key
        // is dereferenced right after.
        passphrases.run([&] { key = SSHPrivateKeyParser::parse(contents, passphrase); });
        return std::move(*key);
    };
    auto note = [&](Event event, int attempt) {
        if (passphrases.note) {
            passphrases.note(event, attempt);
        }
    };
    Bytes contents = SSHPrivateKeyParser::readKeyFile(SSHPrivateKeyParser::expandedPath(path));
    // Declared after the contents, so it is destroyed before them on every way out, exceptions
    // included.
    detail::WipeOnExit wipe(contents);
    if (!SSHPrivateKeyParser::isEncrypted(contents)) {
        return SSHPrivateKeyParser::parse(contents, std::nullopt);
    }
    if (passphrases.stored) {
        try {
            return open(contents, passphrases.stored);
        } catch (const SSHError& error) {
            if (!isWrongPassphrase(error)) {
                throw;
            }
            note(Event::storedPassphraseRejected, 0);
        }
    }
    // Also reached after a rejected stored passphrase, so the caller sees the same error whether
    // or not one was stored.
    if (!passphrases.ask) {
        throw SSHError::wrongPassphrase();
    }
    // The loop has no condition of its own: it ends by returning a key or by throwing.
    for (int attempt = 1;; ++attempt) {
        std::optional<std::string> answer = passphrases.ask(attempt);
        if (!answer) {
            note(Event::promptCancelled, attempt);
            throw SSHError::cancelledByUser();
        }
        detail::WipeOnExit wipeAnswer(*answer);
        try {
            return open(contents, answer);
        } catch (const SSHError& error) {
            if (!isWrongPassphrase(error)) {
                throw;
            }
            // Noted before the limit is checked, so the third failure is reported too. Attempts 1
            // and 2 then go round again, and attempt 3 rethrows the parser's error.
            note(Event::wrongPassphrase, attempt);
            if (attempt >= maximumPrompts) {
                throw;
            }
        }
    }
}

} // namespace sorvel::ssh::SSHKeyLoader
