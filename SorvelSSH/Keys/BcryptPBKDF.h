// bcrypt-pbkdf, the key derivation of encrypted OpenSSH private keys: OpenBSD's `bcrypt_pbkdf`, a
// PBKDF2-like construction whose pseudo-random function is OpenBSD's bcrypt hash over Blowfish. The
// output is byte for byte OpenBSD's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "SorvelSSH/Wire/Bytes.h"

namespace sorvel::ssh::BcryptPBKDF {

// The limits `derive` enforces before any work.
inline constexpr std::size_t maximumKeyLength = 32 * 32;
inline constexpr std::size_t maximumSaltLength = std::size_t{1} << 20;

// `keyLength` bytes derived from the password and salt with `rounds` iterations. Throws
// SSHError::unsupportedKeyFormat("invalid bcrypt_pbkdf parameters"), having computed nothing, for an
// empty password, rounds below 1, a key length outside 1 to 1,024 or a salt outside 1 to 1,048,576
// bytes. The cost grows linearly with `rounds` and a file may ask for billions, so the current task's
// cancellation is checked before every bcrypt hash: a cancelled derivation throws CancellationError.
Bytes derive(ByteView password, ByteView salt, std::int64_t rounds, std::int64_t keyLength);

// The bcrypt hashes computed by every derivation of the process so far, for tests that check where a
// cancelled derivation stopped.
std::uint64_t hashesComputed();

} // namespace sorvel::ssh::BcryptPBKDF
