// The verifier: Ed25519 against RFC 8032's vectors, manifests signed by the project's tool, the order
// of the rules, the signed message, and the archive digest against sha256sum.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelSSH/Wire/Base64.h"
#include "SorvelUpdate/Verify/UpdateVerifier.h"
#include "tests/SorvelUpdate/UpdateTestSupport.h"

using namespace sorvel;
using namespace sorvel::update;
using sorvel::testing::ScratchDir;

namespace {

// Takes two digits per byte, so "af82" gives 0xaf and 0x82. Testing `i + 1 < size` keeps the empty
// message of the first vector from wrapping around, as `size() - 1` would; a last odd digit would
// be dropped.
std::vector<std::uint8_t> fromHex(const std::string& hex)
{
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

std::string base64(const std::vector<std::uint8_t>& bytes)
{
    return ssh::Base64::encode(bytes);
}

// The key, archive and manifest are made once for the suite, because making them runs outside
// tools. Tests share them, so each one changes a copy of `signedManifest` and never the object
// itself.
class UpdateVerifierSigned : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The order matters: the key file and the archive go into the scratch folder, and signing
        // needs both of them.
        scratch = new ScratchDir();
        key = new sorvel::testing::UpdateSigningKey(scratch->path());
        archive = *scratch / "Sorvel-2.4.1.zip";
        // The content is no real zip; these tests hash the file but never unpack it.
        sorvel::testing::writeFile(archive, std::string(100000, 'z'));
        // Decoding what the tool printed makes the tests cover the tool and the decoder together.
        // The minimum, 2.36, equals the system version the tests pass in.
        signedManifest = new UpdateManifest(UpdateManifest::decode(
            key->sign(archive, "2.4.1", 120, "https://updates.example/Sorvel-2.4.1.zip", "2.36")));
    }
    static void TearDownTestSuite()
    {
        // Reverse order of creation, so the folder goes last, after the objects whose files lie in
        // it.
        delete signedManifest;
        delete key;
        delete scratch;
    }

    // Passes only when verification throws the expected error. An exception of another type is not
    // caught here and fails the test through the framework. The default system is exactly the
    // signed manifest's minimum, so that rule does not interfere with the others.
    static void expectRejected(const UpdateManifest& manifest, const UpdateVerificationError& expected,
                               const SemanticVersion& system = {2, 36, 0})
    {
        try {
            key->verifier().verifyManifest(manifest, "updates.example", system);
            ADD_FAILURE() << "accepted";
        } catch (const UpdateVerificationError& error) {
            EXPECT_EQ(error, expected);
        }
    }

    // Static because the suite's set-up runs before any fixture object exists, and each test gets
    // a fixture object of its own.
    static inline ScratchDir* scratch = nullptr;
    static inline sorvel::testing::UpdateSigningKey* key = nullptr;
    static inline std::string archive;
    static inline UpdateManifest* signedManifest = nullptr;
};

} // namespace

TEST(UpdateVerifierEd25519, AcceptsTheVectorsOfRFC8032AndNothingChanged)
{
    struct Vector {
        const char* publicKey;
        const char* message;
        const char* signature;
    };
    // The messages are zero, one and two bytes long. Each signature is spread over adjacent
    // literals, which join into one string of 128 digits, or 64 bytes.
    const Vector vectors[] = {
        {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25"
         "bf5f0595bb"
         "e24655141438e7a100b"},
        {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387"
         "b2eaeb430"
         "2aeeb00d291612bb0c00"},
        {"fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
         "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7"
         "c15e9716e"
         "d28dc027beceea1ec40a"},
    };
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.publicKey);
        // The space and line break around the key must be trimmed before it is decoded.
        const auto verifier = UpdateVerifier::fromPublicKeyBase64(" " + base64(fromHex(v.publicKey)) + "\n");
        ASSERT_TRUE(verifier);
        EXPECT_EQ(verifier->publicKeyData(), fromHex(v.publicKey));
        const auto messageBytes = fromHex(v.message);
        // Built from a range, not from a C string, so a zero byte in a message would not cut it
        // short.
        const std::string message(messageBytes.begin(), messageBytes.end());
        auto signature = fromHex(v.signature);
        EXPECT_TRUE(verifier->isValidSignature(signature, message));
        EXPECT_FALSE(verifier->isValidSignature(signature, message + "x"));
        // Flips a single bit and keeps the length, so the refusal comes from the signature check
        // itself. `signature` is made anew for each vector, so the change does not carry over.
        signature[10] ^= 1;
        EXPECT_FALSE(verifier->isValidSignature(signature, message));
    }
}

TEST(UpdateVerifierEd25519, MakesVerifiersOnlyOfStrictBase64ThirtyTwoByteKeys)
{
    const auto good = base64(fromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"));
    // 32 bytes fill ten groups of three and leave two over: eleven groups of four characters, the
    // last one padded.
    ASSERT_EQ(good.size(), 44u);
    EXPECT_TRUE(UpdateVerifier::fromPublicKeyBase64(good));
    EXPECT_TRUE(UpdateVerifier::fromPublicKeyBase64("\t" + good + " \n"));
    // White space is accepted around the key but not within it.
    EXPECT_FALSE(UpdateVerifier::fromPublicKeyBase64(good.substr(0, 20) + "\n" + good.substr(20)));
    // Cutting the 44th character removes the padding, which strict decoding requires.
    EXPECT_FALSE(UpdateVerifier::fromPublicKeyBase64(good.substr(0, 43)));
    // 31 and 33 bytes also encode to 44 characters, so the length of the text cannot tell them
    // from a good key; the decoded length has to be checked.
    EXPECT_FALSE(UpdateVerifier::fromPublicKeyBase64(base64(std::vector<std::uint8_t>(31, 7))));
    EXPECT_FALSE(UpdateVerifier::fromPublicKeyBase64(base64(std::vector<std::uint8_t>(33, 7))));
    EXPECT_FALSE(UpdateVerifier::fromPublicKeyBase64(""));
    // The prefix brings its own colon, and the version follows it directly in the signed message.
    EXPECT_EQ(UpdateVerifier::messagePrefix.size(), 16u);
    EXPECT_EQ(UpdateVerifier::messagePrefix.back(), ':');
}

TEST(UpdateVerifierEd25519, SignsTheTrimmedVersionTheBuildAndTheLowerCaseDigest)
{
    const std::string digest(64, 'A');
    // The signing tool and the verifier must build this message byte for byte alike, so white
    // space and letter case are settled before it is put together.
    EXPECT_EQ(UpdateVerifier::signingMessage(" 2.4.1 ", 120, digest + "\n"),
              "SorvelUpdate-v1:2.4.1:120:" + std::string(64, 'a'));
}

TEST_F(UpdateVerifierSigned, ToolSignedManifestsPassAndOnlyTheSignedFieldsMatter)
{
    const auto verifier = key->verifier();
    // The untouched manifest passes first, so the refusals below can be put down to the one field
    // each of them changes.
    EXPECT_NO_THROW(verifier.verifyManifest(*signedManifest, "updates.example", {2, 36, 0}));
    // Upper-case digest and white space around it and the signature are the same values.
    auto respelled = *signedManifest;
    respelled.sha256 = " " + [&] {
        std::string upper = respelled.sha256;
        for (auto& c : upper) {
            // The cast to unsigned char is needed because `toupper` is undefined for negative
            // values other than EOF.
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        return upper;
    }() + "\n";
    respelled.signature = "\n" + respelled.signature + "  ";
    // The host is compared without regard to case.
    EXPECT_NO_THROW(verifier.verifyManifest(respelled, "UPDATES.example", {2, 36, 0}));

    // The notes, size, date and minimum system are not signed.
    auto unsignedChanges = *signedManifest;
    unsignedChanges.notes = {"Other", "Autre"};
    unsignedChanges.size = 5;
    // Verification does not read this field as a date, so any text passes.
    unsignedChanges.publishedAt = "yesterday";
    // Still a well-formed version no higher than 2.36, so the system rule holds as well.
    unsignedChanges.minMacOS = "2.1";
    // The address is not part of the signed message either. Only its scheme and host are held to a
    // rule here: another port and path on the same host pass.
    unsignedChanges.downloadUrl = "https://updates.example:8443/other.zip";
    EXPECT_NO_THROW(verifier.verifyManifest(unsignedChanges, "updates.example", {2, 36, 0}));

    auto version = *signedManifest;
    version.version = "2.4.2";
    auto build = *signedManifest;
    build.build = 121;
    auto digest = *signedManifest;
    // Swaps the first digit for a different one, so the digest stays 64 valid digits and gets past
    // the format rule to the signature.
    digest.sha256[0] = digest.sha256[0] == '0' ? '1' : '0';
    for (const auto* changed : {&version, &build, &digest}) {
        expectRejected(*changed, UpdateVerificationError::invalidSignature());
    }
    // Another key's verifier refuses the same manifest.
    ScratchDir other;
    // The key's file name is fixed, so a second key needs a folder of its own or it would
    // overwrite the suite's.
    sorvel::testing::UpdateSigningKey otherKey(other.path());
    EXPECT_THROW(otherKey.verifier().verifyManifest(*signedManifest, "updates.example", {2, 36, 0}),
                 UpdateVerificationError);
    // So does the program's own: the key of the build's configuration, or, in a build configured
    // without one, no key at all, which verifies no signature.
    EXPECT_EQ(sorvel::testing::thrownBy<UpdateVerificationError>([&] {
                  UpdateVerifier::production().verifyManifest(*signedManifest, "updates.example", {2, 36, 0});
              }),
              UpdateVerificationError::invalidSignature());
}

TEST_F(UpdateVerifierSigned, ReportsTheFirstBrokenRuleInOrder)
{
    // Returns a changed copy of the signed manifest, so each case starts from one that would pass.
    const auto with = [&](auto change) {
        auto manifest = *signedManifest;
        change(manifest);
        return manifest;
    };
    const auto invalid = UpdateVerificationError::invalidManifest();
    const auto untrusted = UpdateVerificationError::untrustedDownloadURL();
    const auto badSignature = UpdateVerificationError::invalidSignature();
    struct Case {
        std::string what;
        UpdateManifest manifest;
        UpdateVerificationError error;
    };
    // Cases with a single fault tie each rule to its error; those with two show which rule is
    // tested first. The format of the fields comes before the host, and the host before the
    // signature. `minMacOS` is compared with the glibc version here: 2.37 is refused on 2.36.0.
    const std::vector<Case> cases{
        {"build 0", with([](auto& m) { m.build = 0; }), invalid},
        {"size 0", with([](auto& m) { m.size = 0; }), invalid},
        {"size over the ceiling", with([](auto& m) { m.size = UpdateManifest::maxArchiveBytes + 1; }),
         invalid},
        {"63 digits", with([](auto& m) { m.sha256.pop_back(); }), invalid},
        {"65 digits", with([](auto& m) { m.sha256 += "a"; }), invalid},
        {"a g", with([](auto& m) { m.sha256[3] = 'g'; }), invalid},
        {"version 2.x, foreign host", with([](auto& m) {
             // Two faults at once: the malformed version must be reported, not the foreign host.
             m.version = "2.x";
             m.downloadUrl = "https://elsewhere.example/a.zip";
         }),
         invalid},
        {"http", with([](auto& m) { m.downloadUrl = "http://updates.example/a.zip"; }), untrusted},
        {"sub-domain", with([](auto& m) { m.downloadUrl = "https://cdn.updates.example/a.zip"; }), untrusted},
        {"leading space", with([](auto& m) { m.downloadUrl = " https://updates.example/a.zip"; }), untrusted},
        {"no host", with([](auto& m) { m.downloadUrl = "https:///a.zip"; }), untrusted},
        {"file", with([](auto& m) { m.downloadUrl = "file:///tmp/a.zip"; }), untrusted},
        {"foreign host, bad signature", with([](auto& m) {
             m.downloadUrl = "https://elsewhere.example/a.zip";
             // Decodes to three bytes, so it could never be a signature, yet the foreign host is
             // what gets reported.
             m.signature = "AAAA";
         }),
         untrusted},
        {"one-part minimum", with([](auto& m) { m.minMacOS = "15"; }), invalid},
        {"newer system needed", with([](auto& m) { m.minMacOS = "2.37"; }),
         UpdateVerificationError::unsupportedOS("2.37")},
        {"break in the signature",
         with([](auto& m) { m.signature = m.signature.substr(0, 10) + "\n" + m.signature.substr(10); }),
         badSignature},
        {"63-byte signature", with([](auto& m) { m.signature = base64(std::vector<std::uint8_t>(63, 1)); }),
         badSignature},
        {"not base64", with([](auto& m) { m.signature = "***"; }), badSignature},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectRejected(c.manifest, c.error);
    }
    // An equal system passes; the texts are the user's.
    EXPECT_NO_THROW(key->verifier().verifyManifest(with([](auto& m) { m.minMacOS = "2.36.0"; }),
                                                   "updates.example", {2, 36, 0}));
    // The required version appears in the text as it was given.
    EXPECT_EQ(UpdateVerificationError::unsupportedOS("15.1").errorDescription(),
              "This update requires glibc 15.1 or later.");
    EXPECT_EQ(invalid.errorDescription(), "The update manifest is invalid.");
    EXPECT_EQ(badSignature.errorDescription(), "The update signature could not be verified.");
    // The running system is glibc's version, which is never lower than the one this was built on.
    EXPECT_GE(UpdateVerifier::runningSystemVersion(), (SemanticVersion{2, 17, 0}));
}

TEST_F(UpdateVerifierSigned, HashesFilesAsSha256sumDoes)
{
    // Sizes around the 65,536-byte chunk, and none at all.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65535}, std::size_t{65536},
                                   std::size_t{65537}, std::size_t{300001}}) {
        SCOPED_TRACE(size);
        const auto path = *scratch / ("data-" + std::to_string(size));
        std::string content(size, '\0');
        for (std::size_t i = 0; i < size; ++i) {
            // Varies the bytes so that the file is not uniform: byte 1 is 7919 >> 3 = 989, of
            // which the low eight bits, 221, are kept.
            content[i] = static_cast<char>((i * 7919) >> 3);
        }
        sorvel::testing::writeFile(path, content);
        // sha256sum prints the digest first and then the file's name; the digest is the first 64
        // characters.
        const auto expected = sorvel::testing::runTool({"sha256sum", path}).output.substr(0, 64);
        EXPECT_EQ(UpdateVerifier::sha256Hex(path), expected);
        std::string upper = expected;
        for (auto& c : upper) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        // The expected digest may be in upper case and end in a line break, as in a manifest.
        EXPECT_NO_THROW(key->verifier().verifyArchive(path, upper + "\n"));
    }
    // Uses the file the loop wrote for size 0. The digest of empty input is written out here, so
    // this check does not depend on sha256sum.
    EXPECT_EQ(UpdateVerifier::sha256Hex(*scratch / "data-0"),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    try {
        // A well-formed digest that is not the file's, so the comparison is what fails and not the
        // format.
        key->verifier().verifyArchive(archive, std::string(64, '0'));
        ADD_FAILURE() << "matched";
    } catch (const UpdateVerificationError& error) {
        EXPECT_EQ(error, UpdateVerificationError::checksumMismatch());
        EXPECT_STREQ(error.what(), "The downloaded update file failed integrity verification.");
    }
    // A file that cannot be read raises an error instead of counting as a digest to compare.
    EXPECT_THROW(key->verifier().verifyArchive(*scratch / "missing.zip", std::string(64, '0')), SorvelError);
}
