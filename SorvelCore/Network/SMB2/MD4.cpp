#include "SorvelCore/Network/SMB2/MD4.h"

#include <bit>

namespace sorvel::core::MD4 {

namespace {

using Word = std::uint32_t;

constexpr Word F(Word x, Word y, Word z) { return (x & y) | (~x & z); }
constexpr Word G(Word x, Word y, Word z) { return (x & y) | (x & z) | (y & z); }
constexpr Word H(Word x, Word y, Word z) { return x ^ y ^ z; }

struct State {
    Word a = 0x67452301, b = 0xefcdab89, c = 0x98badcfe, d = 0x10325476;

    void block(const std::uint8_t* bytes)
    {
        Word x[16];
        for (int i = 0; i < 16; ++i) {
            const std::uint8_t* p = bytes + 4 * i;
            x[i] = Word{p[0]} | (Word{p[1]} << 8) | (Word{p[2]} << 16) | (Word{p[3]} << 24);
        }
        Word aa = a, bb = b, cc = c, dd = d;

        // Round 1: each word in order, shifts 3, 7, 11, 19.
        constexpr int s1[4] = {3, 7, 11, 19};
        for (int i = 0; i < 16; ++i) {
            const Word t = a + F(b, c, d) + x[i];
            a = d, d = c, c = b, b = std::rotl(t, s1[i % 4]);
        }
        // Round 2: words by column (0, 4, 8, 12, 1, 5, …), shifts 3, 5, 9, 13.
        constexpr int s2[4] = {3, 5, 9, 13};
        for (int i = 0; i < 16; ++i) {
            const int k = (i % 4) * 4 + i / 4;
            const Word t = a + G(b, c, d) + x[k] + 0x5a827999;
            a = d, d = c, c = b, b = std::rotl(t, s2[i % 4]);
        }
        // Round 3: words in bit-reversed order of their index, shifts 3, 9, 11, 15.
        constexpr int order3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
        constexpr int s3[4] = {3, 9, 11, 15};
        for (int i = 0; i < 16; ++i) {
            const Word t = a + H(b, c, d) + x[order3[i]] + 0x6ed9eba1;
            a = d, d = c, c = b, b = std::rotl(t, s3[i % 4]);
        }
        a += aa, b += bb, c += cc, d += dd;
    }
};

} // namespace

std::array<std::uint8_t, 16> hash(SMB2View data)
{
    State state;
    const std::size_t whole = data.size() / 64 * 64;
    for (std::size_t at = 0; at < whole; at += 64) {
        state.block(data.data() + at);
    }
    // The tail, a 1 bit, zeros up to 56 mod 64, then the bit length as 64 bits little-endian: one
    // extra block when the tail leaves fewer than 9 bytes free.
    std::uint8_t tail[128] = {};
    const std::size_t rest = data.size() - whole;
    for (std::size_t i = 0; i < rest; ++i) {
        tail[i] = data[whole + i];
    }
    tail[rest] = 0x80;
    const std::size_t tailSize = rest < 56 ? 64 : 128;
    const std::uint64_t bits = static_cast<std::uint64_t>(data.size()) * 8;
    for (int i = 0; i < 8; ++i) {
        tail[tailSize - 8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
    for (std::size_t at = 0; at < tailSize; at += 64) {
        state.block(tail + at);
    }
    std::array<std::uint8_t, 16> out{};
    const Word words[4] = {state.a, state.b, state.c, state.d};
    for (int w = 0; w < 4; ++w) {
        for (int i = 0; i < 4; ++i) {
            out[static_cast<std::size_t>(4 * w + i)] = static_cast<std::uint8_t>(words[w] >> (8 * i));
        }
    }
    return out;
}

} // namespace sorvel::core::MD4
