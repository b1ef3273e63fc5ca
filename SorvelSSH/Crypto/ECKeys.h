// OpenSSL keys of the NIST curves from their SSH forms, shared by the key exchange, the host-key
// signature check and the private keys (private to SorvelSSH).
#pragma once

#include <cstddef>

#include <openssl/obj_mac.h>

#include "SorvelSSH/Crypto/OpenSSLHandles.h"
#include "SorvelSSH/Wire/Bytes.h"

namespace sorvel::ssh::detail {

struct NISTCurve {
    const char* group;       // OpenSSL's group name
    int nid;                 // OpenSSL's curve identifier
    std::size_t fieldLength; // bytes of one coordinate, of a private scalar and of r and s
};

inline constexpr NISTCurve curveP256{"P-256", NID_X9_62_prime256v1, 32};
inline constexpr NISTCurve curveP384{"P-384", NID_secp384r1, 48};
inline constexpr NISTCurve curveP521{"P-521", NID_secp521r1, 66};

// An EC key of the curve from a public point and, when given, the private scalar; nothing when OpenSSL
// refuses them.
PKey ecKeyFromParams(const NISTCurve& curve, const BIGNUM* priv, ByteView pub);

// The key pair of a private scalar (big-endian, exactly the curve's field length), its public point
// computed with OpenSSL's constant-time scalar multiplication; nothing for a scalar of another length,
// zero, or not below the group order.
PKey ecPrivateKey(const NISTCurve& curve, ByteView scalar);

// The public key of a point given in the uncompressed X9.63 form that lies on the curve; nothing for a
// compressed or hybrid form, the point at infinity, a coordinate outside the field or a point off the
// curve.
PKey ecPublicKey(const NISTCurve& curve, ByteView point);

} // namespace sorvel::ssh::detail
