// An Ed25519 key pair made in memory with OpenSSL, for tests that must sign as an SSH peer would: the
// scripted server's host key, and the key of the tests' own public-key login to the loopback sshd.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include <openssl/evp.h>

#include "SorvelSSH/Wire/Base64.h"
#include "SorvelSSH/Wire/SSHWriter.h"

namespace sorvel::testing {

class Ed25519TestKey {
public:
    Ed25519TestKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free)
    {
        if (!key_) {
            throw std::runtime_error("Ed25519 key generation failed");
        }
        std::size_t length = 32;
        raw_.resize(length);
        if (EVP_PKEY_get_raw_public_key(key_.get(), raw_.data(), &length) != 1 || length != 32) {
            throw std::runtime_error("Ed25519 public key unavailable");
        }
    }

    // The SSH public key blob: string "ssh-ed25519", string the 32-byte key.
    ssh::Bytes publicBlob() const
    {
        ssh::Bytes blob;
        ssh::appendString(blob, ssh::asBytes("ssh-ed25519"));
        ssh::appendString(blob, raw_);
        return blob;
    }

    // The line for authorized_keys or known_hosts after the host field.
    std::string openSSHLine() const { return "ssh-ed25519 " + ssh::Base64::encode(publicBlob()) + " sorvel-test"; }

    // The signature of `data` in SSH form: string "ssh-ed25519", string the 64 bytes.
    ssh::Bytes signatureBlob(ssh::ByteView data) const
    {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        ssh::Bytes signature(64);
        std::size_t length = signature.size();
        if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
            EVP_DigestSign(context.get(), signature.data(), &length, data.data(), data.size()) != 1) {
            throw std::runtime_error("Ed25519 signing failed");
        }
        ssh::Bytes blob;
        ssh::appendString(blob, ssh::asBytes("ssh-ed25519"));
        ssh::appendString(blob, signature);
        return blob;
    }

private:
    std::shared_ptr<EVP_PKEY> key_;
    ssh::Bytes raw_;
};

} // namespace sorvel::testing
