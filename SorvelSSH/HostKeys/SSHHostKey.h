// The value that stands for a server's public host key everywhere in the program (the data only:
// parsing, the one-line form, fingerprints and signature verification live with the host-key code).
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "SorvelSSH/Wire/Bytes.h"

namespace sorvel::ssh {

struct SSHHostKey {
    // The key type name at the start of the blob ("ssh-ed25519", "ecdsa-sha2-nistp256", "ssh-rsa").
    std::string algorithm;
    // The whole public key in SSH wire form, beginning with the type name as an SSH string.
    Bytes blob;

    bool operator==(const SSHHostKey&) const = default;
};

} // namespace sorvel::ssh

template <> struct std::hash<sorvel::ssh::SSHHostKey> {
    std::size_t operator()(const sorvel::ssh::SSHHostKey& key) const noexcept
    {
        std::size_t h = std::hash<std::string>{}(key.algorithm);
        for (auto b : key.blob) {
            h = h * 1099511628211ULL ^ b;
        }
        return h;
    }
};
