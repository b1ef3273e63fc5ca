// DER reading and writing and the big unsigned integer, checked against hand-worked encodings and
// against OpenSSL's own DER and big-number code.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include <openssl/bn.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "SorvelSSH/Keys/BigUInt.h"
#include "SorvelSSH/Keys/DER.h"
#include "tests/SorvelSSH/SSHTestSupport.h"

namespace sorvel::ssh {
namespace {

using test::hex;
using test::toHex;

// One input for DER::parseAll with its expected outcome. When error is set, nodes stays empty and
// isn't compared.
struct ParseCase {
    const char* input;
    // "tag:content" per node, or the error text.
    std::vector<std::string> nodes;
    // Null means the parse must succeed; otherwise this is the exact text carried by the
    // unsupportedKeyFormat error.
    const char* error;
};

TEST(SSHDER, ParseAllReadsElementsOrFailsWithTheExactText)
{
    const ParseCase cases[] = {
        {"", {}, nullptr},
        {"30 03 02 01 05", {"30:020105"}, nullptr},
        {"02 01 05", {"02:05"}, nullptr},
        {"02 01 05 04 00 a0 02 01 07", {"02:05", "04:", "a0:0107"}, nullptr},
        // The long form is accepted where the short form would do; four length bytes are the most.
        {"30 81 03 02 01 07", {"30:020107"}, nullptr},
        {"04 84 00 00 00 01 ff", {"04:ff"}, nullptr},
        {"30", {}, "truncated DER"},
        {"30 80", {}, "bad DER length"},
        {"30 85 01 02 03 04 05", {}, "bad DER length"},
        {"02 05 01", {}, "truncated DER"},
        {"30 81", {}, "bad DER length"},
        {"30 82 01", {}, "bad DER length"},
        {"04 84 ff ff ff ff 00", {}, "truncated DER"},
        // A good element followed by a broken one gives no list at all.
        {"02 01 05 02", {}, "truncated DER"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        // An empty string gives no bytes, and parseAll answers that with an empty list rather than
        // an error.
        Bytes input = hex(c.input);
        if (c.error != nullptr) {
            EXPECT_EQ(test::thrownSSHError([&] { DER::parseAll(input); }), SSHError::unsupportedKeyFormat(c.error));
            continue;
        }
        std::vector<std::string> got;
        // parseAll doesn't descend into constructed elements: 30 03 02 01 05 comes back as one
        // node whose content is still the encoded integer 02 01 05.
        for (const auto& node : DER::parseAll(input)) {
            got.push_back(toHex(Bytes{node.tag}) + ":" + toHex(node.content));
        }
        EXPECT_EQ(got, c.nodes);
    }
}

TEST(SSHDER, ReaderWalksNestedStructuresAndNodesOutliveTheirInput)
{
    // Declared outside the block so that the node is still there once the input buffer is gone.
    std::optional<DER::Node> inner;
    {
        // A sequence of two header and six content bytes, then a NULL of two bytes, so the
        // position after the first element is 8.
        Bytes input = hex("30 06 02 01 05 02 01 07 05 00");
        DER::Reader reader(input);
        auto outer = reader.next();
        EXPECT_EQ(outer.tag, 0x30);
        EXPECT_EQ(reader.position(), 8u);
        EXPECT_FALSE(reader.atEnd());
        EXPECT_EQ(reader.next(), (DER::Node{0x05, {}}));
        EXPECT_TRUE(reader.atEnd());
        auto parts = DER::parseAll(outer.content);
        ASSERT_EQ(parts.size(), 2u);
        inner = parts[1];
        // Overwrites the buffer before it is destroyed. A node that only pointed into the input
        // would now show ee bytes instead of 07.
        input.assign(input.size(), 0xEE);
    }
    EXPECT_EQ(inner->content, hex("07"));
}

TEST(SSHDER, WritesLengthsIntegersAndSequences)
{
    // Up to 127 the length is a single byte. From 128 on, the first byte is 0x80 plus the number
    // of length bytes that follow, so 128 becomes 81 80 and 256 becomes 82 01 00, with no leading
    // zero bytes.
    EXPECT_EQ(toHex(DER::length(0)), "00");
    EXPECT_EQ(toHex(DER::length(127)), "7f");
    EXPECT_EQ(toHex(DER::length(128)), "8180");
    EXPECT_EQ(toHex(DER::length(255)), "81ff");
    EXPECT_EQ(toHex(DER::length(256)), "820100");
    EXPECT_EQ(toHex(DER::length(0x01000000)), "8401000000");

    // The encoder takes an unsigned magnitude. It drops leading zeros, then puts one 00 in front
    // if the top bit is set, since DER would otherwise read the number as negative: 00 80 00
    // becomes 80 00 and is written as 00 80 00. Zero, even as an empty magnitude, keeps one
    // content byte.
    const std::pair<const char*, const char*> integers[] = {
        {"", "020100"},         {"00", "020100"},   {"00 00 00", "020100"}, {"00 00 7f", "02017f"},
        {"ff", "020200ff"},     {"80", "02020080"}, {"01 00", "02020100"},  {"00 80 00", "0203008000"},
    };
    for (const auto& [magnitude, encoded] : integers) {
        EXPECT_EQ(toHex(DER::integer(hex(magnitude))), encoded) << magnitude;
    }
    EXPECT_EQ(toHex(DER::sequence({})), "3000");
    // The integers take 3 and 4 bytes (02 01 05 and 02 02 00 ff), which gives the sequence length
    // 07.
    EXPECT_EQ(toHex(DER::sequence({DER::integer(hex("05")), DER::integer(hex("ff"))})), "3007020105020200ff");
    // 300 is 0x012c, too large for one length byte, so the header is 04 82 01 2c.
    Bytes big(300, 0x11);
    auto wrapped = DER::tlv(0x04, big);
    EXPECT_EQ(toHex(ByteView(wrapped).first(4)), "0482012c");
    EXPECT_EQ(DER::parseAll(wrapped), (std::vector<DER::Node>{{0x04, big}}));
}

TEST(SSHDER, UnsignedIntegerDropsOnlyLeadingZeros)
{
    // The 00 before 80 is just the sign byte and goes away; the zero at the end of 01 00 is part
    // of the value and stays. Zero itself becomes an empty magnitude, which DER::integer accepts
    // again.
    EXPECT_EQ((DER::Node{0x02, hex("00 80")}).unsignedInteger(), hex("80"));
    EXPECT_EQ((DER::Node{0x02, hex("00")}).unsignedInteger(), Bytes{});
    EXPECT_EQ((DER::Node{0x02, hex("00 00")}).unsignedInteger(), Bytes{});
    EXPECT_EQ((DER::Node{0x02, {}}).unsignedInteger(), Bytes{});
    EXPECT_EQ((DER::Node{0x02, hex("01 00")}).unsignedInteger(), hex("01 00"));
}

TEST(SSHDER, ObjectIdentifiersAreTheEncodingsOpenSSLGives)
{
    // The constants hold just the content bytes of the identifier, without tag 06 and length, and
    // are copied into vectors so they compare directly with a node's content.
    const std::pair<const char*, std::vector<std::uint8_t>> oids[] = {
        {"1.2.840.113549.1.1.1", {DER::oidRSAEncryption.begin(), DER::oidRSAEncryption.end()}},
        {"1.2.840.10045.2.1", {DER::oidECPublicKey.begin(), DER::oidECPublicKey.end()}},
        {"1.3.101.112", {DER::oidEd25519.begin(), DER::oidEd25519.end()}},
        {"1.2.840.10045.3.1.7", {DER::oidP256.begin(), DER::oidP256.end()}},
        {"1.3.132.0.34", {DER::oidP384.begin(), DER::oidP384.end()}},
        {"1.3.132.0.35", {DER::oidP521.begin(), DER::oidP521.end()}},
    };
    for (const auto& [dotted, content] : oids) {
        // The second argument restricts OpenSSL to the dotted form, so names from its own table
        // aren't considered.
        ASN1_OBJECT* object = OBJ_txt2obj(dotted, 1);
        ASSERT_NE(object, nullptr);
        unsigned char* der = nullptr;
        // With a null pointer passed in, OpenSSL allocates the buffer itself, so it has to be
        // released with OPENSSL_free below. The result includes tag and length, which parseAll
        // takes off.
        int length = i2d_ASN1_OBJECT(object, &der);
        ASSERT_GT(length, 2);
        auto nodes = DER::parseAll(ByteView(der, static_cast<std::size_t>(length)));
        ASSERT_EQ(nodes.size(), 1u);
        EXPECT_EQ(nodes[0].tag, 0x06);
        EXPECT_EQ(nodes[0].content, content) << dotted;
        OPENSSL_free(der);
        ASN1_OBJECT_free(object);
    }
    // The comparison covers every byte and the length: a different last byte fails, and so does a
    // mere prefix of the identifier.
    EXPECT_TRUE(DER::contentIs(DER::Node{0x06, hex("2b 65 70")}, DER::oidEd25519));
    EXPECT_FALSE(DER::contentIs(DER::Node{0x06, hex("2b 65 71")}, DER::oidEd25519));
    EXPECT_FALSE(DER::contentIs(DER::Node{0x06, hex("2b 65")}, DER::oidEd25519));
}

// An RSAPublicKey built with our encoder is one OpenSSL reads back with the same numbers.
TEST(SSHDER, RSAPublicKeyStructureReadsBackInOpenSSL)
{
    // c3 has its top bit set, so the encoding needs the 00 in front. OpenSSL reports the number
    // without it, which is why the comparison below starts at the second byte.
    Bytes n = hex("00 c3 5a 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f f1");
    Bytes e = hex("01 00 01");
    Bytes der = DER::sequence({DER::integer(n), DER::integer(e)});
    // d2i_PublicKey moves the pointer it is given past what it read, so it gets a copy and not the
    // vector's own pointer.
    const unsigned char* cursor = der.data();
    EVP_PKEY* key = d2i_PublicKey(EVP_PKEY_RSA, nullptr, &cursor, static_cast<long>(der.size()));
    ASSERT_NE(key, nullptr);
    // Starting from null makes OpenSSL allocate the numbers, which this test then owns and frees.
    BIGNUM* readN = nullptr;
    BIGNUM* readE = nullptr;
    ASSERT_EQ(EVP_PKEY_get_bn_param(key, "n", &readN), 1);
    ASSERT_EQ(EVP_PKEY_get_bn_param(key, "e", &readE), 1);
    Bytes nBytes(static_cast<std::size_t>(BN_num_bytes(readN)));
    BN_bn2bin(readN, nBytes.data());
    EXPECT_EQ(nBytes, Bytes(n.begin() + 1, n.end()));
    EXPECT_EQ(BN_get_word(readE), 65537u);
    BN_free(readN);
    BN_free(readE);
    EVP_PKEY_free(key);
}

TEST(SSHBigUInt, ConvertsComparesAndReadsBits)
{
    // The value is 2^32. Limbs are 32 bits wide with the least significant first, so it is stored
    // as {0, 1}, and the two leading zero bytes add no limb.
    BigUInt value(hex("00 00 01 00 00 00 00"));
    EXPECT_EQ(value.limbs(), (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(value.bigEndianBytes(), hex("01 00 00 00 00"));
    EXPECT_TRUE(value.bit(32));
    EXPECT_FALSE(value.bit(31));
    // A bit beyond the stored limbs reads as 0 and isn't an error.
    EXPECT_FALSE(BigUInt(hex("ff")).bit(40));
    EXPECT_TRUE(BigUInt(Bytes{}).isZero());
    EXPECT_TRUE(BigUInt(hex("00 00")).limbs().empty());
    EXPECT_EQ(BigUInt(hex("00 00")).bigEndianBytes(), Bytes{});

    // 2^32 has two limbs and ffffffff has one, so the larger low limb of the second must not
    // decide. In the third comparison the high limbs are equal and the low ones (4 and 5) settle
    // it.
    EXPECT_EQ(BigUInt::compare(BigUInt(hex("01 00 00 00 00")), BigUInt(hex("ff ff ff ff"))), 1);
    EXPECT_EQ(BigUInt::compare(BigUInt(hex("05")), BigUInt(hex("00 05"))), 0);
    EXPECT_EQ(BigUInt::compare(BigUInt(hex("01 00 00 00 04")), BigUInt(hex("01 00 00 00 05"))), -1);
    EXPECT_EQ(BigUInt::compare(BigUInt(), BigUInt(hex("01"))), -1);
}

TEST(SSHBigUInt, SubtractsAndTakesRemainders)
{
    auto n = [](const char* h) { return BigUInt(hex(h)); };
    EXPECT_TRUE((n("01 00 00 00 00") - n("01 00 00 00 00")).isZero());
    // The low limb is 0, so the subtraction borrows from the high limb, which then becomes zero
    // and must vanish from the bytes.
    EXPECT_EQ((n("01 00 00 00 00") - n("01")).bigEndianBytes(), hex("ff ff ff ff"));
    EXPECT_EQ((n("0a") % n("03")).bigEndianBytes(), hex("01"));
    // A dividend smaller than the divisor is its own remainder.
    EXPECT_EQ((n("03") % n("0a")).bigEndianBytes(), hex("03"));
    // 2^32 is -1 modulo 2^32 + 1, so 2^64 is 1. Both operands span several limbs here.
    EXPECT_EQ((n("01 00 00 00 00 00 00 00 00") % n("01 00 00 00 01")).bigEndianBytes(), hex("01"));
    EXPECT_TRUE((n("0c") % n("04")).isZero());
    // The type has no negative values, so a result below zero throws instead of wrapping around; a
    // zero divisor throws the same type.
    EXPECT_THROW(n("01") - n("02"), std::domain_error);
    EXPECT_THROW(n("01") % BigUInt(), std::domain_error);
}

// Random numbers of key sizes, against OpenSSL's BN: the remainder and difference a key file needs
// (d mod (p - 1)).
TEST(SSHBigUInt, AgreesWithOpenSSLOnRandomKeySizedNumbers)
{
    // The fixed seed gives the same numbers on each run, so a failure can be repeated.
    std::mt19937_64 random(20240229);
    auto randomBytes = [&](std::size_t count) {
        Bytes out(count);
        for (auto& b : out) {
            b = static_cast<std::uint8_t>(random());
        }
        return out;
    };
    // OpenSSL writes no leading zeros and gives zero bytes for the number 0, the same form as
    // bigEndianBytes, so the two compare directly.
    auto bnBytes = [](const BIGNUM* bn) {
        Bytes out(static_cast<std::size_t>(BN_num_bytes(bn)));
        BN_bn2bin(bn, out.data());
        return out;
    };
    BN_CTX* ctx = BN_CTX_new();
    for (int i = 0; i < 200; ++i) {
        // Lengths are 1 to 512 bytes for a and 1 to 256 for b, so a can also be the shorter one
        // and the remainder a itself.
        Bytes a = randomBytes(1 + random() % 512);
        Bytes b = randomBytes(1 + random() % 256);
        // This also keeps b - 1 from going below zero, which would throw.
        b[0] |= 1; // b is never zero
        BIGNUM* bnA = BN_bin2bn(a.data(), static_cast<int>(a.size()), nullptr);
        BIGNUM* bnB = BN_bin2bn(b.data(), static_cast<int>(b.size()), nullptr);
        BIGNUM* rem = BN_new();
        BN_mod(rem, bnA, bnB, ctx);
        EXPECT_EQ((BigUInt(a) % BigUInt(b)).bigEndianBytes(), bnBytes(rem));
        BIGNUM* one = BN_new();
        BN_one(one);
        BIGNUM* bMinusOne = BN_new();
        BN_sub(bMinusOne, bnB, one);
        EXPECT_EQ((BigUInt(b) - BigUInt(hex("01"))).bigEndianBytes(), bnBytes(bMinusOne));
        // Both sides return -1, 0 or 1, so the results can be compared as numbers.
        EXPECT_EQ(BigUInt::compare(BigUInt(a), BigUInt(b)), BN_cmp(bnA, bnB));
        for (BIGNUM* bn : {bnA, bnB, rem, one, bMinusOne}) {
            BN_free(bn);
        }
    }
    BN_CTX_free(ctx);
}

} // namespace
} // namespace sorvel::ssh
