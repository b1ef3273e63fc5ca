// A private key in memory: one key pair of the five types SSH user authentication signs with, its SSH
// public-key blob and its comment. It makes signature blobs in the wire forms of RFC 4253 (ssh-rsa
// blobs), RFC 5656 (ECDSA), RFC 8332 (rsa-sha2-256/512) and RFC 8709 (Ed25519). The key material is an
// OpenSSL key; RSA private operations therefore run on OpenSSL's constant-time, blinded arithmetic.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SorvelSSH/Crypto/OpenSSLHandles.h"
#include "SorvelSSH/HostKeys/SSHHostKey.h"
#include "SorvelSSH/Wire/Bytes.h"

namespace sorvel::ssh {

// The shared owner of one OpenSSL private key: copies of an SSHPrivateKey share it, and the key is
// released (and its memory cleared by OpenSSL) with the last holder.
class SecKeyBox final {
public:
    explicit SecKeyBox(detail::PKey key) : key_(std::move(key)) {}
    EVP_PKEY* key() const { return key_.get(); }

private:
    detail::PKey key_;
};

class SSHPrivateKey {
public:
    enum class KeyType { ed25519, ecdsaP256, ecdsaP384, ecdsaP521, rsa };
    static constexpr std::array<KeyType, 5> allKeyTypes{KeyType::ed25519, KeyType::ecdsaP256,
                                                        KeyType::ecdsaP384, KeyType::ecdsaP521, KeyType::rsa};
    // "ssh-ed25519", "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp384", "ecdsa-sha2-nistp521", "ssh-rsa".
    static std::string_view rawValue(KeyType type);
    // The type of exactly one of those five names; nothing for any other text.
    static std::optional<KeyType> keyType(std::string_view rawValue);

    // The private material. `kind` always matches the key in the box: the factories check it.
    struct Backing {
        enum class Kind { ed25519, p256, p384, p521, rsa };
        Kind kind = Kind::ed25519;
        std::shared_ptr<const SecKeyBox> box;

        // Throws unsupportedKeyFormat("key does not match its type") for a key of another kind (an
        // RSA key given as Ed25519, a P-384 key given as P-256) or no key at all.
        static Backing make(Kind kind, detail::PKey key);
    };

    // Builds the public-key blob once. An RSA key whose public half cannot be exported gives
    // unsupportedKeyFormat("cannot export RSA public key") or ("bad RSA public key"), or the DER
    // reader's errors.
    SSHPrivateKey(Backing backing, std::string comment);

    // A fresh key: Ed25519, a key on the NIST curve, or RSA of 2,048 bits; unsupportedKeyFormat("RSA
    // key generation failed") (or "EC key generation failed", "Ed25519 key generation failed") when
    // OpenSSL makes none.
    static SSHPrivateKey generate(KeyType type, std::string comment);

    KeyType keyType() const { return keyType_; }
    // The SSH public-key blob: type name and the public values, as servers find it in authorized_keys.
    const Bytes& publicKeyBlob() const { return publicKeyBlob_; }
    // From the key file (OpenSSH format) or empty.
    const std::string& comment() const { return comment_; }
    const Backing& backing() const { return backing_; }

    // The raw value of the key type.
    std::string algorithm() const;
    // The signature algorithms this key can sign with, the preferred first: "rsa-sha2-512" and
    // "rsa-sha2-256" for RSA ("ssh-rsa", RSA with SHA-1, is never offered), the key type's own name
    // for the others.
    std::vector<std::string> signatureAlgorithms() const;
    SSHHostKey publicKey() const;
    // "SHA256:" and the unpadded Base64 of the blob's SHA-256 digest, as `ssh-keygen -l` shows it.
    std::string fingerprintSHA256() const;

    // The SSH signature blob of `data`: string algorithm name, string signature. `algorithm` matters
    // only for RSA: "rsa-sha2-256" or "rsa-sha2-512" (the default); any other name, "ssh-rsa" included,
    // gives unsupportedKeyFormat("unsupported RSA signature algorithm " + name) before anything is
    // signed. A refusal of OpenSSL gives unsupportedKeyFormat("RSA signing failed") (or "ECDSA
    // signing failed", "Ed25519 signing failed"); the key is left as it was.
    Bytes sign(ByteView data, std::optional<std::string_view> algorithm = std::nullopt) const;

private:
    KeyType keyType_;
    Bytes publicKeyBlob_;
    std::string comment_;
    Backing backing_;
};

} // namespace sorvel::ssh
