// Checks a signature in SSH wire form against a public key in SSH wire form: Ed25519 (RFC 8709), ECDSA
// over NIST P-256, P-384 and P-521 (RFC 5656) and RSA with SHA-256 or SHA-512 (RFC 8332). Pure functions,
// safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "SorvelSSH/Crypto/OpenSSLHandles.h"
#include "SorvelSSH/Wire/Bytes.h"

namespace sorvel::ssh::SSHSignatureVerifier {

// True for a valid signature of `data`. A signature that does not check out (another algorithm than
// the required one, a key type and signature algorithm that do not pair, wrong sizes, an RSA modulus
// below 1,024 bits, a bad signature) gives false. Throws only for malformed input: the wire reader's
// errors for a truncated blob, unsupportedKeyFormat("invalid RSA public key"), ("invalid ECDSA public
// key") or ("invalid Ed25519 public key") for a key that is no key of its type.
bool verify(ByteView signature, ByteView data, ByteView publicKeyBlob,
            std::optional<std::string_view> requiredAlgorithm = std::nullopt);

// The type name at the start of a key blob (an SSH string read as UTF-8).
std::string keyType(ByteView keyBlob);

// An RSA public key from the unsigned big-endian modulus and exponent, made from their PKCS #1
// RSAPublicKey DER form; unsupportedKeyFormat("invalid RSA public key") when OpenSSL refuses it.
detail::PKey rsaPublicKey(ByteView n, ByteView e);

} // namespace sorvel::ssh::SSHSignatureVerifier
