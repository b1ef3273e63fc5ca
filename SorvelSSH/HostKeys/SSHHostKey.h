// The value that stands for a server's public host key everywhere in the program: in the known-hosts
// store, the host-key prompts and the settings. It is built from a key blob or the one-line OpenSSH
// text form and shows itself as that form and as a SHA-256 fingerprint.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "SorvelSSH/Wire/Bytes.h"

namespace sorvel::ssh {

struct SSHHostKey {
    // The key type name at the start of the blob ("ssh-ed25519", "ecdsa-sha2-nistp256", "ssh-rsa").
    std::string algorithm;
    // The whole public key in SSH wire form, beginning with the type name as an SSH string.
    Bytes blob;

    // The key of a blob: its type name is read (an SSH string as UTF-8) and nothing else is examined.
    // A blob shorter than its length field gives the wire reader's "truncated message".
    static SSHHostKey fromBlob(ByteView blob);
    // The key of the one-line form "type base64 [comment]" (or the Base64 text alone). Only the Base64
    // piece counts; text that is not exact standard Base64 gives unsupportedKeyFormat("invalid base64
    // public key").
    static SSHHostKey fromOpenSSHString(std::string_view text);

    // `algorithm`, a space and the blob in standard Base64 with its "=" fill.
    std::string openSSHString() const;
    // "SHA256:" and the unpadded standard Base64 of the blob's SHA-256 digest (43 characters), as
    // `ssh-keygen -l` shows it.
    std::string fingerprintSHA256() const;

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
