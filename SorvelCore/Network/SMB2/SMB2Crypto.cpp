/*
 * Wraps OpenSSL's HMAC, random generator and constant-time comparison for byte views. Each failure
 * of the library becomes a connectionFailed error, so no caller receives a half-made hash or
 * unfilled random bytes.
 */
#include "SorvelCore/Network/SMB2/SMB2Crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include "SorvelCore/Network/SMB2/SMB2Error.h"

namespace sorvel::core::SMB2Crypto {

namespace {

template <std::size_t N> std::array<std::uint8_t, N> hmac(const EVP_MD* digest, SMB2View key, SMB2View data)
{
    std::array<std::uint8_t, N> out{};
    unsigned int length = 0;
    // HMAC takes a null key pointer as "no key"; a one-byte dummy keeps an empty key an empty key.
    static const std::uint8_t none = 0;
    const std::uint8_t* keyBytes = key.empty() ? &none : key.data();
    const std::uint8_t* dataBytes = data.empty() ? &none : data.data();
    // N has to be the digest's own size, 16 for MD5 and 32 for SHA-256; a different length written
    // by HMAC is treated as a failure.
    if (HMAC(digest, keyBytes, static_cast<int>(key.size()), dataBytes, data.size(), out.data(), &length) == nullptr ||
        length != N) {
        throw SMB2Error::connectionFailed("HMAC unavailable");
    }
    return out;
}

} // namespace

std::array<std::uint8_t, 16> hmacMD5(SMB2View key, SMB2View data)
{
    return hmac<16>(EVP_md5(), key, data);
}

std::array<std::uint8_t, 32> hmacSHA256(SMB2View key, SMB2View data)
{
    return hmac<32>(EVP_sha256(), key, data);
}

SMB2Bytes randomBytes(std::size_t count)
{
    SMB2Bytes out(count);
    if (count > 0 && RAND_bytes(out.data(), static_cast<int>(count)) != 1) {
        throw SMB2Error::connectionFailed("no random bytes");
    }
    return out;
}

bool equalConstantTime(SMB2View a, SMB2View b)
{
    // Different sizes return false at once, so the running time can tell lengths apart but not
    // contents. CRYPTO_memcmp needs equal sizes.
    return a.size() == b.size() && (a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0);
}

} // namespace sorvel::core::SMB2Crypto
