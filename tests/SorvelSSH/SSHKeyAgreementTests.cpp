// X25519 against RFC 7748, ECDH P-256/384/521 against RFC 5903, degenerate and invalid
// peer values, the exchange hash and the derivation of both directions' keys.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include "SSHTestSupport.h"
#include "SorvelSSH/Kex/KexEphemeral.h"
#include "SorvelSSH/Kex/KexMath.h"
#include "SorvelSSH/Wire/SSHWriter.h"

using namespace sorvel::ssh;
using sorvel::ssh::test::hex;
using sorvel::ssh::test::toHex;

namespace {

Bytes sha(const char* name, const Bytes& data)
{
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), out.data(), &n, EVP_get_digestbyname(name), nullptr);
    out.resize(n);
    return out;
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

Bytes sshString(const Bytes& b)
{
    Bytes out{std::uint8_t(b.size() >> 24), std::uint8_t(b.size() >> 16), std::uint8_t(b.size() >> 8),
              std::uint8_t(b.size())};
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

} // namespace

TEST(X25519, RFC7748Section52Vectors)
{
    auto scalarMult = [](const char* scalar, const char* u) {
        return toHex(
            KexEphemeral::fromPrivateKey(KexAlgorithm::curve25519, hex(scalar)).sharedSecret(hex(u)));
    };
    EXPECT_EQ(scalarMult("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
                         "e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c"),
              "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552");
    EXPECT_EQ(scalarMult("4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d",
                         "e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493"),
              "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957");
}

TEST(X25519, RFC7748Section61DiffieHellman)
{
    auto alice = KexEphemeral::fromPrivateKey(
        KexAlgorithm::curve25519, hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a"));
    auto bob =
        KexEphemeral::fromPrivateKey(KexAlgorithm::curve25519LibSSH,
                                     hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb"));
    EXPECT_EQ(toHex(alice.publicKey()), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    EXPECT_EQ(toHex(bob.publicKey()), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    const char* shared = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";
    EXPECT_EQ(toHex(alice.sharedSecret(bob.publicKey())), shared);
    EXPECT_EQ(toHex(bob.sharedSecret(alice.publicKey())), shared);
    EXPECT_EQ(alice.keyKind(), KexEphemeral::KeyKind::x25519);
    EXPECT_EQ(bob.keyKind(), KexEphemeral::KeyKind::x25519);
}

TEST(X25519, WrongLengthsAndDegenerateSecrets)
{
    auto key = KexEphemeral::generate(KexAlgorithm::curve25519);
    EXPECT_EQ(key.publicKey().size(), 32U);
    EXPECT_PROTOCOL_ERROR(key.sharedSecret(Bytes(31, 9)), "bad curve25519 public key");
    EXPECT_PROTOCOL_ERROR(key.sharedSecret(Bytes(33, 9)), "bad curve25519 public key");
    EXPECT_PROTOCOL_ERROR(key.sharedSecret(Bytes{}), "bad curve25519 public key");
    // Low-order points: zero, one, and the points of order 8; each gives the all-zero output.
    const char* lowOrder[] = {
        "0000000000000000000000000000000000000000000000000000000000000000",
        "0100000000000000000000000000000000000000000000000000000000000000",
        "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",
        "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157",
        "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
    };
    for (const char* point : lowOrder) {
        SCOPED_TRACE(point);
        EXPECT_PROTOCOL_ERROR(key.sharedSecret(hex(point)), "degenerate shared secret");
    }
}

namespace {

struct ECDHVector {
    const char* name;
    KexAlgorithm kex;
    const char* i;
    const char* gi; // empty when the RFC's value is not reproduced here
    const char* gr;
    const char* shared;
};

// RFC 5903 section 8.
const ECDHVector rfc5903[] = {
    {"P-256", KexAlgorithm::ecdhP256, "c88f01f510d9ac3f70a292daa2316de544e9aab8afe84049c62a9c57862d1433",
     "04dad0b65394221cf9b051e1feca5787d098dfe637fc90b9ef945d0c3772581180"
     "5271a0461cdb8252d61f1c456fa3e59ab1f45b33accf5f58389e0577b8990bb3",
     "04d12dfb5289c8d4f81208b70270398c342296970a0bccb74c736fc7554494bf63"
     "56fbf3ca366cc23e8157854c13c58d6aac23f046ada30f8353e74f33039872ab",
     "d6840f6b42f6edafd13116e0e12565202fef8e9ece7dce03812464d04b9442de"},
    {"P-384", KexAlgorithm::ecdhP384,
     "099f3c7034d4a2c699884d73a375a67f7624ef7c6b3c0f160647b67414dce655e35b538041e649ee3faef896783ab194",
     "04667842d7d180ac2cde6f74f37551f55755c7645c20ef73e31634fe72b4c55ee6de3ac808acb4bdb4c88732aee95f41aa"
     "9482ed1fc0eeb9cafc4984625ccfc23f65032149e0e144ada024181535a0f38eeb9fcff3c2c947dae69b4c634573a81c",
     "04e558dbef53eecde3d3fccfc1aea08a89a987475d12fd950d83cfa41732bc509d0d1ac43a0336def96fda41d0774a3571"
     "dcfbec7aacf3196472169e838430367f66eebe3c6e70c416dd5f0c68759dd1fff83fa40142209dff5eaad96db9e6386c",
     "11187331c279962d93d604243fd592cb9d0a926f422e47187521287e7156c5c4d603135569b9e9d09cf5d4a270f59746"},
    {"P-521", KexAlgorithm::ecdhP521,
     "0037ade9319a89f4dabdb3ef411aaccca5123c61acab57b5393dce47608172a095aa85a30fe1c2952c6771d937ba9777f5957b2"
     "639"
     "bab072462f68c27a57382d4a52",
     "",
     "04"
     "00d0b3975ac4b799f5bea16d5e13e9af971d5e9b984c9f39728b5e5739735a219b97c356436adc6e95bb0352f6be64a6c2912d4"
     "ef2d0"
     "433ced2b6171640012d9460f"
     "015c68226383956e3bd066e797b623c27ce0eac2f551a10c2c724d9852077b87220b6536c5c408a1d2aebb8e86d678ae49cb570"
     "91f47"
     "32296579ab44fcd17f0fc56a",
     "01144c7d79ae6956bc8edb8e7c787c4521cb086fa64407f97894e5e6b2d79b04d1427e73ca4baa240a34786859810c06b3c715a"
     "3a8"
     "cc3151f2bee417996d19f3ddea"},
};

} // namespace

TEST(ECDH, RFC5903Vectors)
{
    for (const auto& v : rfc5903) {
        SCOPED_TRACE(v.name);
        auto key = KexEphemeral::fromPrivateKey(v.kex, hex(v.i));
        if (*v.gi != '\0') {
            EXPECT_EQ(toHex(key.publicKey()), v.gi);
        }
        Bytes secret = key.sharedSecret(hex(v.gr));
        EXPECT_EQ(toHex(secret), v.shared);
    }
}

TEST(ECDH, GeneratedKeysAgreeAtFullLength)
{
    struct Case {
        KexAlgorithm kex;
        std::size_t publicLength;
        std::size_t secretLength;
    };
    for (auto c : {Case{KexAlgorithm::curve25519, 32, 32}, Case{KexAlgorithm::curve25519LibSSH, 32, 32},
                   Case{KexAlgorithm::ecdhP256, 65, 32}, Case{KexAlgorithm::ecdhP384, 97, 48},
                   Case{KexAlgorithm::ecdhP521, 133, 66}}) {
        SCOPED_TRACE(std::string(rawValue(c.kex)));
        auto client = KexEphemeral::generate(c.kex);
        auto server = KexEphemeral::generate(c.kex);
        EXPECT_EQ(client.algorithm(), c.kex);
        ASSERT_EQ(client.publicKey().size(), c.publicLength);
        if (c.publicLength != 32) {
            EXPECT_EQ(client.publicKey()[0], 0x04);
        }
        EXPECT_NE(client.publicKey(), server.publicKey());
        Bytes a = client.sharedSecret(server.publicKey());
        Bytes b = server.sharedSecret(client.publicKey());
        EXPECT_EQ(a.size(), c.secretLength);
        EXPECT_EQ(a, b);
    }
}

TEST(ECDH, PeerValuesThatAreNotPointsOfTheCurve)
{
    for (const auto& v : rfc5903) {
        SCOPED_TRACE(v.name);
        auto key = KexEphemeral::fromPrivateKey(v.kex, hex(v.i));
        Bytes good = hex(v.gr);
        const std::size_t field = (good.size() - 1) / 2;

        Bytes offCurve = good;
        offCurve.back() ^= 0x01;
        EXPECT_PROTOCOL_ERROR(key.sharedSecret(offCurve), "invalid ephemeral public key");

        Bytes compressed(good.begin(), good.begin() + 1 + static_cast<std::ptrdiff_t>(field));
        compressed[0] = std::uint8_t(0x02 | (good.back() & 1));
        EXPECT_PROTOCOL_ERROR(key.sharedSecret(compressed), "invalid ephemeral public key");

        Bytes hybrid = good;
        hybrid[0] = std::uint8_t(0x06 | (good.back() & 1));
        EXPECT_PROTOCOL_ERROR(key.sharedSecret(hybrid), "invalid ephemeral public key");

        EXPECT_PROTOCOL_ERROR(key.sharedSecret(hex("00")), "invalid ephemeral public key");
        EXPECT_PROTOCOL_ERROR(key.sharedSecret(Bytes{}), "invalid ephemeral public key");
        EXPECT_PROTOCOL_ERROR(key.sharedSecret(ByteView(good).first(good.size() - 1)),
                              "invalid ephemeral public key");

        Bytes zeros(good.size(), 0);
        zeros[0] = 0x04;
        EXPECT_PROTOCOL_ERROR(key.sharedSecret(zeros), "invalid ephemeral public key");

        Bytes beyondField(good.size(), 0xff);
        beyondField[0] = 0x04;
        EXPECT_PROTOCOL_ERROR(key.sharedSecret(beyondField), "invalid ephemeral public key");
    }
    // A point of another curve.
    auto p256 = KexEphemeral::generate(KexAlgorithm::ecdhP256);
    auto p384 = KexEphemeral::generate(KexAlgorithm::ecdhP384);
    EXPECT_PROTOCOL_ERROR(p256.sharedSecret(p384.publicKey()), "invalid ephemeral public key");
    EXPECT_PROTOCOL_ERROR(p384.sharedSecret(p256.publicKey()), "invalid ephemeral public key");
    // And an X25519 value for a NIST key.
    EXPECT_PROTOCOL_ERROR(p256.sharedSecret(Bytes(32, 9)), "invalid ephemeral public key");
}

TEST(ECDH, PrivateKeysOutsideTheGroupAreRefused)
{
    EXPECT_PROTOCOL_ERROR(KexEphemeral::fromPrivateKey(KexAlgorithm::ecdhP256, Bytes(32, 0)),
                          "invalid ephemeral private key");
    EXPECT_PROTOCOL_ERROR(KexEphemeral::fromPrivateKey(KexAlgorithm::ecdhP256, Bytes(32, 0xff)),
                          "invalid ephemeral private key");
    EXPECT_PROTOCOL_ERROR(KexEphemeral::fromPrivateKey(KexAlgorithm::ecdhP384, Bytes(32, 1)),
                          "invalid ephemeral private key");
    EXPECT_PROTOCOL_ERROR(KexEphemeral::fromPrivateKey(KexAlgorithm::curve25519, Bytes(31, 1)),
                          "invalid ephemeral private key");
}

TEST(SSHHash, ChosenByTheKeyExchange)
{
    EXPECT_EQ(hashForKex(KexAlgorithm::curve25519), SSHHash::sha256);
    EXPECT_EQ(hashForKex(KexAlgorithm::curve25519LibSSH), SSHHash::sha256);
    EXPECT_EQ(hashForKex(KexAlgorithm::ecdhP256), SSHHash::sha256);
    EXPECT_EQ(hashForKex(KexAlgorithm::ecdhP384), SSHHash::sha384);
    EXPECT_EQ(hashForKex(KexAlgorithm::ecdhP521), SSHHash::sha512);
    EXPECT_EQ(toHex(hash(SSHHash::sha256, toBytes("abc"))),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(toHex(hash(SSHHash::sha384, toBytes("abc"))),
              "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed"
              "8086072ba1e7cc2358baeca134c825a7");
    EXPECT_EQ(toHex(hash(SSHHash::sha512, {toBytes("a"), toBytes("bc")})),
              "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
              "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
    EXPECT_EQ(digestLength(SSHHash::sha384), 48U);
}

TEST(KexMath, ExchangeHashInputOrderAndMpint)
{
    ExchangeHashInput in;
    in.clientVersion = std::string(clientIdentification);
    in.serverVersion = "SSH-2.0-OpenSSH_9.2p1 Debian-2";
    in.clientKexInit = hex("14 01 02");
    in.serverKexInit = hex("14 03");
    in.hostKeyBlob = hex("00 00 00 0b 73 73 68 2d 65 64 32 35 35 31 39");
    in.clientPublic = Bytes(32, 0x11);
    in.serverPublic = Bytes(32, 0x22);
    for (Bytes secret : {hex("00 7f 10"), hex("80 01"), hex("7f 02"), Bytes(32, 0xC3)}) {
        in.sharedSecret = secret;
        Bytes expected =
            concat({sshString(toBytes(in.clientVersion)), sshString(toBytes(in.serverVersion)),
                    sshString(in.clientKexInit), sshString(in.serverKexInit), sshString(in.hostKeyBlob),
                    sshString(in.clientPublic), sshString(in.serverPublic), encodeMPInt(secret)});
        EXPECT_EQ(KexMath::exchangeHash(SSHHash::sha256, in), sha("SHA256", expected));
        EXPECT_EQ(KexMath::exchangeHash(SSHHash::sha512, in).size(), 64U);
    }
    // A leading zero byte is dropped; a first byte of 0x80 or more gets a zero byte in front.
    EXPECT_EQ(encodeMPInt(hex("00 7f 10")), hex("00 00 00 02 7f 10"));
    EXPECT_EQ(encodeMPInt(hex("80 01")), hex("00 00 00 03 00 80 01"));
    EXPECT_EQ(clientIdentification, "SSH-2.0-Sorvel_1.0");
}

TEST(KexMath, DeriveKeyExtendsWithTheBlocksSoFar)
{
    Bytes k = hex("80 11 22 33");
    Bytes h = Bytes(32, 0x48);
    Bytes sid = Bytes(32, 0x53);
    Bytes kmp = encodeMPInt(k);
    Bytes k1 = sha("SHA256", concat({kmp, h, toBytes("E"), sid}));
    Bytes k2 = sha("SHA256", concat({kmp, h, k1}));
    Bytes k3 = sha("SHA256", concat({kmp, h, k1, k2}));
    // hmac-sha2-512 needs 64 bytes from a 32-byte hash: K1 and K2 joined.
    EXPECT_EQ(KexMath::deriveKey(SSHHash::sha256, k, h, 'E', sid, 64), concat({k1, k2}));
    Bytes three = concat({k1, k2, k3});
    EXPECT_EQ(KexMath::deriveKey(SSHHash::sha256, k, h, 'E', sid, 80),
              Bytes(three.begin(), three.begin() + 80));
    // aes192-ctr: the first 24 bytes of K1.
    Bytes c1 = sha("SHA256", concat({kmp, h, toBytes("C"), sid}));
    EXPECT_EQ(KexMath::deriveKey(SSHHash::sha256, k, h, 'C', sid, 24), Bytes(c1.begin(), c1.begin() + 24));
    // SHA-512 exchanges derive with SHA-512.
    Bytes a512 = sha("SHA512", concat({kmp, h, toBytes("A"), sid}));
    EXPECT_EQ(KexMath::deriveKey(SSHHash::sha512, k, h, 'A', sid, 12),
              Bytes(a512.begin(), a512.begin() + 12));
}

namespace {

NegotiatedKex negotiated(CipherAlgorithm c2s, std::optional<MACAlgorithm> m2s, CipherAlgorithm s2c,
                         std::optional<MACAlgorithm> m2c)
{
    return {KexAlgorithm::curve25519, HostKeyAlgorithm::ed25519, c2s, s2c, m2s, m2c, true, false};
}

// Whether `sealer` and a protection made from the given material speak the same packets.
void expectInterop(PacketProtection& sealer, CipherAlgorithm cipher, std::optional<MACAlgorithm> mac,
                   const Bytes& key, const Bytes& iv, const std::optional<Bytes>& macKey)
{
    std::optional<ByteView> macView;
    if (macKey) {
        macView = ByteView(*macKey);
    }
    PacketProtection opener(cipher, mac, key, iv, macView);
    InboundBuffer buffer;
    buffer.append(sealer.seal(toBytes("\x5e"
                                      "derived"),
                              {}, 3));
    EXPECT_EQ(opener.open(buffer, 3), toBytes("\x5e"
                                              "derived"));
}

} // namespace

TEST(KexMath, MakeProtectionsUsesTheLettersOfEachDirection)
{
    Bytes k = Bytes(32, 0x9A);
    Bytes h = Bytes(32, 0x01);
    Bytes sid = Bytes(32, 0x02);
    auto derive = [&](char letter, std::size_t n) {
        return KexMath::deriveKey(SSHHash::sha256, k, h, letter, sid, n);
    };

    auto gcm = negotiated(CipherAlgorithm::aes256gcm, std::nullopt, CipherAlgorithm::aes256gcm, std::nullopt);
    auto pairGCM = KexMath::makeProtections(gcm, SSHHash::sha256, k, h, sid);
    EXPECT_EQ(pairGCM.c2s->iv(), derive('A', 12));
    EXPECT_EQ(pairGCM.s2c->iv(), derive('B', 12));
    expectInterop(*pairGCM.c2s, CipherAlgorithm::aes256gcm, std::nullopt, derive('C', 32), derive('A', 12),
                  std::nullopt);
    expectInterop(*pairGCM.s2c, CipherAlgorithm::aes256gcm, std::nullopt, derive('D', 32), derive('B', 12),
                  std::nullopt);

    auto mixed = negotiated(CipherAlgorithm::aes192ctr, MACAlgorithm::hmacSHA512, CipherAlgorithm::aes128ctr,
                            MACAlgorithm::hmacSHA256ETM);
    auto pairMixed = KexMath::makeProtections(mixed, SSHHash::sha256, k, h, sid);
    EXPECT_EQ(pairMixed.c2s->mode(), ProtectionMode::ctrWithMAC);
    EXPECT_EQ(pairMixed.s2c->mode(), ProtectionMode::encryptThenMAC);
    expectInterop(*pairMixed.c2s, CipherAlgorithm::aes192ctr, MACAlgorithm::hmacSHA512, derive('C', 24),
                  derive('A', 16), derive('E', 64));
    expectInterop(*pairMixed.s2c, CipherAlgorithm::aes128ctr, MACAlgorithm::hmacSHA256ETM, derive('D', 16),
                  derive('B', 16), derive('F', 32));
}

TEST(KexMath, ARepeatedExchangeKeepsTheFirstSessionID)
{
    Bytes k = Bytes(32, 0x31);
    Bytes firstH = Bytes(32, 0xAA);
    Bytes secondH = Bytes(32, 0xBB);
    EXPECT_NE(KexMath::deriveKey(SSHHash::sha256, k, secondH, 'C', firstH, 32),
              KexMath::deriveKey(SSHHash::sha256, k, secondH, 'C', secondH, 32));
    auto gcm = negotiated(CipherAlgorithm::aes128gcm, std::nullopt, CipherAlgorithm::aes128gcm, std::nullopt);
    auto rekeyed = KexMath::makeProtections(gcm, SSHHash::sha256, k, secondH, firstH);
    auto alone = KexMath::makeProtections(gcm, SSHHash::sha256, k, secondH, secondH);
    EXPECT_NE(rekeyed.c2s->iv(), alone.c2s->iv());
}

TEST(KexMath, AFullExchangeBetweenTwoSides)
{
    for (auto kex : allKexAlgorithms()) {
        SCOPED_TRACE(std::string(rawValue(kex)));
        auto client = KexEphemeral::generate(kex);
        auto server = KexEphemeral::generate(kex);
        Bytes kc = client.sharedSecret(server.publicKey());
        Bytes ks = server.sharedSecret(client.publicKey());
        ExchangeHashInput in;
        in.clientVersion = std::string(clientIdentification);
        in.serverVersion = "SSH-2.0-Test";
        in.clientKexInit = hex("14");
        in.serverKexInit = hex("14");
        in.hostKeyBlob = hex("00");
        in.clientPublic = client.publicKey();
        in.serverPublic = server.publicKey();
        in.sharedSecret = kc;
        auto hashKind = hashForKex(kex);
        Bytes h = KexMath::exchangeHash(hashKind, in);
        EXPECT_EQ(h.size(), digestLength(hashKind));
        auto n = negotiated(CipherAlgorithm::aes256ctr, MACAlgorithm::hmacSHA512ETM,
                            CipherAlgorithm::aes128gcm, std::nullopt);
        auto ours = KexMath::makeProtections(n, hashKind, kc, h, h);
        auto theirs = KexMath::makeProtections(n, hashKind, ks, h, h);
        InboundBuffer buffer;
        buffer.append(ours.c2s->seal(hex("05 01 02"), {}, 0));
        EXPECT_EQ(theirs.c2s->open(buffer, 0), hex("05 01 02"));
        buffer.append(theirs.s2c->seal(hex("06"), {}, 0));
        EXPECT_EQ(ours.s2c->open(buffer, 0), hex("06"));
    }
}
