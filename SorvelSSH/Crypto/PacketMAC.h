// The packet MAC (HMAC, RFC 2104, over the sequence number and the given spans) and the
// constant-time comparison of MACs and hashed host names.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "SorvelSSH/Crypto/CipherAlgorithm.h"
#include "SorvelSSH/Crypto/OpenSSLHandles.h"
#include "SorvelSSH/Wire/Bytes.h"

namespace sorvel::ssh {

// `hmac(_:key:seq:_:)`: HMAC-SHA-512 when `isSHA512(mac)`, HMAC-SHA-256 otherwise, keyed with `key`, over
// the sequence number as 4 bytes big-endian followed by the spans in order. The full digest, 32 or 64
// bytes.
Bytes hmac(MACAlgorithm mac, ByteView key, std::uint32_t seq, std::initializer_list<ByteView> spans);
Bytes hmac(MACAlgorithm mac, ByteView key, std::uint32_t seq, const std::vector<ByteView>& spans);

// The same function with the key taken once: packet protection keeps one per direction and key.
class PacketMAC {
public:
    PacketMAC(MACAlgorithm mac, ByteView key);
    PacketMAC(const PacketMAC&) = delete;
    PacketMAC& operator=(const PacketMAC&) = delete;

    MACAlgorithm algorithm() const { return mac_; }
    std::size_t length() const { return macLength(mac_); }

    // Writes `length()` bytes to `out`.
    void compute(std::uint32_t seq, const ByteView* spans, std::size_t count, std::uint8_t* out);
    void compute(std::uint32_t seq, std::initializer_list<ByteView> spans, std::uint8_t* out)
    {
        compute(seq, spans.begin(), spans.size(), out);
    }
    Bytes compute(std::uint32_t seq, std::initializer_list<ByteView> spans);

private:
    MACAlgorithm mac_;
    detail::MacCtx ctx_;
};

// Whether two byte sequences are equal. Different lengths are unequal at once (lengths are not
// secret); for equal lengths every byte pair is combined into one accumulator with no early exit.
bool constantTimeEqual(ByteView a, ByteView b);

// Fills the buffer from the system's cryptographically secure random source.
void secureRandomBytes(MutableByteView out);
Bytes secureRandomBytes(std::size_t count);

} // namespace sorvel::ssh
