// The hash of one key exchange (FIPS 180-4), chosen by the negotiated method. It serves
// the exchange hash and the key derivation of that exchange.
#pragma once

#include <cstddef>
#include <initializer_list>

#include "SorvelSSH/Kex/AlgorithmPreferences.h"
#include "SorvelSSH/Wire/Bytes.h"

namespace sorvel::ssh {

enum class SSHHash { sha256, sha384, sha512 };

// SHA-256 for both curve25519 methods and P-256, SHA-384 for P-384, SHA-512 for P-521.
SSHHash hashForKex(KexAlgorithm kex);
// 32, 48 or 64.
std::size_t digestLength(SSHHash hash);
// The digest of the bytes.
Bytes hash(SSHHash hash, ByteView bytes);
// The digest of the spans joined, without joining them.
Bytes hash(SSHHash hash, std::initializer_list<ByteView> spans);

} // namespace sorvel::ssh
