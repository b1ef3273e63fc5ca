// Fuzz target: the private-key file reader over whole files. Every refusal is unsupportedKeyFormat or
// wrongPassphrase; a key that parses has a blob that names its type, and an Ed25519 or ECDSA key (whose
// public half is derived from the private one) makes signatures the verifier accepts. Encrypted
// OpenSSH containers are tried again with the passphrase "fuzz" when their bcrypt cost is small: the
// seeds are encrypted with it and one round, and a mutated round count must not stall the run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "SorvelSSH/Errors/SSHError.h"
#include "SorvelSSH/HostKeys/SSHSignatureVerifier.h"
#include "SorvelSSH/Keys/SSHPrivateKeyParser.h"
#include "SorvelSSH/Wire/SSHReader.h"

using namespace sorvel::ssh;

namespace {

constexpr std::uint32_t cheapRounds = 2;
constexpr std::size_t cheapSalt = 64;

bool cheapToDerive(ByteView input)
{
    try {
        std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
        Bytes body = SSHPrivateKeyParser::pemBody(text, "OPENSSH PRIVATE KEY");
        SSHReader reader(body, SSHPrivateKeyParser::magic().size(), body.size());
        reader.string(); // cipher
        reader.string(); // KDF
        Bytes options = reader.string();
        SSHReader kdf(options);
        return kdf.string().size() <= cheapSalt && kdf.uint32() <= cheapRounds;
    } catch (const SSHError&) {
        return false;
    }
}

void check(ByteView input, const std::optional<std::string>& passphrase)
{
    std::optional<SSHPrivateKey> key;
    try {
        key = SSHPrivateKeyParser::parse(input, passphrase);
    } catch (const SSHError& error) {
        if (error.kind() != SSHError::Kind::unsupportedKeyFormat &&
            error.kind() != SSHError::Kind::wrongPassphrase) {
            std::abort();
        }
        return;
    }
    if (SSHSignatureVerifier::keyType(key->publicKeyBlob()) != key->algorithm()) {
        std::abort();
    }
    const Bytes data{'f', 'u', 'z', 'z'};
    if (key->keyType() == SSHPrivateKey::KeyType::rsa) {
        // A fuzzed RSA key need not be consistent, so its signature proves nothing; signing must not crash.
        // Moduli above 4,096 bits are left alone: their private operation is slow.
        SSHReader blob(key->publicKeyBlob());
        blob.string();
        blob.mpint();
        if (blob.mpint().size() <= 512) {
            try {
                (void)key->sign(data);
            } catch (const SSHError& error) {
                // "RSA signing failed" when OpenSSL refuses the values.
                if (error.kind() != SSHError::Kind::unsupportedKeyFormat) {
                    std::abort();
                }
            }
        }
        return;
    }
    if (!SSHSignatureVerifier::verify(key->sign(data), data, key->publicKeyBlob())) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ByteView input(data, size);
    bool encrypted = SSHPrivateKeyParser::isEncrypted(input);
    check(input, std::nullopt);
    if (encrypted && cheapToDerive(input)) {
        check(input, "fuzz");
    }
    return 0;
}
