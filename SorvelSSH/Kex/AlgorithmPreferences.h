// The key-exchange methods and host-key algorithms the client implements, the extension
// markers that ride on the key-exchange list, and the client's preference lists.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvel::ssh {

// Declaration order is the order of `allKexAlgorithms()`.
enum class KexAlgorithm { curve25519, curve25519LibSSH, ecdhP256, ecdhP384, ecdhP521 };

const std::vector<KexAlgorithm>& allKexAlgorithms();
std::string_view rawValue(KexAlgorithm kex);
std::optional<KexAlgorithm> kexAlgorithmFromRaw(std::string_view name);

// Declaration order is the order of `allHostKeyAlgorithms()`.
enum class HostKeyAlgorithm { ed25519, ecdsaP256, ecdsaP384, ecdsaP521, rsaSHA512, rsaSHA256 };

const std::vector<HostKeyAlgorithm>& allHostKeyAlgorithms();
std::string_view rawValue(HostKeyAlgorithm hostKey);
std::optional<HostKeyAlgorithm> hostKeyAlgorithmFromRaw(std::string_view name);
// The type name written at the start of a host key blob: "ssh-rsa" for both RSA signature algorithms.
std::string_view keyType(HostKeyAlgorithm hostKey);

namespace KexMarker {
inline constexpr std::string_view extInfoClient = "ext-info-c";
inline constexpr std::string_view extInfoServer = "ext-info-s";
inline constexpr std::string_view strictClient = "kex-strict-c-v00@openssh.com";
inline constexpr std::string_view strictServer = "kex-strict-s-v00@openssh.com";
} // namespace KexMarker

struct AlgorithmPreferences {
    // Most preferred first. The cipher and MAC lists serve both directions; the authenticated
    // encryption ciphers and the encrypt-then-MAC MACs come first, the MAC-then-encrypt MACs last.
    std::vector<std::string> kex{"curve25519-sha256", "curve25519-sha256@libssh.org", "ecdh-sha2-nistp256",
                                 "ecdh-sha2-nistp384", "ecdh-sha2-nistp521"};
    std::vector<std::string> hostKey{"ssh-ed25519",         "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp384",
                                     "ecdsa-sha2-nistp521", "rsa-sha2-512",        "rsa-sha2-256"};
    std::vector<std::string> ciphers{"aes256-gcm@openssh.com", "aes128-gcm@openssh.com", "aes256-ctr",
                                     "aes192-ctr", "aes128-ctr"};
    std::vector<std::string> macs{"hmac-sha2-256-etm@openssh.com", "hmac-sha2-512-etm@openssh.com",
                                  "hmac-sha2-256", "hmac-sha2-512"};

    bool operator==(const AlgorithmPreferences&) const = default;
};

} // namespace sorvel::ssh
