// Host keys and signature verification, with OpenSSH as the oracle: fingerprints against
// `ssh-keygen -lf`, signatures made by `ssh-keygen -Y sign` and by ssh-agent (reached through
// SocketIO's Unix-domain connect), and edge cases built with OpenSSL's signers.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include "SorvelSSH/Crypto/OpenSSLHandles.h"
#include "SorvelSSH/HostKeys/SSHHostKey.h"
#include "SorvelSSH/HostKeys/SSHSignatureVerifier.h"
#include "SorvelSSH/Keys/DER.h"
#include "SorvelSSH/Kex/SSHHash.h"
#include "SorvelSSH/Transport/SocketIO.h"
#include "SorvelSSH/Wire/Base64.h"
#include "SorvelSSH/Wire/SSHReader.h"
#include "SorvelSSH/Wire/SSHWriter.h"
#include "tests/SorvelSSH/SSHAgentPeer.h"
#include "tests/SorvelSSH/SSHKeyFiles.h"
#include "tests/SorvelSSH/SSHTestSupport.h"
#include "tests/Support/LoopbackSSHD.h"
#include "tests/Support/PeerProcess.h"

namespace sorvel::ssh {
namespace {

using sorvel::testing::runTool;
using test::hex;
using test::KeyFiles;

// Wire values without a message byte in front.
Bytes wire(const std::function<void(SSHWriter&)>& build)
{
    // The writer begins with a message byte; the 0 is a filler that is erased again below, leaving
    // the bare fields.
    SSHWriter writer(0);
    build(writer);
    // Takes the buffer out of the writer, which isn't used after this.
    Bytes out = std::move(writer).data();
    out.erase(out.begin());
    return out;
}

// The form a signature has on the wire: the algorithm name and the signature bytes, each as a
// string with its length in front. It lets the tests pair any name with any bytes.
Bytes signatureBlob(std::string_view algorithm, ByteView bytes)
{
    return wire([&](SSHWriter& w) { w.string(algorithm).string(bytes); });
}

// Works on its own copy, so the caller's bytes stay as they were. The bytes must not be empty,
// because the position is taken modulo their number.
Bytes flipped(Bytes bytes, std::size_t bit)
{
    // Bit 0 is the lowest bit of the first byte. Bit 41, for example, is in byte 5 with the mask
    // 0x02; a position past the end wraps around to the start.
    bytes[bit / 8 % bytes.size()] ^= static_cast<std::uint8_t>(1U << (bit % 8));
    return bytes;
}

// Passes the key's blob to the verifier. Without a required algorithm, the name inside the
// signature just has to fit the key.
bool verify(ByteView signature, ByteView data, const SSHHostKey& key,
            std::optional<std::string_view> required = std::nullopt)
{
    return SSHSignatureVerifier::verify(signature, data, key.blob, required);
}

TEST(SSHBase64, EncodesAndDecodesStrictly)
{
    // Lengths 0 to 6 cover the three endings: no padding, one "=" and two.
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},          {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(Base64::encode(toBytes(plain)), encoded);
        EXPECT_EQ(Base64::decode(encoded), toBytes(plain));
    }
    // Uses the last two characters of the alphabet: the bits of fb ff split into 62, 63 and 60,
    // which are "+", "/" and "8".
    EXPECT_EQ(Base64::decode("+/8="), hex("fb ff"));
    // Strict means no missing padding, no line break or space anywhere, nothing after the padding,
    // no URL alphabet and no characters outside the alphabet. Callers with wrapped text have to
    // join the lines first.
    for (const char* bad : {"Zg", "Zg=", "Zm9v\n", " Zm9v", "Zm9v YmFy", "Zg==Zg==", "Z===", "-_8=", "Zm9$", "=Zm9"}) {
        EXPECT_EQ(Base64::decode(bad), std::nullopt) << bad;
    }
}

TEST(SSHHostKey, ReadsTheOneLineFormAndWritesItBack)
{
    // The line consists of the type, the Base64 blob and the comment, separated by single spaces.
    const auto& file = KeyFiles::get("ed25519");
    auto withComment = SSHHostKey::fromOpenSSHString(file.publicLine);
    EXPECT_EQ(withComment.algorithm, "ssh-ed25519");
    // Cuts out what stands between the first and the last space, which is the Base64 alone, and so
    // relies on a comment without spaces.
    auto alone = SSHHostKey::fromOpenSSHString(file.publicLine.substr(file.publicLine.find(' ') + 1,
                                                                      file.publicLine.rfind(' ') -
                                                                          file.publicLine.find(' ') - 1));
    EXPECT_EQ(alone, withComment);
    // The type in front is not compared with the blob's.
    auto mislabelled = SSHHostKey::fromOpenSSHString("ssh-rsa\t\t" + Base64::encode(withComment.blob));
    EXPECT_EQ(mislabelled.algorithm, "ssh-ed25519");
    // The comment isn't kept in the key, so it has to be added before comparing with the file's
    // line.
    EXPECT_EQ(withComment.openSSHString() + " test-ed25519", file.publicLine);
    EXPECT_EQ(SSHHostKey::fromBlob(withComment.blob), withComment);

    for (const char* bad : {"ssh-ed25519 AAAA!C3", "ssh-ed25519 AAAAC3NzaC1lZDI1NTE", "ssh-ed25519 ***", "   "}) {
        SCOPED_TRACE(bad);
        auto error = test::thrownSSHError([&] { SSHHostKey::fromOpenSSHString(bad); });
        // The string_view makes this a comparison of characters; comparing the two pointers would
        // say nothing about the text.
        if (std::string_view(bad) == "   ") {
            // Nothing to decode is an empty blob, which the wire reader refuses.
            EXPECT_EQ(error, SSHError::protocolError("truncated message"));
        } else {
            EXPECT_EQ(error, SSHError::unsupportedKeyFormat("invalid base64 public key"));
        }
    }
    // The length announces 11 bytes for the name, but 3 follow.
    EXPECT_PROTOCOL_ERROR(SSHHostKey::fromBlob(hex("00 00 00 0b 73 73 68")), "truncated message");
}

TEST(SSHHostKey, FingerprintsEqualSSHKeygen)
{
    for (const auto& name : KeyFiles::names()) {
        SCOPED_TRACE(name);
        const auto& file = KeyFiles::get(name);
        auto listed = runTool({"ssh-keygen", "-l", "-E", "sha256", "-f", file.path + ".pub"});
        ASSERT_EQ(listed.status, 0) << listed.output;
        // ssh-keygen prints the key size first and the fingerprint second, separated by a space;
        // the size is read just to get past it.
        std::istringstream fields(listed.output);
        std::string bits;
        std::string fingerprint;
        fields >> bits >> fingerprint;
        EXPECT_EQ(file.key.fingerprintSHA256(), fingerprint);
        // "SHA256:" is 7 characters. The 32 bytes of the hash take 44 characters in Base64, of
        // which the last is padding that is left off.
        EXPECT_EQ(file.key.fingerprintSHA256().size(), 7u + 43u);
        EXPECT_NE(file.key.fingerprintSHA256().back(), '=');
    }
}

// One SSHSIG signature (the format of `ssh-keygen -Y sign`): the SSH signature blob and the bytes it signs.
struct SSHSig {
    // In the form of signatureBlob: algorithm name and signature bytes.
    Bytes signature;
    // Not the message itself but the structure around its digest, which is what the key really
    // signs.
    Bytes signedData;
};

// Has ssh-keygen sign the message as a file, takes the signature out of the armoured result and
// rebuilds the bytes that were signed, so that the verifier can be given both.
SSHSig signWithSSHKeygen(const std::string& keyPath, const std::string& message)
{
    sorvel::testing::ScratchDir dir;
    std::string file = dir / "message";
    sorvel::testing::writeFile(file, message);
    // ssh-keygen writes its result next to the message, in a file with ".sig" added. The name
    // after -n is the namespace, which comes back in the blob and is signed too.
    auto result = runTool({"ssh-keygen", "-q", "-Y", "sign", "-f", keyPath, "-n", "sorvel-test", file});
    if (result.status != 0) {
        throw std::runtime_error("ssh-keygen -Y sign failed: " + result.output);
    }
    std::string armoured = sorvel::testing::readFile(file + ".sig");
    std::string body;
    std::istringstream lines(armoured);
    for (std::string line; std::getline(lines, line);) {
        // Leaves out the BEGIN and END lines and joins the others, since the decoder refuses line
        // breaks.
        if (!line.starts_with("-----")) {
            body += line;
        }
    }
    Bytes blob = Base64::decode(body).value();
    SSHReader reader(blob);
    // The six letters stand in the blob without a length in front, so they are read as raw bytes.
    // The version number must be read after them, which the order of evaluation of || ensures.
    if (reader.bytes(6) != toBytes("SSHSIG") || reader.uint32() != 1) {
        throw std::runtime_error("not an SSHSIG blob");
    }
    // The reader goes forward through the fields, so the public key must be read although its
    // value isn't needed.
    reader.string(); // the public key
    Bytes ns = reader.string();
    Bytes reserved = reader.string();
    Bytes hashName = reader.string();
    Bytes signature = reader.string();
    // The message enters the signed data just as a digest, made with the hash the blob names; a
    // name other than sha256 is taken as SHA-512.
    Bytes digest = hash(hashName == toBytes("sha256") ? SSHHash::sha256 : SSHHash::sha512, ByteView(toBytes(message)));
    // The signed data begins with the same raw letters, followed by namespace, reserved field,
    // hash name and digest as strings. Version and public key aren't in it, so the blob can't
    // simply be reused.
    Bytes signedData = toBytes("SSHSIG");
    Bytes rest = wire([&](SSHWriter& w) { w.string(ns).string(reserved).string(hashName).string(digest); });
    signedData.insert(signedData.end(), rest.begin(), rest.end());
    return {signature, signedData};
}

TEST(SSHSignatureVerifier, SignaturesOfSSHKeygenVerifyAndOneFlippedBitDoesNot)
{
    for (const auto& name : KeyFiles::names()) {
        SCOPED_TRACE(name);
        const auto& file = KeyFiles::get(name);
        auto sig = signWithSSHKeygen(file.path, "the exchange hash stands in here");
        EXPECT_TRUE(verify(sig.signature, sig.signedData, file.key));
        // Takes the signature apart so that it can be put together again below with altered bytes
        // under the same name.
        SSHReader reader(sig.signature);
        std::string algorithm = reader.utf8();
        Bytes raw = reader.string();
        EXPECT_TRUE(verify(sig.signature, sig.signedData, file.key, algorithm));
        // Bits inside the values (an ECDSA signature's bytes begin with the length of r).
        for (std::size_t bit : {std::size_t{8 * 5 + 1}, raw.size() * 8 - 2}) {
            EXPECT_FALSE(verify(signatureBlob(algorithm, flipped(raw, bit)), sig.signedData, file.key)) << bit;
        }
        // The signature is untouched here and the data differ by one bit, in byte 9.
        EXPECT_FALSE(verify(sig.signature, flipped(sig.signedData, 77), file.key));
        // The right signature for another key of the program's accepted types does not pass.
        EXPECT_FALSE(verify(sig.signature, sig.signedData, KeyFiles::get(name == "ed25519" ? "ed25519-b" : "ed25519").key));
    }
}

TEST(SSHSignatureVerifier, SignaturesOfTheServersHostKeysVerifyAgainstTheKeysItPresents)
{
    sorvel::testing::LoopbackSSHD sshd;
    // The first value is what ssh-keyscan and the server helper call the type, the second the name
    // inside the key blob.
    for (const auto& [type, name] : std::vector<std::pair<std::string, std::string>>{
             {"ed25519", "ssh-ed25519"}, {"ecdsa", "ecdsa-sha2-nistp256"}, {"rsa", "ssh-rsa"}}) {
        SCOPED_TRACE(type);
        // The key as sshd presents it on the wire, seen by OpenSSH's own client side.
        auto scanned = runTool({"ssh-keyscan", "-p", std::to_string(sshd.port()), "-t", type, "127.0.0.1"});
        ASSERT_EQ(scanned.status, 0) << scanned.output;
        std::istringstream lines(scanned.output);
        std::optional<SSHHostKey> presented;
        for (std::string line; std::getline(lines, line);) {
            // Lines starting with # are remarks of ssh-keyscan. The others begin with the host,
            // which is cut off so that type and Base64 remain.
            if (!line.empty() && line[0] != '#') {
                presented = SSHHostKey::fromOpenSSHString(line.substr(line.find(' ') + 1));
            }
        }
        ASSERT_TRUE(presented) << scanned.output;
        EXPECT_EQ(presented->algorithm, name);
        // What the server sent must be the same key as in its public key file, before the matching
        // private key is used below.
        EXPECT_EQ(*presented, SSHHostKey::fromOpenSSHString(sshd.hostPublicKey(type)));
        auto sig = signWithSSHKeygen(sshd.hostKeyPath(type), "exchange hash of " + type);
        EXPECT_TRUE(verify(sig.signature, sig.signedData, *presented));
        EXPECT_FALSE(verify(sig.signature, flipped(sig.signedData, 5), *presented));
    }
}

// ssh-agent signs with either RSA algorithm on request (flags 2 and 4); we reach it through SocketIO.
class AgentPeer : public test::SSHAgentPeer {
public:
    // Sends one signing request to the agent over its own connection and returns the signature
    // blob, algorithm name included. Throws if the agent hangs up or answers with anything but a
    // signature.
    Bytes sign(const SSHHostKey& key, ByteView data, std::uint32_t flags)
    {
        auto socket = SocketIO::connectUnix(socketPath());
        socket->start();
        // The message byte of a signing request. The key is named by its public blob, because the
        // private part stays in the agent.
        SSHWriter request(13);
        request.string(key.blob).string(data).uint32(flags);
        // Agent messages have a four-byte length in front, and writing the whole request as one
        // string adds exactly that.
        Bytes framed = wire([&](SSHWriter& w) { w.string(request.data()); });
        socket->send(framed);
        Bytes reply;
        // A reply can arrive in several pieces. The loop first waits for the four length bytes,
        // and the first condition keeps them from being read before they are there; then it waits
        // for as many bytes as they announce, plus the four.
        while (reply.size() < 4 || reply.size() < 4 + (std::size_t(reply[0]) << 24 | std::size_t(reply[1]) << 16 |
                                                        std::size_t(reply[2]) << 8 | reply[3])) {
            auto piece = socket->receive();
            // No piece means the connection has ended. Without the throw, the loop would go on
            // waiting for bytes that can't come.
            if (!piece) {
                throw std::runtime_error("the agent closed the connection");
            }
            reply.insert(reply.end(), piece->begin(), piece->end());
        }
        socket->close();
        SSHReader reader(reply);
        // Takes off the length, so that the message byte comes first in the inner reader.
        Bytes message = reader.string();
        SSHReader body(message);
        if (body.byte() != 14) {
            throw std::runtime_error("the agent refused to sign");
        }
        return body.string();
    }
};

TEST(SSHSignatureVerifier, RSASignaturesOfSSHAgentVerifyForTheirAlgorithmOnly)
{
    AgentPeer agent;
    const auto& rsa = KeyFiles::get("rsa");
    agent.add(rsa.path);
    Bytes data = toBytes("session identifier and request");
    // The request flag, the algorithm it selects, and the other one, which must then be refused.
    for (const auto& [flags, algorithm, other] : {std::tuple<std::uint32_t, const char*, const char*>{2, "rsa-sha2-256", "rsa-sha2-512"},
                                                  {4, "rsa-sha2-512", "rsa-sha2-256"}}) {
        SCOPED_TRACE(algorithm);
        Bytes signature = agent.sign(rsa.key, data, flags);
        EXPECT_EQ(SSHReader(signature).utf8(), algorithm);
        EXPECT_TRUE(verify(signature, data, rsa.key, algorithm));
        // The signature is good, but it isn't of the algorithm the caller insists on.
        EXPECT_FALSE(verify(signature, data, rsa.key, other));
        SSHReader reader(signature);
        // Moves past the algorithm name to the signature bytes.
        reader.utf8();
        Bytes raw = reader.string();
        // The same bytes claimed for the other hash do not verify.
        EXPECT_FALSE(verify(signatureBlob(other, raw), data, rsa.key));
        // Bit 1000 is the lowest bit of byte 125, well inside the RSA value.
        EXPECT_FALSE(verify(signatureBlob(algorithm, flipped(raw, 1000)), data, rsa.key));
    }
    // The agent's SHA-1 signature ("ssh-rsa") is not one the program accepts.
    Bytes sha1 = agent.sign(rsa.key, data, 0);
    EXPECT_EQ(SSHReader(sha1).utf8(), "ssh-rsa");
    EXPECT_FALSE(verify(sha1, data, rsa.key));
}

// Signs with OpenSSL: the signature as OpenSSL gives it (DER for ECDSA, the value for RSA).
Bytes digestSign(EVP_PKEY* key, const EVP_MD* md, ByteView data)
{
    // The handle owns the context and frees it on return.
    detail::MDCtx ctx(EVP_MD_CTX_new());
    std::size_t length = 0;
    EVP_DigestSignInit(ctx.get(), nullptr, md, nullptr, key);
    // The first call, without a buffer, gives the largest size the signature can have; the second
    // one signs and sets the real length.
    EVP_DigestSign(ctx.get(), nullptr, &length, data.data(), data.size());
    Bytes out(length);
    EVP_DigestSign(ctx.get(), out.data(), &length, data.data(), data.size());
    // The DER form of an ECDSA signature is often a byte or more shorter than that maximum, and
    // the unused end must not remain in the result.
    out.resize(length);
    return out;
}

// An ECDSA signature as the magnitudes of r and s.
std::pair<Bytes, Bytes> ecdsaSign(EVP_PKEY* key, const EVP_MD* md, ByteView data)
{
    // The signature is a sequence of two integers. The first pass gives the sequence and the
    // second its contents; at() throws if a part isn't there.
    auto outer = DER::parseAll(digestSign(key, md, data));
    auto parts = DER::parseAll(outer.at(0).content);
    // Without the sign byte, so a value whose top byte is zero comes out shorter than 32 bytes,
    // which the search for a short r below relies on.
    return {parts.at(0).unsignedInteger(), parts.at(1).unsignedInteger()};
}

// Builds the blob of a P-256 key: type name, curve name and the public point.
SSHHostKey ecdsaHostKey(EVP_PKEY* key)
{
    // An uncompressed P-256 point is one marker byte plus two coordinates of 32 bytes. A key on a
    // larger curve wouldn't fit.
    std::uint8_t point[65];
    std::size_t length = 0;
    EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point, sizeof point, &length);
    return SSHHostKey::fromBlob(wire([&](SSHWriter& w) {
        w.string("ecdsa-sha2-nistp256").string("nistp256").string(ByteView(point, length));
    }));
}

// Builds an RSA key blob from an OpenSSL key. The exponent comes before the modulus on the wire.
SSHHostKey rsaHostKey(EVP_PKEY* key)
{
    BIGNUM* n = nullptr;
    BIGNUM* e = nullptr;
    EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n);
    EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &e);
    Bytes nBytes(static_cast<std::size_t>(BN_num_bytes(n)));
    Bytes eBytes(static_cast<std::size_t>(BN_num_bytes(e)));
    BN_bn2bin(n, nBytes.data());
    BN_bn2bin(e, eBytes.data());
    // OpenSSL allocated both numbers because the pointers were null. Their bytes have been copied
    // out, so they can be freed here.
    BN_free(n);
    BN_free(e);
    return SSHHostKey::fromBlob(wire([&](SSHWriter& w) { w.string("ssh-rsa").mpint(eBytes).mpint(nBytes); }));
}

TEST(SSHSignatureVerifier, ECDSAValuesAreBroughtToTheFieldSize)
{
    detail::PKey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    auto hostKey = ecdsaHostKey(key.get());
    Bytes data = toBytes("short r");
    // About one signature in 256 has an r below 2^248, which its mpint holds in 31 bytes.
    bool found = false;
    for (int i = 0; i < 20000 && !found; ++i) {
        // The byte repeats after 256 rounds, but the data grow by one each time, so each round
        // signs a new message.
        data.push_back(static_cast<std::uint8_t>(i));
        // Plain names rather than a structured binding: the lambda below captures them.
        const auto signature = ecdsaSign(key.get(), EVP_sha256(), data);
        const Bytes& r = signature.first;
        const Bytes& s = signature.second;
        // A found r has at least one leading zero byte less than the field size. The verifier must
        // fill it up to 32 bytes again, or this good signature would fail.
        if (r.size() < 32) {
            found = true;
            auto blob = signatureBlob("ecdsa-sha2-nistp256", wire([&](SSHWriter& w) { w.mpint(r).mpint(s); }));
            EXPECT_TRUE(verify(blob, data, hostKey));
        }
    }
    // With a chance of 1 in 256 per round, 20000 rounds without a hit are practically impossible.
    EXPECT_TRUE(found) << "no short r came up";
    const auto signature = ecdsaSign(key.get(), EVP_sha256(), data);
    const Bytes& r = signature.first;
    const Bytes& s = signature.second;
    auto good = signatureBlob("ecdsa-sha2-nistp256", wire([&](SSHWriter& w) { w.mpint(r).mpint(s); }));
    EXPECT_TRUE(verify(good, data, hostKey));
    // 33 bytes that don't begin with zero are a value larger than P-256 can hold, so it can't be
    // brought to 32 bytes.
    Bytes longR(33, 0x01);
    auto tooLong = signatureBlob("ecdsa-sha2-nistp256", wire([&](SSHWriter& w) { w.mpint(longR).mpint(s); }));
    EXPECT_FALSE(verify(tooLong, data, hostKey));
    // A P-256 signature presented for a P-384 key name pairs with nothing.
    auto renamed = signatureBlob("ecdsa-sha2-nistp384", wire([&](SSHWriter& w) { w.mpint(r).mpint(s); }));
    EXPECT_FALSE(verify(renamed, data, hostKey));
    // r = 0 is no signature.
    auto zero = signatureBlob("ecdsa-sha2-nistp256", wire([&](SSHWriter& w) { w.mpint(Bytes{}).mpint(s); }));
    EXPECT_FALSE(verify(zero, data, hostKey));
}

TEST(SSHSignatureVerifier, RSASignatureWithoutItsLeadingZeroVerifiesAndShortModuliAreRefused)
{
    // 1024 bits are enough for the verifier, as the checks below show; 1016 are not.
    detail::PKey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(1024)));
    auto hostKey = rsaHostKey(key.get());
    Bytes data = toBytes("leading zero");
    bool found = false;
    for (int i = 0; i < 20000 && !found; ++i) {
        // An RSA signature of this kind is the same each time for the same data, so the data have
        // to change to get a new one.
        data.push_back(static_cast<std::uint8_t>(i));
        Bytes signature = digestSign(key.get(), EVP_sha256(), data);
        // OpenSSL gives the signature at the full 128 bytes of the modulus, with leading zeros
        // kept. At least one in 256 begins with a zero byte.
        if (signature[0] == 0) {
            found = true;
            EXPECT_TRUE(verify(signatureBlob("rsa-sha2-256", signature), data, hostKey));
            // 127 bytes with the same value, as a signer that drops leading zeros would send it.
            Bytes stripped(signature.begin() + 1, signature.end());
            EXPECT_TRUE(verify(signatureBlob("rsa-sha2-256", stripped), data, hostKey));
            Bytes tooLong = signature;
            // 129 bytes. The value is still the same, but a signature longer than the modulus is
            // refused.
            tooLong.insert(tooLong.begin(), 0);
            EXPECT_FALSE(verify(signatureBlob("rsa-sha2-256", tooLong), data, hostKey));
        }
    }
    EXPECT_TRUE(found) << "no signature with a leading zero byte came up";

    // One byte below 1024 bits. The signature is a genuine one, so the refusal comes from the size
    // of the key.
    detail::PKey small(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(1016)));
    auto smallKey = rsaHostKey(small.get());
    Bytes signature = digestSign(small.get(), EVP_sha512(), data);
    EXPECT_FALSE(verify(signatureBlob("rsa-sha2-512", signature), data, smallKey));
}

TEST(SSHSignatureVerifier, Ed25519KnownAnswerOfRFC8032)
{
    // RFC 8032, section 7.1, tests 1 and 2.
    auto key1 = wire([](SSHWriter& w) {
        w.string("ssh-ed25519").string(hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"));
    });
    auto sig1 = signatureBlob("ssh-ed25519", hex("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
                                                 "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"));
    // The first test signs an empty message, which must be accepted as data.
    EXPECT_TRUE(SSHSignatureVerifier::verify(sig1, Bytes{}, key1));
    auto key2 = wire([](SSHWriter& w) {
        w.string("ssh-ed25519").string(hex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c"));
    });
    auto sig2 = signatureBlob("ssh-ed25519", hex("92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
                                                 "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"));
    EXPECT_TRUE(SSHSignatureVerifier::verify(sig2, hex("72"), key2));
    // The message differs from the signed one by a single bit, 73 instead of 72.
    EXPECT_FALSE(SSHSignatureVerifier::verify(sig2, hex("73"), key2));
    // A valid signature of the other key; the empty message is the one it was made for.
    EXPECT_FALSE(SSHSignatureVerifier::verify(sig1, Bytes{}, key2));
}

TEST(SSHSignatureVerifier, MismatchesGiveFalseAndMalformedKeysThrow)
{
    const auto& ed = KeyFiles::get("ed25519");
    Bytes sig64(64, 0x11);
    // One byte less and one more than the 64 of an Ed25519 signature, and none at all. A wrong
    // length is a failed check and not an error.
    for (std::size_t size : {63u, 65u, 0u}) {
        EXPECT_FALSE(verify(signatureBlob("ssh-ed25519", Bytes(size, 0x11)), toBytes("x"), ed.key)) << size;
    }
    // The length is right here, so it is the check itself that fails.
    EXPECT_FALSE(verify(signatureBlob("ssh-ed25519", sig64), toBytes("x"), ed.key));
    // A required algorithm that differs gives false before the key is read: the key here is garbage.
    EXPECT_FALSE(SSHSignatureVerifier::verify(signatureBlob("rsa-sha2-512", sig64), toBytes("x"), hex("ff"),
                                              std::string_view("rsa-sha2-256")));
    // Key types the program does not accept, or pairs that do not belong together, give false.
    auto dss = SSHHostKey::fromBlob(wire([](SSHWriter& w) { w.string("ssh-dss").mpint(hex("05")); }));
    // The names in signature and key agree, so the refusal comes from the type. The blob isn't a
    // complete key of that type, which doesn't matter, as fromBlob doesn't object to it.
    EXPECT_FALSE(verify(signatureBlob("ssh-dss", Bytes(40, 1)), toBytes("x"), dss));
    EXPECT_FALSE(verify(signatureBlob("rsa-sha2-256", sig64), toBytes("x"), ed.key));
    EXPECT_FALSE(verify(signatureBlob("ssh-ed25519", sig64), toBytes("x"), KeyFiles::get("rsa").key));
    // "ssh-rsa" is the name of the key type, but as a signature algorithm it isn't accepted, even
    // for an RSA key.
    EXPECT_FALSE(verify(signatureBlob("ssh-rsa", Bytes(256, 1)), toBytes("x"), KeyFiles::get("rsa").key));
    EXPECT_EQ(SSHSignatureVerifier::keyType(KeyFiles::get("ecdsa384").key.blob), "ecdsa-sha2-nistp384");

    // A point that is not on the curve, or not in the uncompressed form, is no key.
    const Bytes r(32, 1);
    const Bytes s(32, 2);
    // Well formed, with r and s of 32 bytes, so the error below can come from the key alone.
    auto ecdsaSig = signatureBlob("ecdsa-sha2-nistp256", wire([&](SSHWriter& w) { w.mpint(r).mpint(s); }));
    Bytes offCurve(65, 0x07);
    // 04 marks the uncompressed form. The length of 65 is right too, so just the coordinates are
    // wrong.
    offCurve[0] = 0x04;
    // The second point has the length and marker of the compressed form, and the single 00 is the
    // encoding of the point at infinity.
    for (const Bytes& point : {offCurve, Bytes(33, 0x02), Bytes{0x00}}) {
        auto bad = wire([&](SSHWriter& w) { w.string("ecdsa-sha2-nistp256").string("nistp256").string(point); });
        // A key that can't be used throws, while a signature that doesn't fit gives false. Callers
        // have to expect both.
        EXPECT_EQ(test::thrownSSHError([&] { SSHSignatureVerifier::verify(ecdsaSig, toBytes("x"), bad); }),
                  SSHError::unsupportedKeyFormat("invalid ECDSA public key"));
    }
    // Truncated blobs are the wire reader's errors.
    EXPECT_PROTOCOL_ERROR(SSHSignatureVerifier::verify(hex("00 00 00 0b 73 73 68"), toBytes("x"), ed.key.blob),
                          "truncated message");
    // The key blob ends after its type name, so reading the key bytes fails.
    EXPECT_PROTOCOL_ERROR(SSHSignatureVerifier::verify(signatureBlob("ssh-ed25519", sig64), toBytes("x"),
                                                       hex("00 00 00 0b 73 73 68 2d 65 64 32 35 35 31 39")),
                          "truncated message");
    Bytes rsaTruncated = KeyFiles::get("rsa").key.blob;
    // The modulus is the last field, so its length now announces more bytes than are left.
    rsaTruncated.resize(rsaTruncated.size() - 10);
    EXPECT_PROTOCOL_ERROR(SSHSignatureVerifier::verify(signatureBlob("rsa-sha2-256", Bytes(256, 1)), toBytes("x"),
                                                       rsaTruncated),
                          "truncated message");
}

} // namespace
} // namespace sorvel::ssh
