// The cipher and MAC tables, AES-CTR against NIST SP 800-38A, the packet MAC against
// RFC 4231, the constant-time comparison, and OpenSSL kept whole until the process is gone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "SSHTestSupport.h"
#include "SorvelSSH/Crypto/AESCTR.h"
#include "SorvelSSH/Crypto/CipherAlgorithm.h"
#include "SorvelSSH/Crypto/PacketMAC.h"
#include "SorvelSSH/Transport/BackgroundTask.h"

using namespace sorvel::ssh;
using sorvel::ssh::test::hex;
using sorvel::ssh::test::toHex;

// Pins the names as they go over the wire, their order and the sizes that belong to them.
TEST(CipherAlgorithm, Table)
{
    ASSERT_EQ(allCipherAlgorithms().size(), 5U);
    std::vector<std::string> names;
    for (auto c : allCipherAlgorithms()) {
        names.emplace_back(rawValue(c));
        // Each name must lead back to the algorithm it came from, so no two can share one.
        EXPECT_EQ(cipherAlgorithmFromRaw(rawValue(c)), c);
    }
    // A vector is compared, not a set, so a change of order fails as well.
    EXPECT_EQ(names, (std::vector<std::string>{"aes256-gcm@openssh.com", "aes128-gcm@openssh.com",
                                               "aes256-ctr", "aes192-ctr", "aes128-ctr"}));
    EXPECT_EQ(keyLength(CipherAlgorithm::aes256gcm), 32U);
    EXPECT_EQ(keyLength(CipherAlgorithm::aes128gcm), 16U);
    EXPECT_EQ(keyLength(CipherAlgorithm::aes256ctr), 32U);
    EXPECT_EQ(keyLength(CipherAlgorithm::aes192ctr), 24U);
    EXPECT_EQ(keyLength(CipherAlgorithm::aes128ctr), 16U);
    // GCM takes a 12-byte nonce, while for CTR the IV is the whole 16-byte counter block.
    EXPECT_EQ(ivLength(CipherAlgorithm::aes256gcm), 12U);
    EXPECT_EQ(ivLength(CipherAlgorithm::aes128ctr), 16U);
    EXPECT_EQ(tagLength(CipherAlgorithm::aes128gcm), std::optional<std::size_t>(16));
    // CTR makes no tag of its own, which the empty optional expresses; such a cipher needs a
    // separate MAC.
    EXPECT_FALSE(tagLength(CipherAlgorithm::aes192ctr).has_value());
    EXPECT_TRUE(isAEAD(CipherAlgorithm::aes256gcm));
    EXPECT_FALSE(isAEAD(CipherAlgorithm::aes256ctr));
    EXPECT_EQ(cipherAlgorithmFromRaw("aes256-ctr"), CipherAlgorithm::aes256ctr);
    // Names are matched exactly, including case, and an unknown one gives an empty optional
    // instead of an error.
    EXPECT_FALSE(cipherAlgorithmFromRaw("AES256-CTR").has_value());
    EXPECT_FALSE(cipherAlgorithmFromRaw("chacha20-poly1305@openssh.com").has_value());
    EXPECT_FALSE(cipherAlgorithmFromRaw("").has_value());
}

TEST(MACAlgorithm, Table)
{
    std::vector<std::string> names;
    for (auto m : allMACAlgorithms()) {
        names.emplace_back(rawValue(m));
        EXPECT_EQ(macAlgorithmFromRaw(rawValue(m)), m);
        // The key is as long as the digest: 32 bytes for SHA-256 and 64 for SHA-512. `keyLength`
        // is overloaded for ciphers and MACs.
        EXPECT_EQ(keyLength(m), macLength(m));
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"hmac-sha2-256-etm@openssh.com", "hmac-sha2-512-etm@openssh.com",
                                        "hmac-sha2-256", "hmac-sha2-512"}));
    EXPECT_EQ(keyLength(MACAlgorithm::hmacSHA512), 64U);
    EXPECT_EQ(macLength(MACAlgorithm::hmacSHA512), 64U);
    EXPECT_FALSE(isETM(MACAlgorithm::hmacSHA512));
    EXPECT_TRUE(isSHA512(MACAlgorithm::hmacSHA512));
    EXPECT_TRUE(isSHA512(MACAlgorithm::hmacSHA512ETM));
    EXPECT_TRUE(isETM(MACAlgorithm::hmacSHA256ETM));
    EXPECT_FALSE(isSHA512(MACAlgorithm::hmacSHA256ETM));
    EXPECT_EQ(macLength(MACAlgorithm::hmacSHA256), 32U);
    EXPECT_FALSE(macAlgorithmFromRaw("hmac-sha1").has_value());
    EXPECT_FALSE(macAlgorithmFromRaw("HMAC-SHA2-256").has_value());
}

namespace {

// Four blocks of 16 bytes, used for all three key sizes. The blanks between blocks are for
// reading; `hex` accepts them.
const char* const sp800PlainText = "6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51"
                                   "30c81c46a35ce411e5fbc1191a0a52ef f69f2445df4f9b17ad2b417be66c3710";
// The last byte is already `ff`, so the second block's counter ends in `ff00` and the vectors
// exercise a carry as well.
const char* const sp800Counter = "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff";

struct CTRVector {
    const char* name;
    const char* key;
    const char* cipherText;
};

// NIST SP 800-38A, F.5.1, F.5.3 and F.5.5.
const CTRVector sp800Vectors[] = {
    {"CTR-AES128", "2b7e151628aed2a6abf7158809cf4f3c",
     "874d6191b620e3261bef6864990db6ce 9806f66b7970fdff8617187bb9fffdff"
     "5ae4df3edbd5d35e5b4f09020db03eab 1e031dda2fbe03d1792170a0f3009cee"},
    {"CTR-AES192", "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
     "1abc932417521ca24f2b0459fe7e6e0b 090339ec0aa6faefd5ccc2c6f4ce8e94"
     "1e36b26bd1ebc670d1bd1d665620abf7 4f78a7f6d29809585a97daec58c6b050"},
    {"CTR-AES256", "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     "601ec313775789a5b7a7f504bbf3d228 f443e3ca4d62b59aca84e990cacaf5c5"
     "2b0930daa23de94ce87017ba2d84988d dfc9c58db67aada613c2dd08457941a6"},
};

// Gives the tests a value for a single counter block that does not depend on counting: with 16
// bytes of data, no second counter is used. `block` must be 16 bytes long, as it serves as the IV.
Bytes aesECB(const Bytes& key, const Bytes& block)
{
    // One block of AES: CTR over a zero block with the block as counter.
    AESCTR ctr(key, block);
    // The cipher XORs its keystream into the buffer, so zeros leave the bare keystream.
    Bytes out(16, 0);
    ctr.process(out);
    return out;
}

} // namespace

TEST(AESCTR, NISTSP80038AVectors)
{
    for (const auto& v : sp800Vectors) {
        SCOPED_TRACE(v.name);
        Bytes data = hex(sp800PlainText);
        AESCTR encrypt(hex(v.key), hex(sp800Counter));
        encrypt.process(data);
        // The expected text goes through `hex` and back to lose its blanks; comparing text makes a
        // difference readable in the failure message.
        EXPECT_EQ(toHex(data), toHex(hex(v.cipherText)));
        // Counter mode is its own inverse.
        AESCTR decrypt(hex(v.key), hex(sp800Counter));
        // Decryption needs an object of its own, because the counter of `encrypt` has moved on by
        // four blocks.
        decrypt.process(data);
        EXPECT_EQ(data, hex(sp800PlainText));
    }
}

// A packet may be processed in pieces, so a second call has to go on where the first one ended and
// not start again at the IV.
TEST(AESCTR, KeystreamRunsAcrossCalls)
{
    Bytes key = hex(sp800Vectors[0].key);
    // Seven blocks and 4 bytes, so the data ends inside a block. The split below makes 16 and 100
    // bytes of it.
    Bytes whole(116);
    for (std::size_t i = 0; i < whole.size(); ++i) {
        whole[i] = static_cast<std::uint8_t>(i * 7);
    }
    Bytes split = whole;
    AESCTR one(key, hex(sp800Counter));
    one.process(whole);
    AESCTR two(key, hex(sp800Counter));
    two.process(MutableByteView(split).first(16));
    two.process(MutableByteView(split).subspan(16));
    EXPECT_EQ(whole, split);
    Bytes empty;
    // An empty piece must be accepted.
    two.process(empty);
    EXPECT_TRUE(empty.empty());
}

TEST(AESCTR, WholeBlockCountsBigEndianWithCarryAndWrap)
{
    Bytes key = hex(sp800Vectors[0].key);
    // Two blocks of keystream: the first belongs to `iv` itself, the second to the counter after
    // it. The checks below look at the second block to see how the counter was raised.
    auto blocksFrom = [&](const Bytes& iv) {
        AESCTR ctr(key, iv);
        Bytes out(32, 0);
        ctr.process(out);
        return out;
    };
    Bytes zero(16, 0);
    Bytes one = zero;
    one[15] = 1;
    auto fromZero = blocksFrom(zero);
    EXPECT_EQ(Bytes(fromZero.begin(), fromZero.begin() + 16), aesECB(key, zero));
    EXPECT_EQ(Bytes(fromZero.begin() + 16, fromZero.end()), aesECB(key, one));

    // ...00 ff ff carries into the byte before it.
    Bytes carry = hex("000102030405060708090a0b0c0dffff");
    auto fromCarry = blocksFrom(carry);
    EXPECT_EQ(Bytes(fromCarry.begin() + 16, fromCarry.end()),
              aesECB(key, hex("000102030405060708090a0b0c0e0000")));
    // Carries past the low 64 bits too: the whole 16-byte block is the counter.
    Bytes low64 = hex("0001020304050607ffffffffffffffff");
    auto fromLow64 = blocksFrom(low64);
    EXPECT_EQ(Bytes(fromLow64.begin() + 16, fromLow64.end()),
              aesECB(key, hex("00010203040506080000000000000000")));
    // Sixteen ff bytes wrap to all zero.
    auto fromMax = blocksFrom(Bytes(16, 0xff));
    EXPECT_EQ(Bytes(fromMax.begin() + 16, fromMax.end()), aesECB(key, zero));
}

// Key lengths of 15 and 33 bytes are refused, as is an IV that is not 16 bytes long. The number in
// the message differs between key and IV, so the last case uses a valid key to reach the IV check.
TEST(AESCTR, SetupFailures)
{
    EXPECT_PROTOCOL_ERROR(AESCTR(Bytes(15, 1), Bytes(16, 0)), "AES-CTR setup failed (-4310)");
    EXPECT_PROTOCOL_ERROR(AESCTR(Bytes(33, 1), Bytes(16, 0)), "AES-CTR setup failed (-4310)");
    EXPECT_PROTOCOL_ERROR(AESCTR(Bytes(16, 1), Bytes(12, 0)), "AES-CTR setup failed (-4300)");
}

namespace {

// Keys and data are bytes because several are not text. The digests are compared as strings, so
// they must be lower-case hex without blanks.
struct HMACVector {
    const char* name;
    Bytes key;
    Bytes data;
    const char* sha256;
    const char* sha512;
};

// RFC 4231 test cases 1, 2, 3, 4, 6 and 7 (5 is truncated output, which the packet MAC never makes).
std::vector<HMACVector> rfc4231Vectors()
{
    auto text = [](const char* s) { return toBytes(s); };
    Bytes key4 = hex("0102030405060708090a0b0c0d0e0f10111213141516171819");
    // The 131-byte keys of cases 6 and 7 exceed the block size of both hashes, 64 bytes for
    // SHA-256 and 128 for SHA-512, so HMAC has to hash the key first.
    return {
        {"1", Bytes(20, 0x0b), text("Hi There"),
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7",
         "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cde"
         "daa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854"},
        {"2", text("Jefe"), text("what do ya want for nothing?"),
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843",
         "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea250554"
         "9758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737"},
        {"3", Bytes(20, 0xaa), Bytes(50, 0xdd),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe",
         "fa73b0089d56a284efb0f0756c890be9b1b5dbdd8ee81a3655f83e33b2279d39"
         "bf3e848279a722c806b485a47e67c807b946a337bee8942674278859e13292fb"},
        {"4", key4, Bytes(50, 0xcd), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b",
         "b0ba465637458c6990e5a8c5f61d4af7e576d97ff94b872de76f8050361ee3db"
         "a91ca5c11aa25eb4d679275cc5788063a5f19741120c4f2de2adebeb10a298dd"},
        {"6", Bytes(131, 0xaa), text("Test Using Larger Than Block-Size Key - Hash Key First"),
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54",
         "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f352"
         "6b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec8b915a985d786598"},
        {"7", Bytes(131, 0xaa),
         text("This is a test using a larger than block-size key and a larger than block-size data. The key "
              "needs to be hashed before being used by the HMAC algorithm."),
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2",
         "e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944"
         "b6022cac3c4982b10d5eeb55c3e4de15134676fb6de0446065c97440fa8c6a58"},
    };
}

} // namespace

TEST(PacketMAC, RFC4231VectorsThroughTheSequenceNumberPrefix)
{
    // The packet MAC hashes the sequence number first, so each vector's first four data bytes are its
    // sequence number and the rest is split into two spans.
    for (const auto& v : rfc4231Vectors()) {
        SCOPED_TRACE(v.name);
        // Big-endian, as the MAC puts the number in front of the data. "Hi There" begins with `48
        // 69 20 54`, so its number is 0x48692054, and "here" remains. The shift needs at least
        // four bytes of data, which each vector has.
        std::uint32_t seq = (std::uint32_t(v.data[0]) << 24) | (std::uint32_t(v.data[1]) << 16) |
                            (std::uint32_t(v.data[2]) << 8) | v.data[3];
        ByteView rest = ByteView(v.data).subspan(4);
        // For "here" the halves are "he" and "re"; where the data is cut must not change the
        // digest.
        ByteView a = rest.first(rest.size() / 2);
        ByteView b = rest.subspan(rest.size() / 2);
        // The encrypt-then-MAC variant differs in which bytes the caller passes in, not in the
        // computation, so both must give the same digest.
        for (auto mac : {MACAlgorithm::hmacSHA256, MACAlgorithm::hmacSHA256ETM}) {
            EXPECT_EQ(toHex(hmac(mac, v.key, seq, {a, b})), v.sha256);
        }
        for (auto mac : {MACAlgorithm::hmacSHA512, MACAlgorithm::hmacSHA512ETM}) {
            EXPECT_EQ(toHex(hmac(mac, v.key, seq, {a, b})), v.sha512);
        }
        // A keyed MAC gives the same digest again and again.
        PacketMAC keyed(MACAlgorithm::hmacSHA512, v.key);
        // The two calls on one object show that nothing of the first message is left in the state
        // when the second begins.
        EXPECT_EQ(toHex(keyed.compute(seq, {rest})), v.sha512);
        EXPECT_EQ(toHex(keyed.compute(seq, {a, b})), v.sha512);
    }
}

TEST(PacketMAC, SequenceNumberThenTheSpansJoined)
{
    Bytes key(32, 0x42);
    Bytes joined = hex("00 00 00 03 01 02 03 04 05");
    auto expected = hmac(MACAlgorithm::hmacSHA256, key, 0x00000003, {ByteView(joined).subspan(4)});
    // The byte buffers are temporaries that the views merely point into. They live until the end
    // of the full expression, which includes the call; views stored in a variable first would
    // dangle.
    auto viaSpans = hmac(MACAlgorithm::hmacSHA256, key, 3, {hex("01 02"), hex("03 04 05")});
    auto viaVector =
        hmac(MACAlgorithm::hmacSHA256, key, 3, std::vector<ByteView>{hex("01"), hex("02 03 04 05")});
    EXPECT_EQ(expected, viaSpans);
    EXPECT_EQ(expected, viaVector);
    EXPECT_EQ(viaSpans.size(), 32U);
    // Without spans the MAC covers just the four bytes of the sequence number.
    EXPECT_EQ(hmac(MACAlgorithm::hmacSHA512, key, 3, {}).size(), 64U);
    // The same data under another number gives another MAC, which ties a packet to its place in
    // the stream.
    EXPECT_NE(hmac(MACAlgorithm::hmacSHA256, key, 4, {hex("01 02 03 04 05")}), expected);
}

TEST(ConstantTimeEqual, LengthsAndContents)
{
    Bytes a(32, 7), b(32, 7), c(31, 7);
    EXPECT_TRUE(constantTimeEqual(a, b));
    EXPECT_FALSE(constantTimeEqual(a, c));
    EXPECT_TRUE(constantTimeEqual(Bytes{}, Bytes{}));
    b[31] = 8;
    EXPECT_FALSE(constantTimeEqual(a, b));
    // Restored so that the first byte is the sole difference in the next check; the one before
    // covered the last byte.
    b[31] = 7;
    b[0] = 0;
    EXPECT_FALSE(constantTimeEqual(a, b));
    std::array<std::uint8_t, 3> array{1, 2, 3};
    EXPECT_TRUE(constantTimeEqual(array, hex("01 02 03")));
}

TEST(SecureRandom, FillsBuffers)
{
    auto a = secureRandomBytes(32);
    auto b = secureRandomBytes(32);
    EXPECT_EQ(a.size(), 32U);
    // Two equal draws of 32 random bytes are too unlikely to occur, so equality would mean the
    // buffers were not filled.
    EXPECT_NE(a, b);
    EXPECT_TRUE(secureRandomBytes(0).empty());
}

namespace {

// Registered before anything else in the process that ends, so it runs after every later exit handler
// (OpenSSL's own clean-up among them, were there one): what a connection thread finishing after main
// has returned finds of OpenSSL.
void useOpenSSLAfterEveryExitHandler()
{
    std::uint8_t bytes[16];
    // Once OpenSSL's clean-up has run, initialization reports failure, which is what this check
    // would notice.
    if (OPENSSL_init_crypto(0, nullptr) != 1 || RAND_bytes(bytes, sizeof bytes) != 1) {
        // `exit` must not be called again from an exit handler, so the process ends at once, with
        // a status that the expected 0 cannot be mistaken for.
        std::_Exit(3);
    }
    // Releases the OpenSSL state of this thread, as happens when a thread that used the library
    // ends.
    OPENSSL_thread_stop();
}

} // namespace

TEST(OpenSSLLifetime, AThreadEndingAfterMainStillFindsOpenSSLSetUp)
{
    // A fresh process, in which nothing but the program's own start-up has touched OpenSSL yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in a child process, and the "threadsafe" style starts the test program
    // anew for it instead of merely forking. The handler is registered before the first use of
    // OpenSSL, because exit handlers run in reverse order of registration. Status 0 is reached
    // just when the handler returns normally.
    EXPECT_EXIT(
        {
            std::atexit(useOpenSSLAfterEveryExitHandler);
            // A background task that uses OpenSSL, as a connection's packet reader does.
            BackgroundTask::start([] { (void)secureRandomBytes(16); });
            while (BackgroundTask::running() > 0) {
                // Waits for the task, so OpenSSL has been used before `exit` starts the handlers.
                std::this_thread::yield();
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
