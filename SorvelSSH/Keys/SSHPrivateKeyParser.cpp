#include "SorvelSSH/Keys/SSHPrivateKeyParser.h"

#include <cerrno>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <vector>

#include <QString>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/x509.h>

#include "SorvelBase/Model/Coding/PathCoding.h"
#include "SorvelBase/Paths/AppPaths.h"
#include "SorvelSSH/Crypto/ECKeys.h"
#include "SorvelSSH/Crypto/WipeOnExit.h"
#include "SorvelSSH/Errors/SSHError.h"
#include "SorvelSSH/Keys/BcryptPBKDF.h"
#include "SorvelSSH/Keys/DER.h"
#include "SorvelSSH/Keys/KeyCipher.h"
#include "SorvelSSH/Wire/Base64.h"
#include "SorvelSSH/Wire/RegularFile.h"
#include "SorvelSSH/Wire/SSHReader.h"

namespace sorvel::ssh::SSHPrivateKeyParser {

namespace {

using Kind = SSHPrivateKey::Backing::Kind;

constexpr std::array<std::uint8_t, 15> magicBytes{'o', 'p', 'e', 'n', 's', 's', 'h', '-',
                                                  'k', 'e', 'y', '-', 'v', '1', 0};

constexpr std::string_view encryptedPEMHeader = "Proc-Type: 4,ENCRYPTED";
constexpr std::string_view encryptedPKCS8Begin = "BEGIN ENCRYPTED PRIVATE KEY";
constexpr std::string_view convertAdvice = "encrypted PEM keys are not supported; convert with ssh-keygen -p";

constexpr std::uint8_t tagOctetString = 0x04;
constexpr std::uint8_t tagObjectIdentifier = 0x06;
constexpr std::uint8_t tagContextZero = 0xA0;

[[noreturn]] void refuse(std::string message)
{
    throw SSHError::unsupportedKeyFormat(std::move(message));
}

std::string_view asText(ByteView bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string marker(std::string_view word, std::string_view label)
{
    return "-----" + std::string(word) + " " + std::string(label) + "-----";
}

bool contains(std::string_view text, std::string_view piece)
{
    return text.find(piece) != std::string_view::npos;
}

bool looksEncryptedPEM(std::string_view text)
{
    return contains(text, encryptedPEMHeader) || contains(text, encryptedPKCS8Begin);
}

// The size of a line break at `i` (LF, VT, FF, CR, NEL, LINE SEPARATOR, PARAGRAPH SEPARATOR in UTF-8),
// or 0.
std::size_t lineBreakAt(std::string_view text, std::size_t i)
{
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n' || c == '\v' || c == '\f' || c == '\r') {
        return 1;
    }
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
        return 2;
    }
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
         static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
        return 3;
    }
    return 0;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A scalar of at most the curve's size (leading zeros aside) widened to exactly that size, and the key
// pair it makes; `tooLong` names the refusal of a longer scalar.
SSHPrivateKey::Backing ecBackingFromScalar(Kind kind, ByteView scalar, const char* tooLong)
{
    const detail::NISTCurve& curve = kind == Kind::p256   ? detail::curveP256
                                     : kind == Kind::p384 ? detail::curveP384
                                                          : detail::curveP521;
    std::size_t first = 0;
    while (first < scalar.size() && scalar[first] == 0) {
        ++first;
    }
    std::size_t significant = scalar.size() - first;
    if (significant > curve.fieldLength) {
        refuse(tooLong);
    }
    Bytes padded(curve.fieldLength - significant, 0);
    detail::WipeOnExit wipe(padded);
    padded.insert(padded.end(), scalar.begin() + static_cast<std::ptrdiff_t>(first), scalar.end());
    detail::PKey key = detail::ecPrivateKey(curve, padded);
    if (!key) {
        refuse("invalid ECDSA private key");
    }
    return SSHPrivateKey::Backing::make(kind, std::move(key));
}

detail::PKey ed25519Key(ByteView seed)
{
    detail::PKey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
    if (!key) {
        ERR_clear_error();
        refuse("invalid Ed25519 private key");
    }
    return key;
}

SSHPrivateKey rsaKey(ByteView pkcs1)
{
    return {SSHPrivateKey::Backing::make(Kind::rsa, rsaSecKey(pkcs1)), ""};
}

// d mod (m - 1) for a prime factor m of at least 2, computed by OpenSSL in constant time: d is the
// private exponent, and a secret must not steer the running time.
Bytes crtExponent(const BIGNUM* d, ByteView factor, BN_CTX* ctx)
{
    detail::BigNum m(BN_secure_new());
    detail::BigNum result(BN_secure_new());
    if (!m || !result || BN_bin2bn(factor.data(), static_cast<int>(factor.size()), m.get()) == nullptr ||
        BN_sub_word(m.get(), 1) != 1) {
        throw std::bad_alloc();
    }
    BN_set_flags(m.get(), BN_FLG_CONSTTIME);
    if (BN_mod(result.get(), d, m.get(), ctx) != 1) {
        throw std::bad_alloc();
    }
    Bytes out(static_cast<std::size_t>(BN_num_bytes(result.get())));
    BN_bn2bin(result.get(), out.data());
    return out;
}

// The PKCS #1 RSAPrivateKey of the six values an OpenSSH RSA key stores, with the two CRT exponents it
// lacks computed from d, p and q.
SSHPrivateKey rsaFromOpenSSH(const Bytes& n, const Bytes& e, const Bytes& d, const Bytes& iqmp,
                             const Bytes& p, const Bytes& q, std::string comment)
{
    auto belowTwo = [](const Bytes& magnitude) {
        return magnitude.empty() || (magnitude.size() == 1 && magnitude[0] < 2);
    };
    if (belowTwo(p) || belowTwo(q)) {
        refuse("bad RSA key");
    }
    detail::BigNum secret(BN_secure_new());
    detail::BNCtx ctx(BN_CTX_secure_new());
    if (!secret || !ctx || BN_bin2bn(d.data(), static_cast<int>(d.size()), secret.get()) == nullptr) {
        throw std::bad_alloc();
    }
    BN_set_flags(secret.get(), BN_FLG_CONSTTIME);
    Bytes dmp1 = crtExponent(secret.get(), p, ctx.get());
    detail::WipeOnExit wipeP(dmp1);
    Bytes dmq1 = crtExponent(secret.get(), q, ctx.get());
    detail::WipeOnExit wipeQ(dmq1);
    Bytes der =
        DER::sequence({DER::integer({}), DER::integer(n), DER::integer(e), DER::integer(d), DER::integer(p),
                       DER::integer(q), DER::integer(dmp1), DER::integer(dmq1), DER::integer(iqmp)});
    detail::WipeOnExit wipeDER(der);
    return {SSHPrivateKey::Backing::make(Kind::rsa, rsaSecKey(der)), std::move(comment)};
}

SSHPrivateKey parsePrivateSection(SSHReader& reader)
{
    std::string type = reader.utf8();
    if (type == "ssh-ed25519") {
        Bytes pub = reader.string();
        Bytes priv = reader.string();
        detail::WipeOnExit wipe(priv);
        std::string comment = reader.utf8();
        if (pub.size() != 32 || priv.size() != 64) {
            refuse("bad ed25519 key");
        }
        detail::PKey key = ed25519Key(ByteView(priv).first(32));
        Bytes derived(32);
        std::size_t length = derived.size();
        if (EVP_PKEY_get_raw_public_key(key.get(), derived.data(), &length) != 1 || derived != pub) {
            ERR_clear_error();
            refuse("bad ed25519 key");
        }
        return {SSHPrivateKey::Backing::make(Kind::ed25519, std::move(key)), std::move(comment)};
    }
    if (auto keyType = SSHPrivateKey::keyType(type); keyType && *keyType != SSHPrivateKey::KeyType::rsa) {
        reader.string(); // the curve name: read, not compared
        reader.string(); // the public point: the key's own is derived from the scalar
        Bytes scalar = reader.mpint();
        detail::WipeOnExit wipe(scalar);
        std::string comment = reader.utf8();
        Kind kind = *keyType == SSHPrivateKey::KeyType::ecdsaP256   ? Kind::p256
                    : *keyType == SSHPrivateKey::KeyType::ecdsaP384 ? Kind::p384
                                                                    : Kind::p521;
        return {ecBackingFromScalar(kind, scalar, "bad ECDSA scalar"), std::move(comment)};
    }
    if (type == "ssh-rsa") {
        Bytes n = reader.mpint();
        Bytes e = reader.mpint();
        Bytes d = reader.mpint();
        detail::WipeOnExit wipeD(d);
        Bytes iqmp = reader.mpint();
        detail::WipeOnExit wipeIQMP(iqmp);
        Bytes p = reader.mpint();
        detail::WipeOnExit wipeP(p);
        Bytes q = reader.mpint();
        detail::WipeOnExit wipeQ(q);
        std::string comment = reader.utf8();
        return rsaFromOpenSSH(n, e, d, iqmp, p, q, std::move(comment));
    }
    refuse("key type " + type);
}

// The passphrase as given, then its NFC and NFD forms where their bytes differ from every earlier one.
std::vector<std::string> candidatePassphrases(const std::string& passphrase)
{
    std::vector<std::string> candidates{passphrase};
    QString text = QString::fromStdString(passphrase);
    for (auto form : {QString::NormalizationForm_C, QString::NormalizationForm_D}) {
        QString normalized = text.normalized(form);
        std::string bytes = normalized.toStdString();
        OPENSSL_cleanse(normalized.data(), static_cast<std::size_t>(normalized.size()) * sizeof(QChar));
        bool known = false;
        for (const auto& candidate : candidates) {
            known = known || candidate == bytes;
        }
        if (known) {
            OPENSSL_cleanse(bytes.data(), bytes.size());
        } else {
            candidates.push_back(std::move(bytes));
        }
    }
    OPENSSL_cleanse(text.data(), static_cast<std::size_t>(text.size()) * sizeof(QChar));
    return candidates;
}

// The decrypted private section, or wrongPassphrase when no form of the passphrase opens it.
Bytes decryptSection(const KeyCipher& cipher, ByteView encrypted, ByteView tag, ByteView salt,
                     std::uint32_t rounds, const std::string& passphrase)
{
    std::vector<std::string> candidates = candidatePassphrases(passphrase);
    struct WipeTexts {
        std::vector<std::string>& texts;
        ~WipeTexts()
        {
            for (auto& text : texts) {
                OPENSSL_cleanse(text.data(), text.size());
            }
        }
    } wipeTexts{candidates};
    for (const auto& candidate : candidates) {
        Bytes derived = BcryptPBKDF::derive(asBytes(candidate), salt, rounds,
                                            static_cast<std::int64_t>(cipher.keyLength + cipher.ivLength));
        detail::WipeOnExit wipeDerived(derived);
        ByteView material(derived);
        Bytes plain;
        try {
            plain = cipher.decrypt(encrypted, tag, material.first(cipher.keyLength),
                                   material.subspan(cipher.keyLength, cipher.ivLength));
        } catch (const SSHError&) {
            continue;
        }
        if (plain.size() >= 8 && std::equal(plain.begin(), plain.begin() + 4, plain.begin() + 4)) {
            return plain;
        }
        OPENSSL_cleanse(plain.data(), plain.size());
    }
    throw SSHError::wrongPassphrase();
}

SSHPrivateKey parseOpenSSHContainer(ByteView bytes, const std::optional<std::string>& passphrase)
{
    SSHReader reader(bytes, magicBytes.size(), bytes.size());
    std::string cipherName = reader.utf8();
    std::string kdfName = reader.utf8();
    Bytes kdfOptions = reader.string();
    if (reader.uint32() != 1) {
        refuse("multiple keys in one file");
    }
    Bytes publicKey = reader.string();
    std::uint32_t sectionLength = reader.uint32();
    Bytes section;
    detail::WipeOnExit wipeSection(section);
    if (cipherName == "none") {
        section = reader.bytes(sectionLength);
    } else {
        auto cipher = KeyCipher::named(cipherName);
        if (!cipher) {
            refuse("key cipher " + cipherName);
        }
        if (kdfName != "bcrypt") {
            refuse("key KDF " + kdfName);
        }
        if (!passphrase || passphrase->empty()) {
            throw SSHError::wrongPassphrase();
        }
        SSHReader options(kdfOptions);
        Bytes salt = options.string();
        std::uint32_t rounds = options.uint32();
        if (sectionLength % cipher->blockSize != 0) {
            refuse("bad encrypted length");
        }
        Bytes encrypted = reader.bytes(sectionLength);
        Bytes tag = reader.bytes(static_cast<std::int64_t>(cipher->tagLength));
        section = decryptSection(*cipher, encrypted, tag, salt, rounds, *passphrase);
    }
    SSHReader inner(section);
    std::uint32_t check1 = inner.uint32();
    std::uint32_t check2 = inner.uint32();
    if (check1 != check2) {
        refuse("corrupt key");
    }
    SSHPrivateKey key = parsePrivateSection(inner);
    if (key.publicKeyBlob() != publicKey) {
        refuse("public/private key mismatch");
    }
    return key;
}

SSHPrivateKey parseOpenSSH(ByteView bytes, const std::optional<std::string>& passphrase)
{
    if (bytes.size() < magicBytes.size() ||
        !std::equal(magicBytes.begin(), magicBytes.end(), bytes.begin())) {
        refuse("bad openssh-key-v1 magic");
    }
    try {
        return parseOpenSSHContainer(bytes, passphrase);
    } catch (const SSHError& error) {
        // The wire reader's "truncated message" and "negative mpint".
        if (error.kind() == SSHError::Kind::protocolError) {
            refuse("truncated key");
        }
        throw;
    }
}

// The content bytes of the curve's object identifier from EC domain parameters: a named curve, or
// explicit parameters told apart by the length of their field prime.
Bytes curveOID(const DER::Node& parameters)
{
    if (parameters.tag == tagObjectIdentifier) {
        return parameters.content;
    }
    if (parameters.tag != DER::tagSequence) {
        refuse("bad EC parameters");
    }
    auto parts = DER::parseAll(parameters.content);
    if (parts.size() < 2) {
        refuse("bad EC parameters");
    }
    auto field = DER::parseAll(parts[1].content);
    if (field.empty()) {
        refuse("bad EC parameters");
    }
    switch (field.back().unsignedInteger().size()) {
    case 66:
        return {DER::oidP521.begin(), DER::oidP521.end()};
    case 48:
        return {DER::oidP384.begin(), DER::oidP384.end()};
    case 32:
        return {DER::oidP256.begin(), DER::oidP256.end()};
    default:
        refuse("unsupported EC curve");
    }
}

SSHPrivateKey ecKey(const Bytes& curve, ByteView scalar)
{
    DER::Node oid{tagObjectIdentifier, curve};
    Kind kind = Kind::p256;
    if (DER::contentIs(oid, DER::oidP256)) {
        kind = Kind::p256;
    } else if (DER::contentIs(oid, DER::oidP384)) {
        kind = Kind::p384;
    } else if (DER::contentIs(oid, DER::oidP521)) {
        kind = Kind::p521;
    } else {
        refuse("unsupported EC curve");
    }
    return {ecBackingFromScalar(kind, scalar, "bad EC scalar"), ""};
}

} // namespace

ByteView magic()
{
    return magicBytes;
}

Bytes pemBody(std::string_view text, std::string_view label)
{
    std::string begin = marker("BEGIN", label);
    std::string end = marker("END", label);
    std::size_t start = text.find(begin);
    if (start == std::string_view::npos) {
        refuse("missing PEM armor");
    }
    start += begin.size();
    std::size_t stop = text.find(end, start);
    if (stop == std::string_view::npos) {
        refuse("missing PEM armor");
    }
    std::string_view body = text.substr(start, stop - start);
    std::string joined;
    detail::WipeOnExit wipe(joined);
    joined.reserve(body.size());
    std::size_t lineStart = 0;
    auto takeLine = [&](std::size_t lineEnd) {
        std::string_view line = body.substr(lineStart, lineEnd - lineStart);
        if (line.find(':') != std::string_view::npos) {
            return; // a header line: a name, a colon and a value
        }
        for (char c : line) {
            if (!isSpace(c)) {
                joined.push_back(c);
            }
        }
    };
    for (std::size_t i = 0; i < body.size();) {
        std::size_t breakLength = lineBreakAt(body, i);
        if (breakLength == 0) {
            ++i;
            continue;
        }
        takeLine(i);
        i += breakLength;
        lineStart = i;
    }
    takeLine(body.size());
    auto decoded = Base64::decode(joined);
    if (!decoded) {
        refuse("invalid base64");
    }
    return std::move(*decoded);
}

detail::PKey rsaSecKey(ByteView pkcs1)
{
    const unsigned char* cursor = pkcs1.data();
    EVP_PKEY* key = d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &cursor, static_cast<long>(pkcs1.size()));
    if (key == nullptr) {
        ERR_clear_error();
        refuse("invalid RSA private key");
    }
    return detail::PKey(key);
}

SSHPrivateKey parsePKCS8(ByteView der)
{
    DER::Reader top(der);
    auto info = DER::parseAll(top.next().content);
    if (info.size() < 3 || info[1].tag != DER::tagSequence || info[2].tag != tagOctetString) {
        refuse("bad PKCS#8 structure");
    }
    auto algorithm = DER::parseAll(info[1].content);
    if (algorithm.empty() || algorithm[0].tag != tagObjectIdentifier) {
        refuse("bad PKCS#8 algorithm");
    }
    const Bytes& privateKey = info[2].content;
    if (DER::contentIs(algorithm[0], DER::oidRSAEncryption)) {
        return rsaKey(privateKey);
    }
    if (DER::contentIs(algorithm[0], DER::oidEd25519)) {
        DER::Reader reader(privateKey);
        DER::Node seed = reader.next();
        detail::WipeOnExit wipe(seed.content);
        if (seed.tag != tagOctetString || seed.content.size() != 32) {
            refuse("bad Ed25519 PKCS#8 key");
        }
        return {SSHPrivateKey::Backing::make(Kind::ed25519, ed25519Key(seed.content)), ""};
    }
    if (DER::contentIs(algorithm[0], DER::oidECPublicKey)) {
        if (algorithm.size() < 2) {
            refuse("missing EC curve");
        }
        DER::Reader reader(privateKey);
        auto ecPrivateKey = DER::parseAll(reader.next().content);
        if (ecPrivateKey.size() < 2 || ecPrivateKey[1].tag != tagOctetString) {
            refuse("bad EC private key");
        }
        return ecKey(curveOID(algorithm[1]), ecPrivateKey[1].content);
    }
    refuse("unsupported PKCS#8 key algorithm");
}

SSHPrivateKey parseSEC1(std::string_view text)
{
    Bytes body = pemBody(text, "EC PRIVATE KEY");
    detail::WipeOnExit wipe(body);
    DER::Reader top(body);
    auto nodes = DER::parseAll(top.next().content);
    if (nodes.size() < 3 || nodes[1].tag != tagOctetString || nodes[2].tag != tagContextZero) {
        refuse("bad EC private key");
    }
    DER::Reader parameters(nodes[2].content);
    return ecKey(curveOID(parameters.next()), nodes[1].content);
}

SSHPrivateKey parse(ByteView contents, const std::optional<std::string>& passphrase)
{
    if (contents.size() > maximumFileSize) {
        refuse("key file too large");
    }
    std::string_view text = asText(contents);
    if (!PathCoding::isValidUTF8(text)) {
        refuse("not a text key file");
    }
    if (contains(text, opensshBegin)) {
        Bytes body = pemBody(text, "OPENSSH PRIVATE KEY");
        detail::WipeOnExit wipe(body);
        return parseOpenSSH(body, passphrase);
    }
    if (looksEncryptedPEM(text)) {
        refuse(std::string(convertAdvice));
    }
    if (contains(text, marker("BEGIN", "RSA PRIVATE KEY"))) {
        Bytes body = pemBody(text, "RSA PRIVATE KEY");
        detail::WipeOnExit wipe(body);
        return rsaKey(body);
    }
    if (contains(text, marker("BEGIN", "PRIVATE KEY"))) {
        Bytes body = pemBody(text, "PRIVATE KEY");
        detail::WipeOnExit wipe(body);
        return parsePKCS8(body);
    }
    if (contains(text, marker("BEGIN", "EC PRIVATE KEY"))) {
        return parseSEC1(text);
    }
    refuse("unrecognized private key format");
}

bool isEncrypted(ByteView contents)
{
    std::string_view text = asText(contents);
    if (!PathCoding::isValidUTF8(text)) {
        return false;
    }
    if (!contains(text, opensshBegin)) {
        return looksEncryptedPEM(text);
    }
    try {
        Bytes body = pemBody(text, "OPENSSH PRIVATE KEY");
        if (body.size() < magicBytes.size() ||
            !std::equal(magicBytes.begin(), magicBytes.end(), body.begin())) {
            return false;
        }
        SSHReader reader(body, magicBytes.size(), body.size());
        return reader.utf8() != "none";
    } catch (const SSHError&) {
        return false;
    }
}

std::string expandedPath(const std::string& path)
{
    return RealHome::expandingTilde(path, RealHome::path());
}

Bytes readKeyFile(const std::string& expanded)
{
    auto file = RegularFile::open(expanded);
    if (!file) {
        refuse("cannot read " + expanded);
    }
    int fd = file->fd();
    if (static_cast<std::uint64_t>(file->size()) > maximumFileSize) {
        refuse("key file too large");
    }
    // Sized by the stat, grown (never past one byte over the limit) should the file grow meanwhile.
    Bytes contents(static_cast<std::size_t>(file->size()) + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == contents.size()) {
            if (contents.size() > maximumFileSize) {
                OPENSSL_cleanse(contents.data(), contents.size());
                refuse("key file too large");
            }
            Bytes larger(std::min(contents.size() * 2, maximumFileSize + 1));
            std::copy(contents.begin(), contents.end(), larger.begin());
            OPENSSL_cleanse(contents.data(), contents.size());
            contents.swap(larger);
        }
        ssize_t n = ::read(fd, contents.data() + filled, contents.size() - filled);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            OPENSSL_cleanse(contents.data(), contents.size());
            refuse("cannot read " + expanded);
        }
        if (n == 0) {
            break;
        }
        filled += static_cast<std::size_t>(n);
    }
    contents.resize(filled);
    return contents;
}

SSHPrivateKey load(const std::string& path, const std::optional<std::string>& passphrase)
{
    Bytes contents = readKeyFile(expandedPath(path));
    detail::WipeOnExit wipe(contents);
    return parse(contents, passphrase);
}

} // namespace sorvel::ssh::SSHPrivateKeyParser
