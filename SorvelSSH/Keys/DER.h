// The small subset of ASN.1 DER (ITU-T X.690) that moving keys between their SSH forms and the PKCS #1,
// PKCS #8 and SEC1 forms needs: one-byte tags, definite lengths, INTEGER, SEQUENCE and the object
// identifiers of the key types. Reading fails only with SSHError::unsupportedKeyFormat("truncated DER")
// or ("bad DER length"); writing cannot fail.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "SorvelSSH/Wire/Bytes.h"

namespace sorvel::ssh::DER {

// One element as read: the identifier octet exactly as written (class and constructed bits included)
// and a copy of the value octets, so a node outlives its input.
struct Node {
    std::uint8_t tag = 0;
    Bytes content;

    // `content` without its leading 0x00 bytes: the magnitude of a non-negative INTEGER. All-zero or
    // empty content gives an empty result.
    Bytes unsignedInteger() const;

    bool operator==(const Node&) const = default;
};

// A cursor over one input that only moves forward. It does not own the bytes: they must outlive it.
class Reader {
public:
    explicit Reader(ByteView input) : input_(input) {}

    // Reads the element at the position and moves past it. After a failure the position is of no
    // further use.
    Node next();
    bool atEnd() const { return position_ >= input_.size(); }
    std::size_t position() const { return position_; }

private:
    ByteView input_;
    std::size_t position_ = 0;
};

// Every element of the input, one after another to its end; empty input gives an empty list.
std::vector<Node> parseAll(ByteView input);

// The length octets of a count: one byte below 128, otherwise 0x80 plus the number of big-endian
// bytes that follow.
Bytes length(std::size_t count);
// Tag, length and content.
Bytes tlv(std::uint8_t tag, ByteView content);
// An INTEGER holding the non-negative number whose big-endian magnitude is given (leading zeros are
// dropped; a zero byte goes in front when the top bit would read as a sign).
Bytes integer(ByteView unsignedMagnitude);
// A SEQUENCE around the already encoded elements, in order.
Bytes sequence(const std::vector<Bytes>& elements);

inline constexpr std::uint8_t tagInteger = 0x02;
inline constexpr std::uint8_t tagSequence = 0x30;

// The content octets of the OBJECT IDENTIFIERs the key formats name (no tag, no length), for
// comparison with `Node::content`.
inline constexpr std::array<std::uint8_t, 9> oidRSAEncryption{0x2A, 0x86, 0x48, 0x86, 0xF7,
                                                              0x0D, 0x01, 0x01, 0x01}; // 1.2.840.113549.1.1.1
inline constexpr std::array<std::uint8_t, 7> oidECPublicKey{0x2A, 0x86, 0x48, 0xCE,
                                                            0x3D, 0x02, 0x01}; // 1.2.840.10045.2.1
inline constexpr std::array<std::uint8_t, 3> oidEd25519{0x2B, 0x65, 0x70};     // 1.3.101.112
inline constexpr std::array<std::uint8_t, 8> oidP256{0x2A, 0x86, 0x48, 0xCE,
                                                     0x3D, 0x03, 0x01, 0x07};    // 1.2.840.10045.3.1.7
inline constexpr std::array<std::uint8_t, 5> oidP384{0x2B, 0x81, 0x04, 0x00, 0x22}; // 1.3.132.0.34
inline constexpr std::array<std::uint8_t, 5> oidP521{0x2B, 0x81, 0x04, 0x00, 0x23}; // 1.3.132.0.35

// Whether a node's content is the given object identifier.
template <std::size_t N> bool contentIs(const Node& node, const std::array<std::uint8_t, N>& oid)
{
    return node.content.size() == N && std::equal(oid.begin(), oid.end(), node.content.begin());
}

} // namespace sorvel::ssh::DER
