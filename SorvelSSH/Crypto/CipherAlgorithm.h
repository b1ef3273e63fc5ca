// The packet ciphers and MACs the transport supports, with their wire names and sizes.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace sorvel::ssh {

// Declaration order is the order of `allCipherAlgorithms()`.
enum class CipherAlgorithm { aes256gcm, aes128gcm, aes256ctr, aes192ctr, aes128ctr };

const std::vector<CipherAlgorithm>& allCipherAlgorithms();
// The wire name ("aes256-gcm@openssh.com", "aes128-ctr", ...).
std::string_view rawValue(CipherAlgorithm cipher);
// The case of a wire name, by exact, case-sensitive comparison; nothing for any other name.
std::optional<CipherAlgorithm> cipherAlgorithmFromRaw(std::string_view name);
std::size_t keyLength(CipherAlgorithm cipher);
// 12 for the GCM ciphers, 16 for the CTR ciphers.
std::size_t ivLength(CipherAlgorithm cipher);
// The AES block: 16 for every cipher.
inline constexpr std::size_t aesBlockSize = 16;
// The GCM tag length; nothing for the CTR ciphers.
std::optional<std::size_t> tagLength(CipherAlgorithm cipher);
bool isAEAD(CipherAlgorithm cipher);

// Declaration order is the order of `allMACAlgorithms()`.
enum class MACAlgorithm { hmacSHA256ETM, hmacSHA512ETM, hmacSHA256, hmacSHA512 };

const std::vector<MACAlgorithm>& allMACAlgorithms();
std::string_view rawValue(MACAlgorithm mac);
std::optional<MACAlgorithm> macAlgorithmFromRaw(std::string_view name);
// Bytes of MAC key that key derivation produces: 64 for the SHA-512 variants, 32 for SHA-256.
std::size_t keyLength(MACAlgorithm mac);
// Bytes of MAC appended to each packet: the full digest, never truncated.
std::size_t macLength(MACAlgorithm mac);
bool isSHA512(MACAlgorithm mac);
// Encrypt-then-MAC: the MAC covers the encrypted packet and the length stays in clear.
bool isETM(MACAlgorithm mac);

} // namespace sorvel::ssh
