// Private keys in memory: types and their names, public-key blobs, fingerprints and signatures of
// freshly generated keys, checked with our own verifier and with `ssh-keygen -Y verify`.
#include <gtest/gtest.h>

#include "SorvelSSH/HostKeys/SSHSignatureVerifier.h"
#include "SorvelSSH/Keys/SSHPrivateKey.h"
#include "SorvelSSH/Wire/SSHReader.h"
#include "tests/SorvelSSH/SSHKeyTestSupport.h"
#include "tests/SorvelSSH/SSHTestSupport.h"

namespace sorvel::ssh {
namespace {

using KeyType = SSHPrivateKey::KeyType;
using test::thrownSSHError;

TEST(SSHPrivateKey, KeyTypesAndTheirNames)
{
    // The order counts as well as the pairs: the loop compares entry i with allKeyTypes[i], so a
    // new type goes at the same place in both.
    const std::pair<KeyType, const char*> names[] = {
        {KeyType::ed25519, "ssh-ed25519"},
        {KeyType::ecdsaP256, "ecdsa-sha2-nistp256"},
        {KeyType::ecdsaP384, "ecdsa-sha2-nistp384"},
        {KeyType::ecdsaP521, "ecdsa-sha2-nistp521"},
        {KeyType::rsa, "ssh-rsa"},
    };
    // Fatal on a mismatch, because the loop below indexes allKeyTypes by the size of this table.
    ASSERT_EQ(SSHPrivateKey::allKeyTypes.size(), std::size(names));
    for (std::size_t i = 0; i < std::size(names); ++i) {
        EXPECT_EQ(SSHPrivateKey::allKeyTypes[i], names[i].first);
        EXPECT_EQ(SSHPrivateKey::rawValue(names[i].first), names[i].second);
        EXPECT_EQ(SSHPrivateKey::keyType(names[i].second), names[i].first);
    }
    // The lookup is an exact match: another case, a trailing space, an RSA signature algorithm
    // instead of the key type, and the empty string all give nullopt.
    for (const char* other :
         {"SSH-RSA", "rsa-sha2-256", "ssh-dss", "ecdsa-sha2-nistp224", "", "ssh-ed25519 "}) {
        EXPECT_EQ(SSHPrivateKey::keyType(other), std::nullopt) << other;
    }
}

// Each type with the size of its public-key blob.
struct Generated {
    KeyType type;
    // The fixed sizes add up the blob's fields, each with a 4-byte length in front. Ed25519 is 4 +
    // 11 (name) + 4 + 32 (key) = 51; P-256 is 4 + 19 (name) + 4 + 8 (curve name) + 4 + 65
    // (uncompressed point) = 104. P-384 and P-521 differ only in the point, 97 and 133 bytes.
    std::size_t blobSize; // 0: depends on the modulus
};

std::string generatedName(KeyType type)
{
    // Indexed by the enumerator's numeric value, so these must stay in the order of KeyType's
    // declaration. They become the suffixes of the test names, where gtest allows no hyphen.
    const char* names[] = {"ed25519", "p256", "p384", "p521", "rsa"};
    return names[static_cast<int>(type)];
}

class SSHPrivateKeyGenerated : public ::testing::TestWithParam<Generated> {};

TEST_P(SSHPrivateKeyGenerated, SignsWhatOurVerifierAndSSHKeygenAccept)
{
    const auto& param = GetParam();
    auto key = SSHPrivateKey::generate(param.type, "fresh");
    EXPECT_EQ(key.keyType(), param.type);
    EXPECT_EQ(key.comment(), "fresh");
    EXPECT_EQ(key.algorithm(), SSHPrivateKey::rawValue(param.type));
    if (param.blobSize != 0) {
        EXPECT_EQ(key.publicKeyBlob().size(), param.blobSize);
    }
    EXPECT_EQ(SSHSignatureVerifier::keyType(key.publicKeyBlob()), key.algorithm());
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(key.publicKey(), (SSHHostKey{key.algorithm(), key.publicKeyBlob()}));
    std::string fingerprint = key.fingerprintSHA256();
    // "SHA256:" is 7 characters, and a 32-byte digest takes 43 base64 characters once its single
    // '=' of padding is dropped.
    EXPECT_EQ(fingerprint.size(), 7u + 43u);
    EXPECT_EQ(fingerprint.find('='), std::string::npos);

    // ssh-keygen reads the public line we give it and agrees on the fingerprint.
    test::KeyWorkshop workshop;
    std::string line = key.publicKey().openSSHString();
    std::string pub = workshop.write("fresh.pub", line + " fresh\n");
    EXPECT_EQ(test::KeyWorkshop::fingerprint(pub), fingerprint);

    Bytes data = toBytes("session identifier and request");
    // RSA goes through this loop twice, once for each of its hashes, with the same key and blob.
    for (const auto& algorithm : key.signatureAlgorithms()) {
        SCOPED_TRACE(algorithm);
        Bytes signature = key.sign(data, algorithm);
        SSHReader reader(signature);
        // A signature starts with its algorithm's name, which for RSA differs from the key type's
        // name in the blob.
        EXPECT_EQ(reader.utf8(), algorithm);
        EXPECT_TRUE(SSHSignatureVerifier::verify(signature, data, key.publicKeyBlob(), algorithm));
        EXPECT_FALSE(SSHSignatureVerifier::verify(signature, toBytes("other data"), key.publicKeyBlob()));
        EXPECT_TRUE(workshop.verifiesWithSSHKeygen(key, algorithm, line));
    }
    // Copies share the key and sign alike.
    SSHPrivateKey copy = key;
    // Pointer equality: the copy refers to the same box and does not duplicate the key.
    EXPECT_EQ(copy.backing().box, key.backing().box);
    EXPECT_TRUE(SSHSignatureVerifier::verify(copy.sign(data), data, key.publicKeyBlob()));
}

INSTANTIATE_TEST_SUITE_P(Types, SSHPrivateKeyGenerated,
                         ::testing::Values(Generated{KeyType::ed25519, 51},
                                           Generated{KeyType::ecdsaP256, 104},
                                           Generated{KeyType::ecdsaP384, 136},
                                           Generated{KeyType::ecdsaP521, 172}, Generated{KeyType::rsa, 0}),
                         [](const auto& info) { return generatedName(info.param.type); });

TEST(SSHPrivateKey, TheSignatureAlgorithmMattersOnlyForRSA)
{
    auto rsa = SSHPrivateKey::generate(KeyType::rsa, "");
    // The modulus takes 257 bytes, not 256, because its top bit is set and an mpint then needs a
    // zero byte in front.
    EXPECT_EQ(rsa.publicKeyBlob().size(), 4u + 7u + 4u + 3u + 4u + 257u); // e = 65537, a 2,048-bit modulus
    EXPECT_EQ(rsa.signatureAlgorithms(), (std::vector<std::string>{"rsa-sha2-512", "rsa-sha2-256"}));
    Bytes data = toBytes("data");
    Bytes defaultSignature = rsa.sign(data);
    SSHReader defaulted(defaultSignature);
    EXPECT_EQ(defaulted.utf8(), "rsa-sha2-512");
    // The reader has moved past the name, so this is the raw signature, as long as the modulus:
    // 2,048 / 8 = 256 bytes.
    EXPECT_EQ(defaulted.string().size(), 256u);
    // "ssh-rsa" is refused here although it is this key's own type name. The refused name ends the
    // error text, so the empty one leaves a trailing space.
    for (const char* refused : {"ssh-rsa", "rsa-sha2-384", "ssh-ed25519", ""}) {
        EXPECT_EQ(
            thrownSSHError([&] { rsa.sign(data, refused); }),
            SSHError::unsupportedKeyFormat(std::string("unsupported RSA signature algorithm ") + refused));
    }
    // The key still signs after a refusal.
    EXPECT_TRUE(SSHSignatureVerifier::verify(rsa.sign(data, "rsa-sha2-256"), data, rsa.publicKeyBlob(),
                                             "rsa-sha2-256"));

    auto ed = SSHPrivateKey::generate(KeyType::ed25519, "");
    // Other key types ignore the requested algorithm instead of refusing it, and label the
    // signature with their own name.
    Bytes edSignature = ed.sign(data, "rsa-sha2-256");
    SSHReader reader(edSignature);
    EXPECT_EQ(reader.utf8(), "ssh-ed25519");
    EXPECT_EQ(reader.string().size(), 64u);
    auto p384 = SSHPrivateKey::generate(KeyType::ecdsaP384, "");
    EXPECT_EQ(p384.signatureAlgorithms(), std::vector<std::string>{"ecdsa-sha2-nistp384"});
    Bytes ecdsaSignature = p384.sign(data, "ssh-rsa");
    SSHReader ecdsa(ecdsaSignature);
    EXPECT_EQ(ecdsa.utf8(), "ecdsa-sha2-nistp384");
}

TEST(SSHPrivateKey, ECDSASignatureValuesAreMinimalMPInts)
{
    auto key = SSHPrivateKey::generate(KeyType::ecdsaP256, "");
    bool sawSignBit = false;
    bool sawShortR = false;
    // About one signature in two has an r with its top bit set, one in 256 an r below 2^248.
    for (int i = 0; i < 20000 && !(sawSignBit && sawShortR); ++i) {
        // A new message each round gives a new r. The loop stops once both shapes have been seen,
        // typically after a few hundred rounds; the high limit makes a miss practically
        // impossible.
        Bytes data = toBytes("message " + std::to_string(i));
        Bytes signature = key.sign(data);
        SSHReader outer(signature);
        // Skips the algorithm name; the next string holds r and s as two mpints, of which only r
        // is examined.
        outer.utf8();
        Bytes inner = outer.string();
        SSHReader values(inner);
        // The length and bytes are read separately so that the encoding is seen as sent, including
        // any zero in front.
        std::uint32_t rLength = values.uint32();
        Bytes r = values.bytes(rLength);
        ASSERT_FALSE(r.empty());
        // A zero byte in front only where the top bit would read as a sign, nothing else in front.
        ASSERT_LE(rLength, 33u);
        if (r[0] == 0x00) {
            ASSERT_GE(r.size(), 2u);
            EXPECT_GE(r[1], 0x80);
        } else {
            EXPECT_LT(r[0], 0x80);
        }
        // Length of r without the sign byte: 33 bytes starting with 00 count as 32, while 31 or
        // fewer mean that r is below 2^248.
        std::size_t magnitude = r[0] == 0x00 ? r.size() - 1 : r.size();
        sawSignBit = sawSignBit || r[0] == 0x00;
        sawShortR = sawShortR || magnitude < 32;
        EXPECT_TRUE(SSHSignatureVerifier::verify(signature, data, key.publicKeyBlob()));
    }
    EXPECT_TRUE(sawSignBit);
    EXPECT_TRUE(sawShortR);
}

TEST(SSHPrivateKey, ABackingMustHoldAKeyOfItsKind)
{
    using Kind = SSHPrivateKey::Backing::Kind;
    const auto mismatch = SSHError::unsupportedKeyFormat("key does not match its type");
    auto p384 = SSHPrivateKey::generate(KeyType::ecdsaP384, "");
    auto ed = SSHPrivateKey::generate(KeyType::ed25519, "");
    // The extra reference is for the returned PKey to own, so that it and the source key can each
    // release theirs.
    auto copyOf = [](const SSHPrivateKey& key) {
        EVP_PKEY_up_ref(key.backing().box->key());
        return detail::PKey(key.backing().box->key());
    };
    // Both are EC keys, so this one is caught only by comparing the curve, not just the general
    // key type.
    EXPECT_EQ(thrownSSHError([&] { SSHPrivateKey::Backing::make(Kind::p256, copyOf(p384)); }), mismatch);
    EXPECT_EQ(thrownSSHError([&] { SSHPrivateKey::Backing::make(Kind::rsa, copyOf(ed)); }), mismatch);
    EXPECT_EQ(thrownSSHError([&] { SSHPrivateKey::Backing::make(Kind::ed25519, copyOf(p384)); }), mismatch);
    // A null key is reported with the same error as a wrong one.
    EXPECT_EQ(thrownSSHError([&] { SSHPrivateKey::Backing::make(Kind::ed25519, nullptr); }), mismatch);
    // The matching kind is accepted, and the public blob derived from the bare key equals the
    // original's.
    SSHPrivateKey rebuilt(SSHPrivateKey::Backing::make(Kind::p384, copyOf(p384)), "again");
    EXPECT_EQ(rebuilt.publicKeyBlob(), p384.publicKeyBlob());
}

} // namespace
} // namespace sorvel::ssh
