// Algorithm preferences, KEXINIT wire form, negotiation, markers and the guess check.
#include <gtest/gtest.h>

#include "SSHTestSupport.h"
#include "SorvelSSH/Kex/KexInitMessage.h"
#include "SorvelSSH/Kex/KexNegotiation.h"

using namespace sorvel::ssh;
using sorvel::ssh::test::hex;

namespace {

using Names = std::vector<std::string>;

KexInitMessage clientInit(bool markers = true)
{
    return KexInitMessage::client(AlgorithmPreferences(), hex("00112233445566778899aabbccddeeff"), markers);
}

KexInitMessage opensshServer()
{
    KexInitMessage m;
    m.cookie = Bytes(16, 0x5a);
    m.kex = {"sntrup761x25519-sha512@openssh.com",
             "curve25519-sha256",
             "curve25519-sha256@libssh.org",
             "ecdh-sha2-nistp256",
             "ecdh-sha2-nistp384",
             "ecdh-sha2-nistp521",
             "ext-info-s",
             "kex-strict-s-v00@openssh.com"};
    m.hostKey = {"rsa-sha2-512", "rsa-sha2-256", "ecdsa-sha2-nistp256", "ssh-ed25519"};
    m.encC2S = m.encS2C = {
        "chacha20-poly1305@openssh.com", "aes128-ctr", "aes192-ctr", "aes256-ctr", "aes128-gcm@openssh.com",
        "aes256-gcm@openssh.com"};
    m.macC2S = m.macS2C = {"umac-64-etm@openssh.com",
                           "hmac-sha2-256-etm@openssh.com",
                           "hmac-sha2-512-etm@openssh.com",
                           "hmac-sha2-256",
                           "hmac-sha2-512",
                           "hmac-sha1"};
    m.compC2S = m.compS2C = {"none", "zlib@openssh.com"};
    return m;
}

SSHError negotiationError(const KexInitMessage& client, const KexInitMessage& server)
{
    return sorvel::ssh::test::thrownSSHError([&] { KexNegotiation::negotiate(client, server); });
}

} // namespace

TEST(AlgorithmPreferences, Defaults)
{
    AlgorithmPreferences prefs;
    EXPECT_EQ(prefs.kex, (Names{"curve25519-sha256", "curve25519-sha256@libssh.org", "ecdh-sha2-nistp256",
                                "ecdh-sha2-nistp384", "ecdh-sha2-nistp521"}));
    EXPECT_EQ(prefs.hostKey, (Names{"ssh-ed25519", "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp384",
                                    "ecdsa-sha2-nistp521", "rsa-sha2-512", "rsa-sha2-256"}));
    EXPECT_EQ(prefs.ciphers, (Names{"aes256-gcm@openssh.com", "aes128-gcm@openssh.com", "aes256-ctr",
                                    "aes192-ctr", "aes128-ctr"}));
    // Encrypt-then-MAC first; the MAC-then-encrypt MACs are negotiated last.
    EXPECT_EQ(prefs.macs, (Names{"hmac-sha2-256-etm@openssh.com", "hmac-sha2-512-etm@openssh.com",
                                 "hmac-sha2-256", "hmac-sha2-512"}));
    Names hostKeys;
    for (auto h : allHostKeyAlgorithms()) {
        hostKeys.emplace_back(rawValue(h));
    }
    EXPECT_EQ(prefs.hostKey, hostKeys);
    AlgorithmPreferences changed;
    changed.macs.pop_back();
    EXPECT_NE(changed, prefs);
}

TEST(KexAlgorithm, NamesAndKeyTypes)
{
    EXPECT_EQ(kexAlgorithmFromRaw("curve25519-sha256@libssh.org"), KexAlgorithm::curve25519LibSSH);
    EXPECT_FALSE(kexAlgorithmFromRaw("diffie-hellman-group14-sha256").has_value());
    EXPECT_FALSE(kexAlgorithmFromRaw("ext-info-c").has_value());
    EXPECT_EQ(rawValue(KexAlgorithm::ecdhP521), "ecdh-sha2-nistp521");
    EXPECT_EQ(allKexAlgorithms().size(), 5U);
    EXPECT_EQ(hostKeyAlgorithmFromRaw("rsa-sha2-256"), HostKeyAlgorithm::rsaSHA256);
    EXPECT_FALSE(hostKeyAlgorithmFromRaw("ssh-rsa").has_value());
    EXPECT_EQ(keyType(HostKeyAlgorithm::rsaSHA512), "ssh-rsa");
    EXPECT_EQ(keyType(HostKeyAlgorithm::rsaSHA256), "ssh-rsa");
    EXPECT_EQ(keyType(HostKeyAlgorithm::ecdsaP384), "ecdsa-sha2-nistp384");
    EXPECT_EQ(keyType(HostKeyAlgorithm::ed25519), "ssh-ed25519");
}

TEST(KexInitMessage, ClientFromPreferences)
{
    AlgorithmPreferences prefs;
    auto first = KexInitMessage::client(prefs, Bytes(16, 1), true);
    Names kex = prefs.kex;
    kex.push_back("ext-info-c");
    kex.push_back("kex-strict-c-v00@openssh.com");
    EXPECT_EQ(first.kex, kex);
    EXPECT_EQ(first.encC2S, prefs.ciphers);
    EXPECT_EQ(first.encS2C, prefs.ciphers);
    EXPECT_EQ(first.macS2C, prefs.macs);
    EXPECT_EQ(first.compC2S, Names{"none"});
    EXPECT_EQ(first.compS2C, Names{"none"});
    EXPECT_TRUE(first.langC2S.empty() && first.langS2C.empty());
    EXPECT_FALSE(first.firstKexFollows);
    EXPECT_EQ(first.cookie, Bytes(16, 1));
    EXPECT_EQ(KexInitMessage::client(prefs, Bytes(16, 1), false).kex, prefs.kex);
}

TEST(KexInitMessage, WireForm)
{
    KexInitMessage m;
    m.cookie = Bytes(16, 0xAB);
    m.kex = {"a", "b"};
    m.hostKey = {"h"};
    m.firstKexFollows = true;
    Bytes expected = hex("14");
    expected.insert(expected.end(), 16, 0xAB);
    Bytes lists = hex("00000003 612c62  00000001 68"
                      "00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000"
                      "01 00000000");
    expected.insert(expected.end(), lists.begin(), lists.end());
    EXPECT_EQ(m.encode(), expected);
    EXPECT_EQ(KexInitMessage::decode(expected), m);
}

TEST(KexInitMessage, RoundTripAndDecodingFailures)
{
    auto m = opensshServer();
    Bytes wire = m.encode();
    EXPECT_EQ(KexInitMessage::decode(wire), m);
    // Any non-zero flag is true; bytes after the reserved word are ignored; its value is ignored too.
    Bytes flagged = wire;
    flagged[flagged.size() - 5] = 7;
    flagged[flagged.size() - 1] = 9;
    flagged.push_back(0);
    EXPECT_TRUE(KexInitMessage::decode(flagged).firstKexFollows);

    EXPECT_PROTOCOL_ERROR(KexInitMessage::decode(Bytes{}), "truncated message");
    Bytes wrong = wire;
    wrong[0] = 21;
    EXPECT_PROTOCOL_ERROR(KexInitMessage::decode(wrong), "expected KEXINIT");
    for (std::size_t cut = 1; cut < wire.size(); ++cut) {
        SCOPED_TRACE(cut);
        EXPECT_PROTOCOL_ERROR(KexInitMessage::decode(ByteView(wire).first(cut)), "truncated message");
    }
    // A name-list with a huge length fails without reading past the payload.
    Bytes huge = hex("14");
    huge.insert(huge.end(), 16, 0);
    Bytes tail = hex("ffffffff 41");
    huge.insert(huge.end(), tail.begin(), tail.end());
    EXPECT_PROTOCOL_ERROR(KexInitMessage::decode(huge), "truncated message");
}

TEST(KexNegotiation, ChooseTakesTheClientsOrder)
{
    EXPECT_EQ(KexNegotiation::choose({"a", "b", "c"}, {"c", "b"}), std::optional<std::string>("b"));
    EXPECT_EQ(KexNegotiation::choose({"a"}, {"A"}), std::nullopt);
    EXPECT_EQ(KexNegotiation::choose({}, {"a"}), std::nullopt);
    EXPECT_EQ(KexNegotiation::choose({"a"}, {}), std::nullopt);
}

TEST(KexNegotiation, AgainstAnOpenSSHServer)
{
    auto result = KexNegotiation::negotiate(clientInit(), opensshServer());
    EXPECT_EQ(result.kex, KexAlgorithm::curve25519);
    EXPECT_EQ(result.hostKey, HostKeyAlgorithm::ed25519);
    EXPECT_EQ(result.cipherC2S, CipherAlgorithm::aes256gcm);
    EXPECT_EQ(result.cipherS2C, CipherAlgorithm::aes256gcm);
    EXPECT_FALSE(result.macC2S.has_value());
    EXPECT_FALSE(result.macS2C.has_value());
    EXPECT_TRUE(result.strict);
    EXPECT_TRUE(result.peerSupportsExtInfo);
    auto description = result.publicDescription();
    EXPECT_EQ(description, (NegotiatedAlgorithms{"curve25519-sha256", "ssh-ed25519", "aes256-gcm@openssh.com",
                                                 "aes256-gcm@openssh.com", "<implicit>", "<implicit>"}));
}

TEST(KexNegotiation, ClientOrderWinsOverTheServers)
{
    auto server = opensshServer();
    server.kex = {"ecdh-sha2-nistp256", "curve25519-sha256"};
    EXPECT_EQ(KexNegotiation::negotiate(clientInit(), server).kex, KexAlgorithm::curve25519);
    server.kex = {"curve25519-sha256@libssh.org"};
    EXPECT_EQ(KexNegotiation::negotiate(clientInit(), server).kex, KexAlgorithm::curve25519LibSSH);
}

TEST(KexNegotiation, MarkersNeverChosenAndOnlyTheRightSidesCount)
{
    auto server = opensshServer();
    server.kex = {"ext-info-c", "kex-strict-c-v00@openssh.com", "ecdh-sha2-nistp384"};
    auto result = KexNegotiation::negotiate(clientInit(), server);
    EXPECT_EQ(result.kex, KexAlgorithm::ecdhP384);
    EXPECT_FALSE(result.strict);
    EXPECT_FALSE(result.peerSupportsExtInfo);

    // A client list of only markers and unknown names has no key exchange.
    auto client = clientInit();
    client.kex = {"ext-info-c", "kex-strict-c-v00@openssh.com", "diffie-hellman-group14-sha256"};
    auto bare = opensshServer();
    bare.kex.push_back("ext-info-c");
    bare.kex.push_back("kex-strict-c-v00@openssh.com");
    bare.kex.push_back("diffie-hellman-group14-sha256");
    EXPECT_EQ(negotiationError(client, bare), SSHError::noCommonAlgorithm("key exchange"));
}

TEST(KexNegotiation, StrictNeedsBothMarkers)
{
    auto result = KexNegotiation::negotiate(clientInit(false), opensshServer());
    EXPECT_FALSE(result.strict);
    EXPECT_TRUE(result.peerSupportsExtInfo);
    auto server = opensshServer();
    server.kex.pop_back();
    EXPECT_FALSE(KexNegotiation::negotiate(clientInit(), server).strict);
}

TEST(KexNegotiation, ServerSideExtInfo)
{
    auto server = opensshServer();
    EXPECT_TRUE(KexNegotiation::negotiate(clientInit(), server, true).peerSupportsExtInfo);
    EXPECT_FALSE(KexNegotiation::negotiate(clientInit(false), server, true).peerSupportsExtInfo);
}

TEST(KexNegotiation, AEADNeedsNoMAC)
{
    auto server = opensshServer();
    server.encC2S = server.encS2C = {"aes256-gcm@openssh.com"};
    server.macC2S = {};
    server.macS2C = {"umac-128@openssh.com"};
    auto result = KexNegotiation::negotiate(clientInit(), server);
    EXPECT_FALSE(result.macC2S.has_value());
    EXPECT_FALSE(result.macS2C.has_value());
    EXPECT_EQ(result.publicDescription().macClientToServer, "<implicit>");
    EXPECT_EQ(result.publicDescription().macServerToClient, "<implicit>");
}

TEST(KexNegotiation, NoCommonAlgorithmOfEachKind)
{
    auto server = opensshServer();
    server.encC2S = {"chacha20-poly1305@openssh.com"};
    EXPECT_EQ(negotiationError(clientInit(), server), SSHError::noCommonAlgorithm("cipher"));

    server = opensshServer();
    server.encS2C = {"3des-cbc"};
    EXPECT_EQ(negotiationError(clientInit(), server), SSHError::noCommonAlgorithm("cipher"));

    server = opensshServer();
    server.encC2S = server.encS2C = {"aes128-ctr"};
    server.macC2S = server.macS2C = {"hmac-sha1", "umac-64@openssh.com"};
    EXPECT_EQ(negotiationError(clientInit(), server), SSHError::noCommonAlgorithm("MAC"));

    server = opensshServer();
    server.compC2S = {"zlib@openssh.com"};
    EXPECT_EQ(negotiationError(clientInit(), server), SSHError::noCommonAlgorithm("compression"));
    server = opensshServer();
    server.compS2C = {};
    EXPECT_EQ(negotiationError(clientInit(), server), SSHError::noCommonAlgorithm("compression"));
    // The client's choice must be "none" itself.
    auto client = clientInit();
    client.compC2S = {"zlib", "none"};
    server = opensshServer();
    server.compC2S = {"zlib", "none"};
    EXPECT_EQ(negotiationError(client, server), SSHError::noCommonAlgorithm("compression"));

    server = opensshServer();
    server.hostKey = {"ssh-rsa"};
    EXPECT_EQ(negotiationError(clientInit(), server), SSHError::noCommonAlgorithm("host key"));

    server = opensshServer();
    server.kex = {"diffie-hellman-group16-sha512"};
    EXPECT_EQ(negotiationError(clientInit(), server), SSHError::noCommonAlgorithm("key exchange"));
    EXPECT_EQ(SSHError::noCommonAlgorithm("MAC").errorDescription(),
              "No algorithm in common with the server for MAC.");
}

TEST(KexNegotiation, KindsInTheirOrder)
{
    // Key exchange is checked before the cipher, the cipher before the MAC, the MAC before compression.
    auto server = opensshServer();
    server.kex = {};
    server.encC2S = {};
    EXPECT_EQ(negotiationError(clientInit(), server), SSHError::noCommonAlgorithm("key exchange"));
    server = opensshServer();
    server.encC2S = server.encS2C = {"aes192-ctr"};
    server.macC2S = {};
    server.compC2S = {};
    EXPECT_EQ(negotiationError(clientInit(), server), SSHError::noCommonAlgorithm("MAC"));
}

TEST(KexNegotiation, CiphersMayDifferPerDirection)
{
    auto server = opensshServer();
    server.encS2C = {"aes128-ctr"};
    auto result = KexNegotiation::negotiate(clientInit(), server);
    EXPECT_EQ(result.cipherC2S, CipherAlgorithm::aes256gcm);
    EXPECT_EQ(result.cipherS2C, CipherAlgorithm::aes128ctr);
    EXPECT_FALSE(result.macC2S.has_value());
    EXPECT_EQ(result.macS2C, MACAlgorithm::hmacSHA256ETM);
    EXPECT_EQ(result.publicDescription().macServerToClient, "hmac-sha2-256-etm@openssh.com");
    EXPECT_EQ(result.publicDescription().cipherServerToClient, "aes128-ctr");
}

TEST(KexNegotiation, MACThenEncryptOnlyWhenNothingBetterIsShared)
{
    auto server = opensshServer();
    server.encC2S = server.encS2C = {"aes256-ctr"};
    EXPECT_EQ(KexNegotiation::negotiate(clientInit(), server).macC2S, MACAlgorithm::hmacSHA256ETM);
    server.macC2S = server.macS2C = {"hmac-sha2-512", "hmac-sha2-256"};
    EXPECT_EQ(KexNegotiation::negotiate(clientInit(), server).macC2S, MACAlgorithm::hmacSHA256);
}

TEST(KexNegotiation, GuessCheck)
{
    auto client = clientInit();
    auto server = opensshServer();
    server.kex = {"curve25519-sha256", "x"};
    server.hostKey = {"ssh-ed25519", "y"};
    EXPECT_FALSE(KexNegotiation::guessIsWrong(client, server));
    server.hostKey = {"ecdsa-sha2-nistp256", "ssh-ed25519"};
    EXPECT_TRUE(KexNegotiation::guessIsWrong(client, server));
    server.hostKey = {"ssh-ed25519"};
    server.kex = {"ecdh-sha2-nistp256"};
    EXPECT_TRUE(KexNegotiation::guessIsWrong(client, server));
    KexInitMessage a, b;
    EXPECT_FALSE(KexNegotiation::guessIsWrong(a, b));
    b.kex = {"curve25519-sha256"};
    EXPECT_TRUE(KexNegotiation::guessIsWrong(a, b));
}
