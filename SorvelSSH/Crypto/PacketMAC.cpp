#include "SorvelSSH/Crypto/PacketMAC.h"

#include <stdexcept>

#include <openssl/core_names.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include "SorvelSSH/Wire/BigEndian.h"

namespace sorvel::ssh {

namespace {

EVP_MAC* hmacImplementation()
{
    static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (mac == nullptr) {
        throw std::runtime_error("OpenSSL provides no HMAC");
    }
    return mac;
}

} // namespace

PacketMAC::PacketMAC(MACAlgorithm mac, ByteView key) : mac_(mac), ctx_(EVP_MAC_CTX_new(hmacImplementation()))
{
    if (!ctx_) {
        throw std::bad_alloc();
    }
    char digest[8];
    std::string_view name = isSHA512(mac) ? "SHA512" : "SHA256";
    name.copy(digest, name.size());
    digest[name.size()] = '\0';
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                           OSSL_PARAM_construct_end()};
    // OpenSSL refuses a NULL key pointer with length 0; an empty key is an empty array.
    static const std::uint8_t none = 0;
    if (EVP_MAC_init(ctx_.get(), key.empty() ? &none : key.data(), key.size(), params) != 1) {
        throw std::runtime_error("HMAC setup failed");
    }
}

void PacketMAC::compute(std::uint32_t seq, const ByteView* spans, std::size_t count, std::uint8_t* out)
{
    // A NULL key re-initialises the context with the key it already holds.
    EVP_MAC_init(ctx_.get(), nullptr, 0, nullptr);
    std::uint8_t be[4];
    storeBigEndianUInt32(be, seq);
    EVP_MAC_update(ctx_.get(), be, 4);
    for (std::size_t i = 0; i < count; ++i) {
        if (!spans[i].empty()) {
            EVP_MAC_update(ctx_.get(), spans[i].data(), spans[i].size());
        }
    }
    std::size_t written = 0;
    EVP_MAC_final(ctx_.get(), out, &written, length());
}

Bytes PacketMAC::compute(std::uint32_t seq, std::initializer_list<ByteView> spans)
{
    Bytes out(length());
    compute(seq, spans.begin(), spans.size(), out.data());
    return out;
}

Bytes hmac(MACAlgorithm mac, ByteView key, std::uint32_t seq, std::initializer_list<ByteView> spans)
{
    PacketMAC keyed(mac, key);
    return keyed.compute(seq, spans);
}

Bytes hmac(MACAlgorithm mac, ByteView key, std::uint32_t seq, const std::vector<ByteView>& spans)
{
    PacketMAC keyed(mac, key);
    Bytes out(keyed.length());
    keyed.compute(seq, spans.data(), spans.size(), out.data());
    return out;
}

bool constantTimeEqual(ByteView a, ByteView b)
{
    if (a.size() != b.size()) {
        return false;
    }
    volatile std::uint8_t accumulator = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        accumulator = accumulator | static_cast<std::uint8_t>(a[i] ^ b[i]);
    }
    return accumulator == 0;
}

void secureRandomBytes(MutableByteView out)
{
    if (out.empty()) {
        return;
    }
    if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) {
        throw std::runtime_error("the system's random source failed");
    }
}

Bytes secureRandomBytes(std::size_t count)
{
    Bytes out(count);
    secureRandomBytes(MutableByteView(out));
    return out;
}

} // namespace sorvel::ssh
