// The client's ephemeral key for one key exchange, and the shared secret it agrees with
// the server's ephemeral public value. X25519 (RFC 7748, RFC 8731) and ECDH over NIST P-256, P-384 and
// P-521 (RFC 5656) on OpenSSL. The private key is never stored or logged.
#pragma once

#include "SorvelSSH/Crypto/OpenSSLHandles.h"
#include "SorvelSSH/Kex/AlgorithmPreferences.h"
#include "SorvelSSH/Wire/Bytes.h"

namespace sorvel::ssh {

class KexEphemeral {
public:
    enum class KeyKind { x25519, p256, p384, p521 };

    // A new key pair from the system's random source, for the curve of the method.
    static KexEphemeral generate(KexAlgorithm algorithm);
    // The key pair of a given private key (32 bytes for X25519; the big-endian scalar of the curve's
    // length for the NIST curves). For known-answer tests; throws protocolError("invalid ephemeral
    // private key") for a value that is no key.
    static KexEphemeral fromPrivateKey(KexAlgorithm algorithm, ByteView privateKey);

    KexEphemeral(KexEphemeral&&) noexcept = default;
    KexEphemeral& operator=(KexEphemeral&&) noexcept = default;

    KexAlgorithm algorithm() const { return algorithm_; }
    KeyKind keyKind() const { return kind_; }
    // Q_C: the raw 32-byte X25519 key, or the uncompressed X9.63 point (65, 97 or 133 bytes).
    const Bytes& publicKey() const { return publicKey_; }

    // The shared secret with the server's public value Q_S: X25519's 32 bytes, or the x-coordinate of the
    // shared point at the curve's full length (32, 48 or 66 bytes). Throws protocolError("bad curve25519
    // public key") for an X25519 value that is not 32 bytes, ("invalid ephemeral public key") for a peer
    // value that is not a point of the curve, and ("degenerate shared secret") when the result is all
    // zeros (an X25519 low-order point).
    Bytes sharedSecret(ByteView peer) const;

private:
    KexEphemeral(KexAlgorithm algorithm, KeyKind kind, detail::PKey key);

    KexAlgorithm algorithm_;
    KeyKind kind_;
    detail::PKey key_;
    Bytes publicKey_;
};

KexEphemeral::KeyKind keyKindForKex(KexAlgorithm algorithm);

} // namespace sorvel::ssh
