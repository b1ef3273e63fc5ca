// Blowfish against the published known answers of the cipher, bcrypt-pbkdf against OpenBSD's own
// vectors and its limits, and the key-file ciphers against OpenSSL encryption of the same bytes.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <openssl/evp.h>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Concurrency/Task.h"
#include "SorvelSSH/Crypto/OpenSSLHandles.h"
#include "SorvelSSH/Keys/BcryptPBKDF.h"
#include "SorvelSSH/Keys/Blowfish.h"
#include "SorvelSSH/Keys/KeyCipher.h"
#include "SorvelSSH/Wire/BigEndian.h"
#include "tests/SorvelSSH/SSHTestSupport.h"

namespace sorvel::ssh {
namespace {

using test::hex;
using test::thrownSSHError;

// Each case sets up a fresh state from the key alone, without a salt, and enciphers a single
// block. A state reused between cases would carry over the tables the previous key had changed.
TEST(SSHBlowfish, EnciphersThePublishedKnownAnswers)
{
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher;
    };
    const Case cases[] = {
        {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
        {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
        {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
        {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
        {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        Blowfish state;
        state.expand0State(hex(c.key));
        Bytes plain = hex(c.plain);
        // The cipher works on two 32-bit halves, read big-endian: the first expected block,
        // 4EF997456198DD78, is compared as 4EF99745 and 6198DD78. Swapped halves or the wrong byte
        // order would fail here.
        std::uint32_t words[2] = {loadBigEndianUInt32(plain, 0), loadBigEndianUInt32(plain, 4)};
        state.encryptWords(words);
        Bytes expected = hex(c.cipher);
        EXPECT_EQ(words[0], loadBigEndianUInt32(expected, 0));
        EXPECT_EQ(words[1], loadBigEndianUInt32(expected, 4));
    }
}

TEST(SSHBlowfish, TheInitialTablesAreTheDigitsOfPi)
{
    // First and last words of P and of each S-box, as published with the cipher.
    EXPECT_EQ(Blowfish::initialP.front(), 0x243F6A88U);
    EXPECT_EQ(Blowfish::initialP.back(), 0x8979FB1BU);
    // The four S-boxes lie one after another in a flat table of 4 * 256 = 1024 words, so they
    // start at 0, 256, 512 and 768 and the last word is at 1023.
    EXPECT_EQ(Blowfish::initialS[0], 0xD1310BA6U);
    EXPECT_EQ(Blowfish::initialS[256], 0x4B7A70E9U);
    EXPECT_EQ(Blowfish::initialS[512], 0xE93D5A68U);
    EXPECT_EQ(Blowfish::initialS[768], 0x3A39CE37U);
    EXPECT_EQ(Blowfish::initialS[1023], 0x3AC372E6U);
}

// Takes the password as a string_view so that its length travels with it and zero bytes inside it
// count. Errors and cancellation pass through to the caller.
Bytes derive(std::string_view password, ByteView salt, std::int64_t rounds, std::int64_t length)
{
    return BcryptPBKDF::derive(asBytes(password), salt, rounds, length);
}

TEST(SSHBcryptPBKDF, MatchesOpenBSDsVectors)
{
    struct Vector {
        std::string password;
        Bytes salt;
        std::int64_t rounds;
        const char* out;
    };
    using namespace std::string_literals;
    // The s suffix on literals in this test keeps embedded and trailing zero bytes, which a
    // conversion from a plain char pointer would cut off: "pass\0wor"s has eight characters, not
    // four.
    const std::string lorem = "Lorem ipsum dolor sit amet, consectetur adipisicing elit, sed do eiusmod "
                              "tempor incididunt ut labore et "
                              "dolore magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation "
                              "ullamco laboris nisi ut aliquip ex "
                              "ea commodo consequat. Duis aute irure dolor in reprehenderit in voluptate "
                              "velit esse cillum dolore eu "
                              "fugiat nulla pariatur. Excepteur sint occaecat cupidatat non proident, sunt "
                              "in culpa qui officia deserunt "
                              "mollit anim id est laborum.";
    const Vector vectors[] = {
        {"password", toBytes("salt"), 4, "5bbc74b59ca91f2ec64fa1bf91352b2dd3eaf925994e28acf772f46e658aa8c1"},
        {"password", Bytes{0}, 4, "c17159386d1658d139fb21d3b876506d"},
        {"\0"s, toBytes("salt"), 4, "6051be18c2f4f82cbf0efee5471b4bb9"},
        {"password\0"s, toBytes("salt\0"s), 4,
         "7410e44cf4fa07bfaac8a928b1727fac001375e7bf7384370f48efd121743050"},
        {"pass\0wor"s, toBytes("sa\0l"s), 4, "c2bffd9db38f6569efef4372f4de83c0"},
        {"pass\0word"s, toBytes("sa\0lt"s), 4, "4ba4ac3925c0e8d7f0cdb6bb1684a56f"},
        {"password", toBytes("salt"), 8,
         "e1367ec5151a33faac4cc1c144cd23fa15d5548493ecc99b9b5d9c0d3b27bec76227ea66088b849b20ab7aa478010246e74"
         "bba"
         "51723fefa9f9474d6508845e8d"},
        {"password", toBytes("salt"), 42, "83b115e55c3b400895828ae572cc603e"},
        {lorem, toBytes("salis\0"s), 8, "10978b07253df57f71a162eb0e8ad30a"},
    };
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.out);
        // The expected text also sets the length to derive: 64 hex digits ask for 32 bytes, 32
        // digits for 16. The output depends on that length, so a longer result cut down would not
        // always match.
        Bytes expected = hex(v.out);
        EXPECT_EQ(
            test::toHex(derive(v.password, v.salt, v.rounds, static_cast<std::int64_t>(expected.size()))),
            v.out);
    }
}

// Each block yields 32 bytes, so the stride is the length divided by 32, rounded up: 32 gives 1,
// 44, 48 and 64 give 2, and 65 gives 3. Byte i of the first block lands at position i * stride.
// Keys written by other tools open only if this layout is kept.
TEST(SSHBcryptPBKDF, SpreadsEachBlockOverTheKeyAtIntervalsOfTheStride)
{
    Bytes salt = toBytes("stride salt");
    Bytes one = derive("pw", salt, 2, 32);  // stride 1: block 1 alone
    Bytes four = derive("pw", salt, 2, 64); // stride 2: block 1 at even, block 2 at odd positions
    for (std::size_t i = 0; i < 32; ++i) {
        EXPECT_EQ(four[2 * i], one[i]) << i;
    }
    // 48 = key 32 + IV 16 and 44 = key 32 + nonce 12 also use stride 2, with 24 and 22 bytes per block:
    // the same blocks at the same places, so they are prefixes of the 64-byte result.
    EXPECT_EQ(derive("pw", salt, 2, 48), Bytes(four.begin(), four.begin() + 48));
    EXPECT_EQ(derive("pw", salt, 2, 44), Bytes(four.begin(), four.begin() + 44));
    // Stride 3 for 65 bytes: three blocks of 22 (the last one cut to 21).
    Bytes odd = derive("pw", salt, 2, 65);
    // Only the first block is checked here, at positions 0, 3, 6 up to 63. Its bytes do not depend
    // on the length asked for, so the 32-byte result serves as the reference.
    for (std::size_t i = 0; i < 22; ++i) {
        EXPECT_EQ(odd[3 * i], one[i]) << i;
    }
}

TEST(SSHBcryptPBKDF, RefusesParametersOutsideItsLimitsBeforeAnyWork)
{
    const auto invalid = SSHError::unsupportedKeyFormat("invalid bcrypt_pbkdf parameters");
    Bytes salt = toBytes("salt");
    // The largest accepted length and salt come first, so that a limit set one too low fails as
    // well as one set too high.
    EXPECT_EQ(derive("pw", salt, 1, 1024).size(), 1024u);
    EXPECT_EQ(derive("pw", Bytes(BcryptPBKDF::maximumSaltLength, 7), 1, 16).size(), 16u);
    struct Case {
        std::string password;
        Bytes salt;
        std::int64_t rounds;
        std::int64_t length;
    };
    // Each row breaks a single limit and keeps the other values valid, so a missing check can't
    // hide behind another one. Lengths and rounds are signed, which lets the negative rows arrive
    // as negative numbers instead of huge positive ones.
    const Case refused[] = {
        {"pw", salt, 1, 1025}, {"pw", salt, 1, 0},
        {"pw", salt, 1, -1},   {"pw", Bytes(BcryptPBKDF::maximumSaltLength + 1, 7), 1, 16},
        {"pw", {}, 1, 16},     {"", salt, 1, 16},
        {"pw", salt, 0, 16},   {"pw", salt, -5, 16},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(::testing::Message()
                     << c.password.size() << " " << c.salt.size() << " " << c.rounds << " " << c.length);
        EXPECT_EQ(thrownSSHError([&] { derive(c.password, c.salt, c.rounds, c.length); }), invalid);
    }
}

TEST(SSHBcryptPBKDF, ACancelledDerivationStopsBetweenRounds)
{
    // Four billion rounds would take weeks: the task ends only because cancellation is checked.
    auto task = spawn([] { return derive("pw", toBytes("salt"), 4'000'000'000LL, 48); });
    // Gives the task time to get into the rounds, so that the cancellation meets a derivation
    // already under way.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    task.cancel();
    EXPECT_THROW(task.get(), CancellationError);

    // A cancelled task does no work at all.
    auto early = spawn([] {
        // If the cancellation were not noticed, get() below would wait out the hour and then
        // return an empty result instead of throwing.
        sleepFor(std::chrono::hours(1));
        return Bytes{};
    });
    early.cancel();
    EXPECT_THROW(early.get(), CancellationError);
}

// OpenSSL's encryption of `plain` with the cipher, the tag appended for GCM.
std::pair<Bytes, Bytes> opensslEncrypt(const EVP_CIPHER* cipher, ByteView key, ByteView iv, ByteView plain)
{
    detail::CipherCtx ctx(EVP_CIPHER_CTX_new());
    // The cipher is chosen first, without key or IV, because the GCM IV length can only be set on
    // a context that has its cipher and must be set before the IV is handed over.
    EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, nullptr, nullptr);
    if (EVP_CIPHER_get_mode(cipher) == EVP_CIPH_GCM_MODE) {
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()), nullptr);
    }
    EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), iv.data());
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    Bytes out(plain.size() + 16);
    int n = 0;
    int last = 0;
    EVP_EncryptUpdate(ctx.get(), out.data(), &n, plain.data(), static_cast<int>(plain.size()));
    // Final writes behind what Update produced, and the buffer is then cut to the sum of both
    // counts. For GCM this step also computes the tag, so the tag can be fetched only afterwards.
    EVP_EncryptFinal_ex(ctx.get(), out.data() + n, &last);
    out.resize(static_cast<std::size_t>(n + last));
    Bytes tag;
    if (EVP_CIPHER_get_mode(cipher) == EVP_CIPH_GCM_MODE) {
        tag.resize(16);
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, tag.data());
    }
    return {out, tag};
}

TEST(SSHKeyCipher, TheTableHoldsExactlyTheSevenCiphers)
{
    using Mode = KeyCipher::Mode;
    // The first number is the key length in bytes and follows from the name: 256 / 8 = 32, 192 / 8
    // = 24, 128 / 8 = 16. The second is the IV length, 16 bytes except for GCM with 12.
    const std::pair<const char*, KeyCipher> rows[] = {
        {"aes256-ctr", {32, 16, 16, 0, Mode::ctr}},
        {"aes192-ctr", {24, 16, 16, 0, Mode::ctr}},
        {"aes128-ctr", {16, 16, 16, 0, Mode::ctr}},
        {"aes256-cbc", {32, 16, 16, 0, Mode::cbc}},
        {"aes128-cbc", {16, 16, 16, 0, Mode::cbc}},
        {"aes256-gcm@openssh.com", {32, 12, 16, 16, Mode::gcm}},
        {"aes128-gcm@openssh.com", {16, 12, 16, 16, Mode::gcm}},
    };
    for (const auto& [name, cipher] : rows) {
        EXPECT_EQ(KeyCipher::named(name), cipher) << name;
    }
    // Names must match exactly: upper case or a trailing space is enough to miss. "aes192-cbc" and
    // the 192-bit GCM name look plausible beside the listed ones but are not in the table.
    for (const char* other : {"AES256-CTR", "aes192-cbc", "aes192-gcm@openssh.com", "none", "",
                              "chacha20-poly1305@openssh.com", "aes256-ctr "}) {
        EXPECT_EQ(KeyCipher::named(other), std::nullopt) << other;
    }
}

TEST(SSHKeyCipher, DecryptsWhatOpenSSLEncryptedAndReportsAFailedTagAsAWrongPassphrase)
{
    const std::pair<const char*, const EVP_CIPHER*> ciphers[] = {
        {"aes256-ctr", EVP_aes_256_ctr()},
        {"aes192-ctr", EVP_aes_192_ctr()},
        {"aes128-ctr", EVP_aes_128_ctr()},
        {"aes256-cbc", EVP_aes_256_cbc()},
        {"aes128-cbc", EVP_aes_128_cbc()},
        {"aes256-gcm@openssh.com", EVP_aes_256_gcm()},
        {"aes128-gcm@openssh.com", EVP_aes_128_gcm()},
    };
    Bytes plain;
    // 80 bytes are five whole AES blocks, as the unpadded CBC encryption requires. The cast wraps
    // at 256, and since 7 is odd no value repeats within the 80, so misplaced bytes would show.
    for (int i = 0; i < 80; ++i) {
        plain.push_back(static_cast<std::uint8_t>(i * 7 + 3));
    }
    for (const auto& [name, evp] : ciphers) {
        SCOPED_TRACE(name);
        KeyCipher cipher = *KeyCipher::named(name);
        Bytes key(cipher.keyLength, 0x42);
        Bytes iv(cipher.ivLength, 0x17);
        // Plain names rather than a structured binding: the lambdas below capture them.
        const auto sealed = opensslEncrypt(evp, key, iv, plain);
        const Bytes& encrypted = sealed.first;
        const Bytes& tag = sealed.second;
        // The encrypted bytes and the tag go in separately. For CTR and CBC the tag is empty.
        EXPECT_EQ(cipher.decrypt(encrypted, tag, key, iv), plain);

        Bytes wrongKey(cipher.keyLength, 0x43);
        // GCM authenticates key, text and tag together, so a wrong key, one flipped bit in the
        // text, one flipped bit in the tag and a tag of only 8 bytes must all end in the same
        // error.
        if (cipher.mode == KeyCipher::Mode::gcm) {
            EXPECT_EQ(thrownSSHError([&] { cipher.decrypt(encrypted, tag, wrongKey, iv); }),
                      SSHError::wrongPassphrase());
            Bytes flippedText = encrypted;
            flippedText[5] ^= 0x01;
            EXPECT_EQ(thrownSSHError([&] { cipher.decrypt(flippedText, tag, key, iv); }),
                      SSHError::wrongPassphrase());
            Bytes flippedTag = tag;
            flippedTag[15] ^= 0x80;
            EXPECT_EQ(thrownSSHError([&] { cipher.decrypt(encrypted, flippedTag, key, iv); }),
                      SSHError::wrongPassphrase());
            EXPECT_EQ(thrownSSHError([&] { cipher.decrypt(encrypted, Bytes(8), key, iv); }),
                      SSHError::wrongPassphrase());
        } else {
            // Noise of the right length, no error: the caller's check values catch it.
            Bytes noise = cipher.decrypt(encrypted, {}, wrongKey, iv);
            EXPECT_EQ(noise.size(), plain.size());
            EXPECT_NE(noise, plain);
        }
    }
}

// Key and IV are zero-filled and the input is no real ciphertext, since only lengths and errors
// matter here. An empty section is valid for CTR and gives an empty result.
TEST(SSHKeyCipher, EdgeCasesOfTheSectionLength)
{
    KeyCipher ctr = *KeyCipher::named("aes256-ctr");
    EXPECT_TRUE(ctr.decrypt({}, {}, Bytes(32), Bytes(16)).empty());
    KeyCipher cbc = *KeyCipher::named("aes128-cbc");
    // Whole blocks come back whole, fill bytes included; a partial block is refused.
    EXPECT_EQ(cbc.decrypt(Bytes(48, 9), {}, Bytes(16), Bytes(16)).size(), 48u);
    // 20 bytes are one block and 4 bytes over, which CBC can't decrypt.
    EXPECT_EQ(thrownSSHError([&] { cbc.decrypt(Bytes(20, 9), {}, Bytes(16), Bytes(16)); }),
              SSHError::wrongPassphrase());
    // The data is a whole block this time; what is wrong is the key, 24 bytes where aes128-cbc
    // takes 16.
    EXPECT_EQ(thrownSSHError([&] { cbc.decrypt(Bytes(16, 9), {}, Bytes(24), Bytes(16)); }),
              SSHError::wrongPassphrase());
    // A CTR key of a size AES lacks keeps the counter mode's own setup error.
    EXPECT_EQ(thrownSSHError([&] { ctr.decrypt(Bytes(16), {}, Bytes(20), Bytes(16)); }),
              SSHError::protocolError("AES-CTR setup failed (-4310)"));
}

} // namespace
} // namespace sorvel::ssh
