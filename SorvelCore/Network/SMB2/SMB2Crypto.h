// The keyed hashes and random bytes the SMB2 client needs, from OpenSSL: HMAC-MD5 for NTLMv2,
// HMAC-SHA256 for signing. MD4, which OpenSSL 3 keeps only in its legacy provider, is our own (MD4.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "SorvelCore/Network/SMB2/SMB2Codec.h"

namespace sorvel::core::SMB2Crypto {

std::array<std::uint8_t, 16> hmacMD5(SMB2View key, SMB2View data);
std::array<std::uint8_t, 32> hmacSHA256(SMB2View key, SMB2View data);
// Bytes from the system's secure generator; throws connectionFailed when it cannot give them.
SMB2Bytes randomBytes(std::size_t count);
// Equality in time that does not depend on where the inputs differ.
bool equalConstantTime(SMB2View a, SMB2View b);

} // namespace sorvel::core::SMB2Crypto
