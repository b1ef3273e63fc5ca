/*
 * Looks up a key-file cipher by name and decrypts with it in one call. KeyCipher::named copies a
 * table entry, and decrypt then branches on its mode: counter mode goes through AESCTR, while CBC
 * and GCM share the evpDecrypt path. That path reports every failure as false, which decrypt turns
 * into a single exception after wiping the buffer.
 */
#include "SorvelSSH/Keys/KeyCipher.h"

#include <array>
#include <climits>
#include <utility>

#include <openssl/err.h>
#include <openssl/evp.h>

#include "SorvelSSH/Crypto/AESCTR.h"
#include "SorvelSSH/Crypto/OpenSSLHandles.h"
#include "SorvelSSH/Errors/SSHError.h"

namespace sorvel::ssh {

namespace {

struct NamedCipher {
    std::string_view name;
    KeyCipher cipher;
};

// The numbers fill KeyCipher by position: key length, IV length, block size, tag length.
// Reordering the fields of the struct would silently change their meaning here.
constexpr std::array<NamedCipher, 7> table{{
    {"aes256-ctr", {32, 16, 16, 0, KeyCipher::Mode::ctr}},
    {"aes192-ctr", {24, 16, 16, 0, KeyCipher::Mode::ctr}},
    {"aes128-ctr", {16, 16, 16, 0, KeyCipher::Mode::ctr}},
    {"aes256-cbc", {32, 16, 16, 0, KeyCipher::Mode::cbc}},
    {"aes128-cbc", {16, 16, 16, 0, KeyCipher::Mode::cbc}},
    {"aes256-gcm@openssh.com", {32, 12, 16, 16, KeyCipher::Mode::gcm}},
    {"aes128-gcm@openssh.com", {16, 12, 16, 16, KeyCipher::Mode::gcm}},
}};

// Counter mode must not get here: every mode other than CBC is treated as GCM. A key length other
// than 16 or 32 gives null, which the caller takes as a refusal.
const EVP_CIPHER* evpCipher(KeyCipher::Mode mode, std::size_t keyLength)
{
    if (mode == KeyCipher::Mode::cbc) {
        return keyLength == 16 ? EVP_aes_128_cbc() : keyLength == 32 ? EVP_aes_256_cbc() : nullptr;
    }
    return keyLength == 16 ? EVP_aes_128_gcm() : keyLength == 32 ? EVP_aes_256_gcm() : nullptr;
}

// One pass of EVP decryption without padding; false for any refusal, tag checks included.
bool evpDecrypt(const KeyCipher& cipher, ByteView encrypted, ByteView tag, ByteView key, ByteView iv,
                Bytes& out)
{
    const EVP_CIPHER* evp = evpCipher(cipher.mode, key.size());
    // EVP_DecryptUpdate takes its length as an int, so a longer section is refused before the cast
    // further down could change its value.
    if (evp == nullptr || encrypted.size() > INT_MAX) {
        return false;
    }
    bool gcm = cipher.mode == KeyCipher::Mode::gcm;
    // GCM accepts nonces of various lengths, so its sizes are checked against the table entry. For
    // CBC the cipher itself fixes the IV length, and the tag is ignored.
    if (gcm ? (iv.size() != cipher.ivLength || tag.size() != cipher.tagLength)
            : iv.size() != static_cast<std::size_t>(EVP_CIPHER_get_iv_length(evp))) {
        return false;
    }
    detail::CipherCtx ctx(EVP_CIPHER_CTX_new());
    // The cipher is set first without key or IV, because the GCM nonce length has to be in place
    // before the nonce is given.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), evp, nullptr, nullptr, nullptr) != 1) {
        return false;
    }
    if (gcm &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()), nullptr) != 1) {
        return false;
    }
    // With padding left on, OpenSSL would hold back the last CBC block and strip it as PKCS
    // padding, and the plaintext would no longer be as long as the input.
    if (EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), iv.data()) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1) {
        return false;
    }
    out.assign(encrypted.size(), 0);
    int written = 0;
    if (!encrypted.empty() && EVP_DecryptUpdate(ctx.get(), out.data(), &written, encrypted.data(),
                                                static_cast<int>(encrypted.size())) != 1) {
        return false;
    }
    // The expected tag must be set before the final call, which does the comparison. The control
    // function takes a non-const pointer, hence the cast.
    if (gcm && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag.size()),
                                   const_cast<std::uint8_t*>(tag.data())) != 1) {
        return false;
    }
    int last = 0;
    // Final checks the tag (GCM) and refuses a partial last block (CBC without padding).
    return EVP_DecryptFinal_ex(ctx.get(), out.data() + written, &last) == 1 &&
           static_cast<std::size_t>(written + last) == out.size();
}

} // namespace

std::optional<KeyCipher> KeyCipher::named(std::string_view name)
{
    for (const auto& entry : table) {
        if (entry.name == name) {
            return entry.cipher;
        }
    }
    return std::nullopt;
}

Bytes KeyCipher::decrypt(ByteView encrypted, ByteView tag, ByteView key, ByteView iv) const
{
    if (mode == Mode::ctr) {
        AESCTR ctr(key, iv);
        Bytes plain(encrypted.begin(), encrypted.end());
        ctr.process(plain);
        return plain;
    }
    Bytes plain;
    if (!evpDecrypt(*this, encrypted, tag, key, iv, plain)) {
        // GCM releases plaintext before the tag has been checked, so a failed pass can leave
        // decrypted bytes in the buffer; they are wiped before the throw. Clearing the error queue
        // keeps this failure from showing up in a later OpenSSL check.
        ERR_clear_error();
        OPENSSL_cleanse(plain.data(), plain.size());
        throw SSHError::wrongPassphrase();
    }
    return plain;
}

} // namespace sorvel::ssh
