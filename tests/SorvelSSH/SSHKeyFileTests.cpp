// The key-file reader against the real tools: every form ssh-keygen writes (OpenSSH unencrypted and
// under each cipher, PEM, PKCS #8) and what openssl writes beside it must give the key the tools see,
// with the same fingerprint and signatures they accept. Then the files no tool writes: each malformed
// container, DER structure and armour gets its own message and never a crash.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "SorvelSSH/Crypto/AESCTR.h"
#include "SorvelSSH/Keys/BcryptPBKDF.h"
#include "SorvelSSH/Keys/DER.h"
#include "SorvelSSH/Keys/SSHPrivateKeyParser.h"
#include "tests/SorvelSSH/SSHKeyTestSupport.h"
#include "tests/SorvelSSH/SSHTestSupport.h"

namespace sorvel::ssh {
namespace {

using test::KeyWorkshop;
using test::mustRun;
using test::OpenSSHContainer;
using test::sshWire;
using test::thrownSSHError;
namespace Parser = SSHPrivateKeyParser;

SSHPrivateKey parseText(const std::string& text, const std::optional<std::string>& passphrase = std::nullopt)
{
    return Parser::parse(asBytes(text), passphrase);
}

SSHError refusal(const std::string& text, const std::optional<std::string>& passphrase = std::nullopt)
{
    return thrownSSHError([&] { parseText(text, passphrase); });
}

SSHError keyFormat(const std::string& message)
{
    return SSHError::unsupportedKeyFormat(message);
}

const std::vector<std::string> tableCiphers = {"aes128-ctr",
                                               "aes192-ctr",
                                               "aes256-ctr",
                                               "aes128-cbc",
                                               "aes256-cbc",
                                               "aes128-gcm@openssh.com",
                                               "aes256-gcm@openssh.com"};

struct OracleCase {
    const char* name;
    const char* type;
    const char* bits;
    const char* pemLabel; // the armour of `-m PEM`; null when ssh-keygen has no PEM form of the type
};

class SSHKeyFileOracle : public ::testing::TestWithParam<OracleCase> {};

TEST_P(SSHKeyFileOracle, EveryFormGivesTheKeySSHKeygenSees)
{
    const auto& param = GetParam();
    KeyWorkshop workshop;
    auto base = workshop.generate("base", param.type, param.bits, std::string("comment of ") + param.name);
    struct Form {
        std::string path;
        std::optional<std::string> passphrase;
        std::string comment;
    };
    std::vector<Form> forms{{base.path, std::nullopt, std::string("comment of ") + param.name}};
    for (const auto& cipher : tableCiphers) {
        forms.push_back(
            {workshop.rewrite(base.path, "encrypted-" + cipher, "pass phrase", {"-Z", cipher, "-a", "2"}),
             "pass phrase", forms[0].comment});
    }
    if (param.pemLabel != nullptr) {
        std::string pem = workshop.rewrite(base.path, "pem", "", {"-m", "PEM"});
        EXPECT_NE(test::readFile(pem).find(std::string("-----BEGIN ") + param.pemLabel + "-----"),
                  std::string::npos);
        std::string pkcs8 = workshop.rewrite(base.path, "pkcs8", "", {"-m", "PKCS8"});
        EXPECT_NE(test::readFile(pkcs8).find("-----BEGIN PRIVATE KEY-----"), std::string::npos);
        forms.push_back({pem, std::nullopt, ""});
        forms.push_back({pkcs8, std::nullopt, ""});
    }
    for (const auto& form : forms) {
        SCOPED_TRACE(form.path);
        std::string text = test::readFile(form.path);
        EXPECT_EQ(Parser::isEncrypted(asBytes(text)), form.passphrase.has_value());
        auto key = Parser::load(form.path, form.passphrase);
        EXPECT_EQ(key.publicKey().openSSHString(),
                  KeyWorkshop::publicLine(form.path, form.passphrase.value_or("")));
        EXPECT_EQ(key.publicKey().openSSHString(), base.publicLine);
        EXPECT_EQ(key.fingerprintSHA256(), KeyWorkshop::fingerprint(form.path));
        EXPECT_EQ(key.comment(), form.comment);
        for (const auto& algorithm : key.signatureAlgorithms()) {
            EXPECT_TRUE(workshop.verifiesWithSSHKeygen(key, algorithm, base.publicLine)) << algorithm;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, SSHKeyFileOracle,
                         ::testing::Values(OracleCase{"ed25519", "ed25519", "", nullptr},
                                           OracleCase{"ecdsa256", "ecdsa", "256", "EC PRIVATE KEY"},
                                           OracleCase{"ecdsa384", "ecdsa", "384", "EC PRIVATE KEY"},
                                           OracleCase{"ecdsa521", "ecdsa", "521", "EC PRIVATE KEY"},
                                           OracleCase{"rsa2048", "rsa", "2048", "RSA PRIVATE KEY"},
                                           OracleCase{"rsa3072", "rsa", "3072", "RSA PRIVATE KEY"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The public line of the raw Ed25519 key openssl reports for a private key file.
std::string opensslEd25519Line(const std::string& path)
{
    KeyWorkshop scratch;
    std::string der = scratch.path("public.der");
    mustRun({"openssl", "pkey", "-in", path, "-pubout", "-outform", "DER", "-out", der});
    std::string spki = test::readFile(der);
    Bytes raw = toBytes(spki.substr(spki.size() - 32));
    return "ssh-ed25519 " +
           Base64::encode(sshWire([&](SSHWriter& w) { w.string("ssh-ed25519").string(raw); }));
}

TEST(SSHKeyFile, Ed25519InPKCS8FromOpenSSL)
{
    KeyWorkshop workshop;
    std::string path = workshop.path("ed25519.pem");
    mustRun({"openssl", "genpkey", "-algorithm", "ed25519", "-out", path});
    std::string line = opensslEd25519Line(path);
    auto key = Parser::load(path, std::nullopt);
    EXPECT_EQ(key.keyType(), SSHPrivateKey::KeyType::ed25519);
    EXPECT_EQ(key.publicKey().openSSHString(), line);
    EXPECT_EQ(key.comment(), "");
    EXPECT_EQ(key.fingerprintSHA256(), KeyWorkshop::fingerprint(workshop.write("ed25519.pub", line + "\n")));
    EXPECT_TRUE(workshop.verifiesWithSSHKeygen(key, "ssh-ed25519", line));
}

TEST(SSHKeyFile, EncryptedPEMAndPKCS8FilesAreRefusedWithAdviceToConvert)
{
    const auto advice = keyFormat("encrypted PEM keys are not supported; convert with ssh-keygen -p");
    KeyWorkshop workshop;
    std::string rsa = workshop.path("rsa.pem");
    mustRun({"openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", rsa});
    std::string ec = workshop.path("ec.pem");
    mustRun({"openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", ec});
    std::vector<std::string> files;
    for (const std::string& plain : {rsa, ec}) {
        std::string legacy = plain + ".legacy";
        mustRun({"openssl", "pkey", "-in", plain, "-traditional", "-aes128", "-passout", "pass:pw", "-out",
                 legacy});
        std::string pkcs8 = plain + ".pkcs8";
        mustRun({"openssl", "pkey", "-in", plain, "-aes256", "-passout", "pass:pw", "-out", pkcs8});
        files.push_back(legacy);
        files.push_back(pkcs8);
    }
    ASSERT_NE(test::readFile(files[0]).find("Proc-Type: 4,ENCRYPTED"), std::string::npos);
    ASSERT_NE(test::readFile(files[1]).find("-----BEGIN ENCRYPTED PRIVATE KEY-----"), std::string::npos);
    for (const auto& file : files) {
        SCOPED_TRACE(file);
        std::string text = test::readFile(file);
        EXPECT_TRUE(Parser::isEncrypted(asBytes(text)));
        EXPECT_EQ(refusal(text), advice);
        EXPECT_EQ(refusal(text, "pw"), advice);
    }
    // Hyphens are not needed for the encrypted PKCS #8 words; an OpenSSH armour wins over both.
    EXPECT_EQ(refusal("BEGIN ENCRYPTED PRIVATE KEY\n"), advice);
    auto openssh = workshop.generate("ed", "ed25519");
    std::string mixed = "Proc-Type: 4,ENCRYPTED\n" + test::readFile(openssh.path);
    EXPECT_FALSE(Parser::isEncrypted(asBytes(mixed)));
    EXPECT_EQ(parseText(mixed).publicKey().openSSHString(), openssh.publicLine);
}

TEST(SSHKeyFile, ArmourAroundTheSameKeyMayVary)
{
    KeyWorkshop workshop;
    auto base = workshop.generate("ecdsa", "ecdsa", "256");
    std::string pem = test::readFile(workshop.rewrite(base.path, "pem", "", {"-m", "PEM"}));
    for (const std::string& text : {test::readFile(base.path), pem}) {
        std::string crlf;
        for (char c : text) {
            crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        }
        std::string header = text;
        header.insert(header.find('\n') + 1, "Comment: a header line\n");
        const std::string variants[] = {text + "\n\n", crlf, "text before the key\n" + text + "and after\n",
                                        header};
        for (const auto& variant : variants) {
            EXPECT_EQ(parseText(variant).publicKey().openSSHString(), base.publicLine) << variant;
        }
    }
}

TEST(SSHKeyFile, PEMArmourRules)
{
    const std::string body = "MAMCAQU=\n";
    EXPECT_EQ(Parser::pemBody("-----BEGIN X-----\n" + body + "-----END X-----\n", "X"),
              test::hex("30 03 02 01 05"));
    EXPECT_EQ(Parser::pemBody("-----BEGIN X-----\u2028MAMC\u0085AQU=\v-----END X-----", "X"),
              test::hex("30 03 02 01 05"));
    const auto missing = keyFormat("missing PEM armor");
    EXPECT_EQ(thrownSSHError([&] { Parser::pemBody("-----BEGIN X-----\n" + body, "X"); }), missing);
    EXPECT_EQ(thrownSSHError([&] { Parser::pemBody("-----END X-----\n-----BEGIN X-----\n" + body, "X"); }),
              missing);
    EXPECT_EQ(thrownSSHError([&] { Parser::pemBody("-----begin x-----\n" + body + "-----end x-----", "X"); }),
              missing);
    EXPECT_EQ(thrownSSHError([&] { Parser::pemBody("-----BEGIN X-----\nMAMC*QU=\n-----END X-----", "X"); }),
              keyFormat("invalid base64"));
    EXPECT_EQ(thrownSSHError([&] { Parser::pemBody("-----BEGIN X-----\nMAMCAQ\n-----END X-----", "X"); }),
              keyFormat("invalid base64"));
    // The format tests run over the whole text; an armour of its own with a broken body keeps its message.
    EXPECT_EQ(refusal("-----BEGIN RSA PRIVATE KEY-----\n%%%%\n-----END RSA PRIVATE KEY-----\n"),
              keyFormat("invalid base64"));
    EXPECT_EQ(refusal("-----BEGIN OPENSSH PRIVATE KEY-----\nAAAA\n"), missing);
}

TEST(SSHKeyFile, TextAndSizeLimits)
{
    EXPECT_EQ(refusal("\xff\xfe key"), keyFormat("not a text key file"));
    EXPECT_EQ(refusal(""), keyFormat("unrecognized private key format"));
    EXPECT_EQ(refusal("-----BEGIN CERTIFICATE-----\nMAMCAQU=\n-----END CERTIFICATE-----\n"),
              keyFormat("unrecognized private key format"));
    EXPECT_EQ(refusal(std::string(Parser::maximumFileSize + 1, 'A')), keyFormat("key file too large"));
    EXPECT_FALSE(Parser::isEncrypted(asBytes("\xff")));
    EXPECT_FALSE(Parser::isEncrypted(
        asBytes("-----BEGIN OPENSSH PRIVATE KEY-----\n@@\n-----END OPENSSH PRIVATE KEY-----")));
}

// The fields of the private section of an unencrypted Ed25519 container.
struct Ed25519Section {
    Bytes publicKey;
    Bytes privateKey;
    std::string comment;

    static Ed25519Section of(const OpenSSHContainer& c)
    {
        SSHReader reader(c.section);
        reader.uint32();
        reader.uint32();
        reader.utf8();
        Ed25519Section s;
        s.publicKey = reader.string();
        s.privateKey = reader.string();
        s.comment = reader.utf8();
        return s;
    }

    Bytes bytes(std::uint32_t check2 = 0x5eed5eed) const
    {
        return test::privateSection(
            [&](SSHWriter& w) { w.string("ssh-ed25519").string(publicKey).string(privateKey); }, comment,
            0x5eed5eed, check2);
    }
};

TEST(SSHKeyFile, MalformedOpenSSHContainersGetTheirOwnMessages)
{
    KeyWorkshop workshop;
    auto ed = workshop.generate("ed", "ed25519", "", "kept comment");
    auto other = workshop.generate("other", "ed25519");
    const auto good = OpenSSHContainer::read(test::readFile(ed.path));
    const auto section = Ed25519Section::of(good);
    EXPECT_EQ(parseText(good.text()).comment(), "kept comment");

    struct Case {
        const char* what;
        std::function<void(OpenSSHContainer&)> change;
        SSHError expected;
    };
    const Case cases[] = {
        {"two keys", [](auto& c) { c.count = 2; }, keyFormat("multiple keys in one file")},
        {"no key", [](auto& c) { c.count = 0; }, keyFormat("multiple keys in one file")},
        {"another public key",
         [&](auto& c) { c.publicKey = OpenSSHContainer::read(test::readFile(other.path)).publicKey; },
         keyFormat("public/private key mismatch")},
        {"another inner public key",
         [&](auto& c) {
             auto s = section;
             s.publicKey = Ed25519Section::of(OpenSSHContainer::read(test::readFile(other.path))).publicKey;
             c.section = s.bytes();
         },
         keyFormat("bad ed25519 key")},
        {"a short private key",
         [&](auto& c) {
             auto s = section;
             s.privateKey.resize(32);
             c.section = s.bytes();
         },
         keyFormat("bad ed25519 key")},
        {"check values that differ", [&](auto& c) { c.section = section.bytes(0x12345678); },
         keyFormat("corrupt key")},
        {"an unknown key type",
         [&](auto& c) {
             c.section = test::privateSection([](SSHWriter& w) { w.string("ssh-dss").mpint(Bytes{1}); }, "");
         },
         keyFormat("key type ssh-dss")},
        {"a section longer than the file",
         [](auto& c) { c.sectionLength = static_cast<std::uint32_t>(c.section.size() + 1); },
         keyFormat("truncated key")},
        {"a section cut short", [](auto& c) { c.section.resize(c.section.size() - 40); },
         keyFormat("truncated key")},
        {"a negative ECDSA scalar",
         [](auto& c) {
             c.section = test::privateSection(
                 [](SSHWriter& w) {
                     w.string("ecdsa-sha2-nistp256")
                         .string("nistp256")
                         .string(Bytes(65, 4))
                         .string(Bytes{0x80, 1});
                 },
                 "");
         },
         keyFormat("truncated key")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto changed = good;
        c.change(changed);
        EXPECT_EQ(refusal(changed.text()), c.expected);
    }
    // A container cut anywhere gives "truncated key", never a crash.
    Bytes whole = good.bytes();
    for (std::size_t length = Parser::magic().size(); length < whole.size(); length += 7) {
        SCOPED_TRACE(length);
        EXPECT_EQ(refusal(test::armor(ByteView(whole).first(length), "OPENSSH PRIVATE KEY")),
                  keyFormat("truncated key"));
    }
    Bytes badMagic = whole;
    badMagic[3] ^= 0x20;
    EXPECT_EQ(refusal(test::armor(badMagic, "OPENSSH PRIVATE KEY")), keyFormat("bad openssh-key-v1 magic"));
    EXPECT_EQ(refusal(test::armor({}, "OPENSSH PRIVATE KEY")), keyFormat("bad openssh-key-v1 magic"));
    // Unencrypted: any passphrase, the KDF fields are not read.
    auto ignored = good;
    ignored.kdf = "scrypt";
    ignored.kdfOptions = Bytes{1, 2, 3};
    EXPECT_EQ(parseText(ignored.text(), "anything").publicKey().openSSHString(), ed.publicLine);
    EXPECT_EQ(parseText(ignored.text(), "").publicKey().openSSHString(), ed.publicLine);
}

// Decrypts an aes256-ctr section with the container's bcrypt parameters, lets `change` edit the
// plaintext, and encrypts it again: an encrypted file no tool would write.
OpenSSHContainer reencrypted(OpenSSHContainer c, const std::string& passphrase,
                             const std::function<void(Bytes&)>& change)
{
    auto [salt, rounds] = c.saltAndRounds();
    Bytes material = BcryptPBKDF::derive(asBytes(passphrase), salt, rounds, 48);
    ByteView view(material);
    Bytes plain = c.section;
    AESCTR(view.first(32), view.subspan(32, 16)).process(plain);
    change(plain);
    AESCTR(view.first(32), view.subspan(32, 16)).process(plain);
    c.section = plain;
    return c;
}

TEST(SSHKeyFile, EncryptedOpenSSHKeys)
{
    KeyWorkshop workshop;
    auto base = workshop.generate("ed", "ed25519");
    std::string ctr =
        test::readFile(workshop.rewrite(base.path, "ctr", "right", {"-Z", "aes256-ctr", "-a", "2"}));
    EXPECT_TRUE(Parser::isEncrypted(asBytes(ctr)));
    EXPECT_FALSE(Parser::isEncrypted(asBytes(test::readFile(base.path))));
    EXPECT_EQ(refusal(ctr), SSHError::wrongPassphrase());
    EXPECT_EQ(refusal(ctr, ""), SSHError::wrongPassphrase());
    for (const char* cipher : {"aes256-ctr", "aes256-cbc", "aes256-gcm@openssh.com"}) {
        std::string text = test::readFile(
            workshop.rewrite(base.path, std::string("wrong-") + cipher, "right", {"-Z", cipher, "-a", "2"}));
        EXPECT_EQ(refusal(text, "wrong"), SSHError::wrongPassphrase()) << cipher;
        EXPECT_EQ(parseText(text, "right").publicKey().openSSHString(), base.publicLine) << cipher;
    }
    // Ciphers ssh-keygen writes that are not in the table.
    for (const char* cipher : {"aes192-cbc", "chacha20-poly1305@openssh.com"}) {
        std::string text = test::readFile(
            workshop.rewrite(base.path, std::string("other-") + cipher, "right", {"-Z", cipher, "-a", "2"}));
        EXPECT_TRUE(Parser::isEncrypted(asBytes(text)));
        EXPECT_EQ(refusal(text, "right"), keyFormat(std::string("key cipher ") + cipher));
    }
    auto container = OpenSSHContainer::read(ctr);
    auto noKDF = container;
    noKDF.kdf = "none";
    EXPECT_EQ(refusal(noKDF.text(), "right"), keyFormat("key KDF none"));
    auto oddLength = container;
    oddLength.sectionLength = static_cast<std::uint32_t>(container.section.size() + 4);
    EXPECT_EQ(refusal(oddLength.text(), "right"), keyFormat("bad encrypted length"));
    auto cut = container;
    cut.section.resize(cut.section.size() - 16);
    cut.sectionLength = static_cast<std::uint32_t>(container.section.size());
    EXPECT_EQ(refusal(cut.text(), "right"), keyFormat("truncated key"));
    auto noRounds = container;
    noRounds.kdfOptions = sshWire([&](SSHWriter& w) { w.string(container.saltAndRounds().first).uint32(0); });
    EXPECT_EQ(refusal(noRounds.text(), "right"), keyFormat("invalid bcrypt_pbkdf parameters"));
    auto noSalt = container;
    noSalt.kdfOptions = sshWire([&](SSHWriter& w) { w.string(Bytes{}).uint32(2); });
    EXPECT_EQ(refusal(noSalt.text(), "right"), keyFormat("invalid bcrypt_pbkdf parameters"));
    // Check values that differ after decryption are what a wrong passphrase looks like.
    auto corrupt = reencrypted(container, "right", [](Bytes& plain) { plain[7] ^= 1; });
    EXPECT_EQ(refusal(corrupt.text(), "right"), SSHError::wrongPassphrase());
    auto fine = reencrypted(container, "right", [](Bytes&) {});
    EXPECT_EQ(parseText(fine.text(), "right").publicKey().openSSHString(), base.publicLine);
}

TEST(SSHKeyFile, APassphraseOpensTheKeyInEitherUnicodeForm)
{
    const std::string composed = "p\xC3\xA4ssw\xC3\xB6rd";     // "pässwörd" with U+00E4 and U+00F6
    const std::string decomposed = "pa\xCC\x88sswo\xCC\x88rd"; // the same with combining diaereses
    KeyWorkshop workshop;
    auto base = workshop.generate("ed", "ed25519");
    for (const auto& [stored, typed] : {std::pair{composed, decomposed}, std::pair{decomposed, composed}}) {
        std::string text = test::readFile(workshop.rewrite(base.path, "unicode", stored, {"-a", "2"}));
        EXPECT_EQ(parseText(text, typed).publicKey().openSSHString(), base.publicLine);
        EXPECT_EQ(parseText(text, stored).publicKey().openSSHString(), base.publicLine);
        EXPECT_EQ(refusal(text, "passwort"), SSHError::wrongPassphrase());
    }
}

// An EC public key as `openssl ec` derives it from a SEC1 file: the uncompressed point.
Bytes opensslECPoint(const std::string& path, std::size_t pointLength)
{
    KeyWorkshop scratch;
    std::string der = scratch.path("public.der");
    mustRun({"openssl", "ec", "-in", path, "-pubout", "-outform", "DER", "-out", der});
    std::string spki = test::readFile(der);
    return toBytes(spki.substr(spki.size() - pointLength));
}

TEST(SSHKeyFile, ECScalarsAreWidenedToTheCurveSize)
{
    // A P-256 scalar of 31 significant bytes, in a SEC1 file whose 32-byte key starts with a zero byte.
    Bytes scalar(32, 0x5a);
    scalar[0] = 0x00;
    std::string sec1 = test::armor(
        DER::sequence({DER::integer(Bytes{1}), DER::tlv(0x04, scalar),
                       DER::tlv(0xA0, DER::tlv(0x06, Bytes(DER::oidP256.begin(), DER::oidP256.end())))}),
        "EC PRIVATE KEY");
    KeyWorkshop workshop;
    std::string path = workshop.write("short.pem", sec1);
    Bytes point = opensslECPoint(path, 65);
    Bytes blob =
        sshWire([&](SSHWriter& w) { w.string("ecdsa-sha2-nistp256").string("nistp256").string(point); });
    EXPECT_EQ(parseText(sec1).publicKeyBlob(), blob);

    // The same scalar in an OpenSSH container (where the mpint drops the zero byte), and one of 33 bytes.
    OpenSSHContainer c{"none", "none", {}, 1, blob, {}, {}, std::nullopt};
    auto withScalar = [&](const Bytes& d) {
        return test::privateSection(
            [&](SSHWriter& w) { w.string("ecdsa-sha2-nistp256").string("nistp256").string(point).mpint(d); },
            "short");
    };
    c.section = withScalar(scalar);
    std::string openssh = workshop.write("short", c.text());
    EXPECT_EQ(parseText(c.text()).publicKeyBlob(), blob);
    EXPECT_EQ(KeyWorkshop::publicLine(openssh), "ecdsa-sha2-nistp256 " + Base64::encode(blob));
    Bytes tooLong(33, 0x11);
    c.section = withScalar(tooLong);
    EXPECT_EQ(refusal(c.text()), keyFormat("bad ECDSA scalar"));
    // A scalar that is no private key of the curve (zero) is refused.
    c.section = withScalar({});
    EXPECT_EQ(refusal(c.text()), keyFormat("invalid ECDSA private key"));
}

Bytes pkcs1Export(const SSHPrivateKey& key)
{
    unsigned char* der = nullptr;
    int length = i2d_PrivateKey(key.backing().box->key(), &der);
    Bytes out(der, der + std::max(length, 0));
    OPENSSL_free(der);
    return out;
}

TEST(SSHKeyFile, RSAKeysGetTheirCRTExponentsFromTheStoredValues)
{
    KeyWorkshop workshop;
    auto base = workshop.generate("rsa", "rsa", "2048");
    std::string pem = test::readFile(workshop.rewrite(base.path, "pem", "", {"-m", "PEM"}));
    auto key = parseText(test::readFile(base.path));
    // ssh-keygen's PKCS #1 form of the same key holds the exponents OpenSSL derives from d, p and q.
    EXPECT_EQ(pkcs1Export(key), Parser::pemBody(pem, "RSA PRIVATE KEY"));
    EXPECT_EQ(pkcs1Export(parseText(pem)), pkcs1Export(key));

    // p or q of 0 or 1 leave d mod (p - 1) undefined: refused, never a crash.
    auto c = OpenSSHContainer::read(test::readFile(base.path));
    SSHReader reader(c.section);
    reader.uint32();
    reader.uint32();
    reader.utf8();
    std::vector<Bytes> values;
    for (int i = 0; i < 6; ++i) {
        values.push_back(reader.mpint());
    }
    for (const Bytes& tiny : {Bytes{}, Bytes{1}}) {
        for (std::size_t which : {4u, 5u}) {
            auto changed = values;
            changed[which] = tiny;
            c.section = test::privateSection(
                [&](SSHWriter& w) {
                    w.string("ssh-rsa");
                    for (const auto& v : changed) {
                        w.mpint(v);
                    }
                },
                "");
            EXPECT_EQ(refusal(c.text()), keyFormat("bad RSA key")) << which;
        }
    }
    EXPECT_EQ(refusal(test::armor(Bytes{0x30, 0x03, 0x02, 0x01, 0x00}, "RSA PRIVATE KEY")),
              keyFormat("invalid RSA private key"));
}

std::string pkcs8(ByteView algorithm, ByteView privateKey)
{
    return test::armor(
        DER::sequence({DER::integer({}), DER::tlv(0x30, algorithm), DER::tlv(0x04, privateKey)}),
        "PRIVATE KEY");
}

Bytes oid(ByteView content)
{
    return DER::tlv(0x06, content);
}

Bytes joined(Bytes first, const Bytes& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

TEST(SSHKeyFile, PKCS8AndSEC1Structures)
{
    KeyWorkshop workshop;
    auto openssl = [&](const std::string& name, std::vector<std::string> argv) {
        std::string path = workshop.path(name);
        argv.insert(argv.begin() + 2, {"-out", path});
        mustRun(argv);
        return test::readFile(path);
    };
    // Explicit curve parameters are told apart by the length of the field prime.
    std::string explicit384 = openssl("ex384.pem", {"openssl", "ecparam", "-name", "secp384r1", "-param_enc",
                                                    "explicit", "-genkey", "-noout"});
    ASSERT_NE(explicit384.find("-----BEGIN EC PRIVATE KEY-----"), std::string::npos);
    auto p384 = parseText(explicit384);
    EXPECT_EQ(p384.keyType(), SSHPrivateKey::KeyType::ecdsaP384);
    EXPECT_EQ(p384.publicKeyBlob(), sshWire([&](SSHWriter& w) {
                  w.string("ecdsa-sha2-nistp384")
                      .string("nistp384")
                      .string(opensslECPoint(workshop.path("ex384.pem"), 97));
              }));
    std::string explicit384p8 = openssl(
        "ex384-p8.pem", {"openssl", "pkcs8", "-topk8", "-nocrypt", "-in", workshop.path("ex384.pem")});
    EXPECT_EQ(parseText(explicit384p8).publicKeyBlob(), p384.publicKeyBlob());
    std::string explicit224 = openssl("ex224.pem", {"openssl", "ecparam", "-name", "secp224r1", "-param_enc",
                                                    "explicit", "-genkey", "-noout"});
    EXPECT_EQ(refusal(explicit224), keyFormat("unsupported EC curve"));
    std::string named224 =
        openssl("n224.pem", {"openssl", "ecparam", "-name", "secp224r1", "-genkey", "-noout"});
    EXPECT_EQ(refusal(named224), keyFormat("unsupported EC curve"));
    std::string x25519 = openssl("x25519.pem", {"openssl", "genpkey", "-algorithm", "X25519"});
    EXPECT_EQ(refusal(x25519), keyFormat("unsupported PKCS#8 key algorithm"));
    std::string dsaParams = openssl("dsa.params", {"openssl", "dsaparam", "1024"});
    std::string dsa = openssl("dsa.pem", {"openssl", "genpkey", "-paramfile", workshop.path("dsa.params")});
    EXPECT_EQ(refusal(dsa), keyFormat("unsupported PKCS#8 key algorithm"));
    std::string dsaLegacy =
        openssl("dsa-legacy.pem", {"openssl", "pkey", "-in", workshop.path("dsa.pem"), "-traditional"});
    ASSERT_NE(dsaLegacy.find("DSA PRIVATE KEY"), std::string::npos);
    EXPECT_EQ(refusal(dsaLegacy), keyFormat("unrecognized private key format"));

    const Bytes ed25519OID = oid(Bytes(DER::oidEd25519.begin(), DER::oidEd25519.end()));
    const Bytes ecOID = oid(Bytes(DER::oidECPublicKey.begin(), DER::oidECPublicKey.end()));
    const Bytes p256OID = oid(Bytes(DER::oidP256.begin(), DER::oidP256.end()));
    const Bytes scalar(32, 0x21);
    const Bytes ecPrivate = DER::sequence({DER::integer(Bytes{1}), DER::tlv(0x04, scalar)});
    struct Case {
        const char* what;
        std::string text;
        SSHError expected;
    };
    const Case cases[] = {
        {"a 34-byte Ed25519 key", pkcs8(ed25519OID, DER::tlv(0x04, Bytes(34, 1))),
         keyFormat("bad Ed25519 PKCS#8 key")},
        {"an Ed25519 key as an INTEGER", pkcs8(ed25519OID, DER::integer(Bytes(32, 1))),
         keyFormat("bad Ed25519 PKCS#8 key")},
        {"an EC key without its curve", pkcs8(ecOID, ecPrivate), keyFormat("missing EC curve")},
        {"an EC key without its scalar",
         pkcs8(joined(ecOID, p256OID), DER::sequence({DER::integer(Bytes{1})})),
         keyFormat("bad EC private key")},
        {"an EC key with a 33-byte scalar",
         pkcs8(joined(ecOID, p256OID),
               DER::sequence({DER::integer(Bytes{1}), DER::tlv(0x04, Bytes(33, 0x21))})),
         keyFormat("bad EC scalar")},
        {"curve parameters of another kind", pkcs8(joined(ecOID, DER::integer(Bytes{5})), ecPrivate),
         keyFormat("bad EC parameters")},
        {"explicit parameters without a field",
         pkcs8(joined(ecOID, DER::sequence({DER::integer(Bytes{1})})), ecPrivate),
         keyFormat("bad EC parameters")},
        {"no AlgorithmIdentifier",
         test::armor(DER::sequence({DER::integer({}), DER::tlv(0x04, scalar), DER::tlv(0x04, scalar)}),
                     "PRIVATE KEY"),
         keyFormat("bad PKCS#8 structure")},
        {"two elements",
         test::armor(DER::sequence({DER::integer({}), DER::sequence({ed25519OID})}), "PRIVATE KEY"),
         keyFormat("bad PKCS#8 structure")},
        {"an empty AlgorithmIdentifier", pkcs8({}, DER::tlv(0x04, scalar)),
         keyFormat("bad PKCS#8 algorithm")},
        {"an AlgorithmIdentifier that starts with NULL", pkcs8(Bytes{0x05, 0x00}, scalar),
         keyFormat("bad PKCS#8 algorithm")},
        {"cut DER", test::armor(Bytes{0x30, 0x10, 0x02, 0x01}, "PRIVATE KEY"), keyFormat("truncated DER")},
        {"an indefinite length", test::armor(Bytes{0x30, 0x80, 0x00, 0x00}, "PRIVATE KEY"),
         keyFormat("bad DER length")},
        {"a SEC1 key of version and scalar only", test::armor(ecPrivate, "EC PRIVATE KEY"),
         keyFormat("bad EC private key")},
        {"a SEC1 key with its public key where the parameters belong",
         test::armor(DER::sequence({DER::integer(Bytes{1}), DER::tlv(0x04, scalar),
                                    DER::tlv(0xA1, DER::tlv(0x03, Bytes(66, 4)))}),
                     "EC PRIVATE KEY"),
         keyFormat("bad EC private key")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(refusal(c.text), c.expected);
    }
}

} // namespace
} // namespace sorvel::ssh
