// The symmetric ciphers that may protect the private section of an "openssh-key-v1" key file, with
// the sizes the key-file reader needs and the decryption itself. A wrong passphrase shows as noise for
// the counter and CBC modes (the caller's check values catch it) and as a failed tag for GCM.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "SorvelSSH/Wire/Bytes.h"

namespace sorvel::ssh {

struct KeyCipher {
    enum class Mode { ctr, cbc, gcm };

    std::size_t keyLength = 0; // AES key bytes
    std::size_t ivLength = 0;  // the initial counter block, the CBC IV or the GCM nonce
    std::size_t blockSize = 0; // the encrypted section's length is a multiple of it
    std::size_t tagLength = 0; // the authentication tag stored after the section (GCM only)
    Mode mode = Mode::ctr;

    // The cipher of a name exactly as written in a key file: "aes128-ctr", "aes192-ctr", "aes256-ctr",
    // "aes128-cbc", "aes256-cbc", "aes128-gcm@openssh.com", "aes256-gcm@openssh.com". Nothing for any
    // other name, "none" included.
    static std::optional<KeyCipher> named(std::string_view name);

    // The plaintext, as long as `encrypted`. The caller gives a key and IV of the cipher's sizes and a
    // tag of `tagLength` bytes. CTR passes on AESCTR's setup error; every CBC or GCM failure (a size the
    // cipher refuses, a section of partial blocks, a tag that does not authenticate) is
    // SSHError::wrongPassphrase. Keeps nothing between calls.
    Bytes decrypt(ByteView encrypted, ByteView tag, ByteView key, ByteView iv) const;

    bool operator==(const KeyCipher&) const = default;
};

} // namespace sorvel::ssh
