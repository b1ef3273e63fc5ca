// The Blowfish block cipher with the key schedules of Eksblowfish (the "expensive key schedule" behind
// bcrypt), in exactly the form OpenBSD's bcrypt-pbkdf drives it. Only bcrypt-pbkdf uses it; it is no
// general-purpose cipher (there is no decryption).
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "SorvelSSH/Wire/Bytes.h"

namespace sorvel::ssh {

struct Blowfish {
    // The standard initial values: the fractional hexadecimal digits of pi, the P-array first, then the
    // four S-boxes one after another.
    static const std::array<std::uint32_t, 18> initialP;
    static const std::array<std::uint32_t, 1024> initialS;

    std::array<std::uint32_t, 18> p = initialP;
    // S-box k occupies words 256k to 256k + 255.
    std::array<std::uint32_t, 1024> s = initialS;

    // Mixes `key` into the P-array, then re-encrypts the whole state with the words of `data` folded
    // into the running block (the salted schedule). Both are read cyclically, four bytes per word.
    void expandState(ByteView data, ByteView key);
    // The same without data: the ordinary Blowfish key schedule.
    void expand0State(ByteView key);
    // Encrypts consecutive word pairs in place (ECB over 64-bit blocks); an odd last word is left alone.
    void encryptWords(std::span<std::uint32_t> words) const;
    // One 64-bit block, left and right halves.
    void encipher(std::uint32_t& left, std::uint32_t& right) const;

private:
    // XORs the key's words into the P-array, cyclically.
    void mixKey(ByteView key);
    // Replaces P and then S, pair by pair, with the encryption of a running block that starts at zero and,
    // when `data` is given, first takes in its next two words.
    void reencrypt(ByteView data);
};

} // namespace sorvel::ssh
