// The exchange hash H and the derivation of both directions' keys (RFC 4253 sections 7.2
// and 8, RFC 5656 section 4), packaged into the two packet protections.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "SorvelSSH/Kex/KexNegotiation.h"
#include "SorvelSSH/Kex/SSHHash.h"
#include "SorvelSSH/Transport/PacketProtection.h"
#include "SorvelSSH/Wire/Bytes.h"

namespace sorvel::ssh {

// The client's identification line, without CR LF.
inline constexpr std::string_view clientIdentification = "SSH-2.0-Sorvel_1.0";

// The inputs of the exchange hash, in the order they are hashed.
struct ExchangeHashInput {
    std::string clientVersion; // V_C, without its line end
    std::string serverVersion; // V_S, as the handshake recorded it, without its line end
    Bytes clientKexInit;       // I_C: the payload as sent, starting with 20
    Bytes serverKexInit;       // I_S: the payload as received, starting with 20
    Bytes hostKeyBlob;         // K_S
    Bytes clientPublic;        // Q_C
    Bytes serverPublic;        // Q_S
    Bytes sharedSecret;        // K, an unsigned big-endian magnitude; hashed as an mpint
};

struct ProtectionPair {
    std::unique_ptr<PacketProtection> c2s;
    std::unique_ptr<PacketProtection> s2c;
};

namespace KexMath {

// H: the hash of the seven strings and the mpint, built in one buffer with 2,048 bytes reserved.
Bytes exchangeHash(SSHHash hash, const ExchangeHashInput& input);

// One derived value: K1 = HASH(mpint K || H || letter || session id), K(i+1) = HASH(mpint K || H || K1 ||
// ... || Ki), cut to `length` bytes.
Bytes deriveKey(SSHHash hash, ByteView sharedSecret, ByteView exchangeHash, char letter, ByteView sessionID,
                std::size_t length);

// The client-to-server protection (letters C, A and E) and the server-to-client one (D, B and F); a MAC
// key is derived only for a direction with a MAC. Raises only the errors of PacketProtection.
ProtectionPair makeProtections(const NegotiatedKex& negotiated, SSHHash hash, ByteView sharedSecret,
                               ByteView exchangeHash, ByteView sessionID);

} // namespace KexMath

} // namespace sorvel::ssh
