/*
 * Holds an OpenSSL key pair together with its SSH public key blob and signs in SSH wire form. Keys
 * enter through Backing::make, which checks the OpenSSL key against the claimed kind; the
 * constructor then derives the key type and the blob from that backing, and sign relies on the
 * match without checking it again. Blobs are put together in a BlobWriter. Where OpenSSL hands out
 * DER, for RSA public keys and ECDSA signatures, the integers are read back with DER::Reader and
 * rewritten as mpints.
 */
#include "SorvelSSH/Keys/SSHPrivateKey.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "SorvelSSH/Crypto/ECKeys.h"
#include "SorvelSSH/Errors/SSHError.h"
#include "SorvelSSH/Keys/DER.h"
#include "SorvelSSH/Wire/SSHWriter.h"

namespace sorvel::ssh {

namespace {

using Kind = SSHPrivateKey::Backing::Kind;
using KeyType = SSHPrivateKey::KeyType;

// Every blob is built in a fresh buffer with this much reserved.
constexpr std::size_t blobCapacity = 128;

// Empties the thread's OpenSSL error queue before throwing, so entries left by the failed call
// cannot be mistaken for those of a later one.
[[noreturn]] void fail(const char* message)
{
    ERR_clear_error();
    throw SSHError::unsupportedKeyFormat(message);
}

KeyType typeOf(Kind kind)
{
    switch (kind) {
    case Kind::ed25519:
        return KeyType::ed25519;
    case Kind::p256:
        return KeyType::ecdsaP256;
    case Kind::p384:
        return KeyType::ecdsaP384;
    case Kind::p521:
        return KeyType::ecdsaP521;
    case Kind::rsa:
        break;
    }
    return KeyType::rsa;
}

// Null for Ed25519 and RSA. Callers dereference the result without a check, so they must have
// ruled out those two kinds first.
const detail::NISTCurve* curveOf(Kind kind)
{
    switch (kind) {
    case Kind::p256:
        return &detail::curveP256;
    case Kind::p384:
        return &detail::curveP384;
    case Kind::p521:
        return &detail::curveP521;
    default:
        return nullptr;
    }
}

// The curve's short name as SSH writes it after "ecdsa-sha2-".
std::string_view curveIdentifier(KeyType type)
{
    // Valid for the ECDSA types only: "ecdsa-sha2-nistp256" without its first 11 characters is
    // "nistp256", but "ssh-rsa" is shorter than the prefix and substr would throw. The view stays
    // valid because rawValue returns string literals.
    return SSHPrivateKey::rawValue(type).substr(std::string_view("ecdsa-sha2-").size());
}

// A buffer whose first byte (the message type of SSHWriter) is dropped at the end.
class BlobWriter {
public:
    // The 0 is a placeholder message type that take removes again.
    BlobWriter() : writer_(0, blobCapacity) {}
    SSHWriter* operator->() { return &writer_; }
    // Callable only on an rvalue, because it moves the data out of the writer; the BlobWriter is
    // not to be used afterwards.
    Bytes take() &&
    {
        Bytes out = std::move(writer_).data();
        out.erase(out.begin());
        return out;
    }

private:
    SSHWriter writer_;
};

bool curveMatches(EVP_PKEY* key, const detail::NISTCurve& curve)
{
    char name[64] = {};
    std::size_t length = 0;
    if (EVP_PKEY_is_a(key, "EC") != 1 ||
        EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, name, sizeof name, &length) != 1) {
        return false;
    }
    // OBJ_txt2nid understands short names, long names and dotted identifiers, so the comparison
    // does not depend on how OpenSSL spells the group.
    return OBJ_txt2nid(name) == curve.nid;
}

Bytes ed25519PublicKey(EVP_PKEY* key)
{
    Bytes raw(32);
    // Goes in as the room available and comes back as the number of bytes written, so both it and
    // the return value are checked.
    std::size_t length = raw.size();
    if (EVP_PKEY_get_raw_public_key(key, raw.data(), &length) != 1 || length != raw.size()) {
        fail("cannot export Ed25519 public key");
    }
    return raw;
}

Bytes ecPublicPoint(EVP_PKEY* key, const detail::NISTCurve& curve)
{
    // Room for an uncompressed point: the byte 04, then X and Y at full field width, which is 65
    // bytes for a 32-byte field. A compressed point fails the length check below.
    Bytes point(1 + 2 * curve.fieldLength);
    std::size_t length = 0;
    if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size(), &length) !=
            1 ||
        length != point.size() || point[0] != 0x04) {
        fail("cannot export EC public key");
    }
    return point;
}

Bytes rsaPublicBlob(EVP_PKEY* key)
{
    unsigned char* der = nullptr;
    // Given a null pointer, i2d_PublicKey allocates the buffer itself, and the caller has to
    // release it with OPENSSL_free.
    int length = i2d_PublicKey(key, &der);
    if (length <= 0 || der == nullptr) {
        fail("cannot export RSA public key");
    }
    Bytes exported(der, der + length);
    OPENSSL_free(der);
    // The PKCS #1 RSAPublicKey: SEQUENCE { modulus, publicExponent }.
    DER::Reader reader(exported);
    auto elements = DER::parseAll(reader.next().content);
    if (elements.size() != 2) {
        throw SSHError::unsupportedKeyFormat("bad RSA public key");
    }
    BlobWriter blob;
    // SSH puts the exponent before the modulus, the reverse of the PKCS #1 order, so the elements
    // are written second first.
    blob->string("ssh-rsa").mpint(elements[1].unsignedInteger()).mpint(elements[0].unsignedInteger());
    return std::move(blob).take();
}

Bytes makePublicKeyBlob(const SSHPrivateKey::Backing& backing, KeyType type)
{
    EVP_PKEY* key = backing.box->key();
    if (type == KeyType::rsa) {
        return rsaPublicBlob(key);
    }
    BlobWriter blob;
    // The blob starts with the type name. Ed25519 adds its 32 raw bytes as one string; ECDSA adds
    // the curve name and then the point.
    blob->string(SSHPrivateKey::rawValue(type));
    if (type == KeyType::ed25519) {
        blob->string(ed25519PublicKey(key));
    } else {
        blob->string(curveIdentifier(type)).string(ecPublicPoint(key, *curveOf(backing.kind)));
    }
    return std::move(blob).take();
}

// One EVP_DigestSign; nothing when OpenSSL refuses.
std::optional<Bytes> digestSign(EVP_PKEY* key, const EVP_MD* md, ByteView data)
{
    detail::MDCtx ctx(EVP_MD_CTX_new());
    EVP_PKEY_CTX* keyContext = nullptr;
    std::size_t length = 0;
    // The digest is null for Ed25519, which does its own hashing and only supports the one-shot
    // EVP_DigestSign. The key context belongs to the digest context and must not be freed here.
    if (!ctx || EVP_DigestSignInit(ctx.get(), &keyContext, md, nullptr, key) != 1) {
        return std::nullopt;
    }
    // Names PKCS #1 v1.5 padding explicitly, the scheme that the rsa-sha2 signature names stand
    // for.
    if (EVP_PKEY_is_a(key, "RSA") == 1 && EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PADDING) != 1) {
        return std::nullopt;
    }
    // Without an output buffer this call only reports the largest size the signature can take.
    if (EVP_DigestSign(ctx.get(), nullptr, &length, data.data(), data.size()) != 1) {
        return std::nullopt;
    }
    Bytes signature(length);
    if (EVP_DigestSign(ctx.get(), signature.data(), &length, data.data(), data.size()) != 1) {
        return std::nullopt;
    }
    // An ECDSA signature is often shorter than that maximum, since the DER length of r and s
    // varies: for P-256 the limit is 72 bytes and a result may have 70. Trailing zeros would
    // otherwise stay in the signature.
    signature.resize(length);
    return signature;
}

// Each curve has a fixed hash in SSH, so the caller has no choice here. Any type other than P-256
// and P-384 ends up with SHA-512, so only ECDSA types should be passed.
const EVP_MD* ecdsaDigest(KeyType type)
{
    return type == KeyType::ecdsaP256   ? EVP_sha256()
           : type == KeyType::ecdsaP384 ? EVP_sha384()
                                        : EVP_sha512();
}

} // namespace

std::string_view SSHPrivateKey::rawValue(KeyType type)
{
    switch (type) {
    case KeyType::ed25519:
        return "ssh-ed25519";
    case KeyType::ecdsaP256:
        return "ecdsa-sha2-nistp256";
    case KeyType::ecdsaP384:
        return "ecdsa-sha2-nistp384";
    case KeyType::ecdsaP521:
        return "ecdsa-sha2-nistp521";
    case KeyType::rsa:
        break;
    }
    return "ssh-rsa";
}

std::optional<SSHPrivateKey::KeyType> SSHPrivateKey::keyType(std::string_view rawValue)
{
    // The match is exact and covers key type names only. "rsa-sha2-512" names a signature
    // algorithm, not a key type, and gives nothing.
    for (KeyType type : allKeyTypes) {
        if (SSHPrivateKey::rawValue(type) == rawValue) {
            return type;
        }
    }
    return std::nullopt;
}

// Takes ownership of the key. A null key and one of the wrong type or curve get the same refusal,
// so a Backing made here holds a key that fits its kind. Copies of the Backing share the one key
// box.
SSHPrivateKey::Backing SSHPrivateKey::Backing::make(Kind kind, detail::PKey key)
{
    bool matches = false;
    if (key) {
        if (kind == Kind::ed25519) {
            matches = EVP_PKEY_is_a(key.get(), "ED25519") == 1;
        } else if (kind == Kind::rsa) {
            matches = EVP_PKEY_is_a(key.get(), "RSA") == 1;
        } else {
            matches = curveMatches(key.get(), *curveOf(kind));
        }
    }
    if (!matches) {
        fail("key does not match its type");
    }
    return {kind, std::make_shared<const SecKeyBox>(std::move(key))};
}

SSHPrivateKey::SSHPrivateKey(Backing backing, std::string comment)
    : keyType_(typeOf(backing.kind)), comment_(std::move(comment)), backing_(std::move(backing))
{
    // Done in the body because it needs the backing and the key type already in place. If the
    // export fails the constructor throws, so no key object exists without its blob.
    publicKeyBlob_ = makePublicKeyBlob(backing_, keyType_);
}

SSHPrivateKey SSHPrivateKey::generate(KeyType type, std::string comment)
{
    switch (type) {
    case KeyType::ed25519: {
        detail::PKey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
        if (!key) {
            fail("Ed25519 key generation failed");
        }
        // Even a freshly generated key goes through make, so the type check has a single place.
        return {Backing::make(Kind::ed25519, std::move(key)), std::move(comment)};
    }
    case KeyType::ecdsaP256:
    case KeyType::ecdsaP384:
    case KeyType::ecdsaP521: {
        Kind kind = type == KeyType::ecdsaP256   ? Kind::p256
                    : type == KeyType::ecdsaP384 ? Kind::p384
                                                 : Kind::p521;
        // The three ECDSA types differ only in the group name taken from the curve, and curveOf
        // cannot be null for them.
        detail::PKey key(EVP_EC_gen(curveOf(kind)->group));
        if (!key) {
            fail("EC key generation failed");
        }
        return {Backing::make(kind, std::move(key)), std::move(comment)};
    }
    case KeyType::rsa:
        break;
    }
    detail::PKey key(EVP_RSA_gen(2048));
    if (!key) {
        fail("RSA key generation failed");
    }
    return {Backing::make(Kind::rsa, std::move(key)), std::move(comment)};
}

std::string SSHPrivateKey::algorithm() const
{
    return std::string(rawValue(keyType_));
}

std::vector<std::string> SSHPrivateKey::signatureAlgorithms() const
{
    if (keyType_ == KeyType::rsa) {
        // In order of preference, the first being what sign uses by default. "ssh-rsa" is the type
        // name in the public key blob but is not offered as a signature algorithm, and sign
        // refuses it.
        return {"rsa-sha2-512", "rsa-sha2-256"};
    }
    return {algorithm()};
}

SSHHostKey SSHPrivateKey::publicKey() const
{
    return {algorithm(), publicKeyBlob_};
}

std::string SSHPrivateKey::fingerprintSHA256() const
{
    return publicKey().fingerprintSHA256();
}

// The algorithm argument matters for RSA only; the other types have one signature form each and
// ignore it. The result is the whole signature blob: the algorithm name as a string, then the
// signature as a string.
Bytes SSHPrivateKey::sign(ByteView data, std::optional<std::string_view> algorithm) const
{
    EVP_PKEY* key = backing_.box->key();
    BlobWriter blob;
    if (keyType_ == KeyType::rsa) {
        std::string_view name = algorithm.value_or("rsa-sha2-512");
        const EVP_MD* md = name == "rsa-sha2-256"   ? EVP_sha256()
                           : name == "rsa-sha2-512" ? EVP_sha512()
                                                    : nullptr;
        if (md == nullptr) {
            throw SSHError::unsupportedKeyFormat("unsupported RSA signature algorithm " + std::string(name));
        }
        auto signature = digestSign(key, md, data);
        if (!signature) {
            fail("RSA signing failed");
        }
        // The name written is the signature algorithm, such as "rsa-sha2-256", and not the key
        // type "ssh-rsa".
        blob->string(name).string(*signature);
        return std::move(blob).take();
    }
    if (keyType_ == KeyType::ed25519) {
        auto signature = digestSign(key, nullptr, data);
        // An Ed25519 signature is exactly 64 bytes, so any other length counts as a failure.
        if (!signature || signature->size() != 64) {
            fail("Ed25519 signing failed");
        }
        blob->string(rawValue(keyType_)).string(*signature);
        return std::move(blob).take();
    }
    auto signature = digestSign(key, ecdsaDigest(keyType_), data);
    if (!signature) {
        fail("ECDSA signing failed");
    }
    // OpenSSL gives the ECDSA-Sig-Value, SEQUENCE { INTEGER r, INTEGER s }; SSH carries r and s as mpints.
    DER::Reader reader(*signature);
    // The outer SEQUENCE is opened first and its content parsed as a list, which must hold exactly
    // r and s.
    auto values = DER::parseAll(reader.next().content);
    if (values.size() != 2) {
        fail("ECDSA signing failed");
    }
    BlobWriter inner;
    // unsignedInteger drops the sign byte DER may have put in front, so 00 9A is handed on as 9A.
    // The two mpints form a blob of their own, which is then nested as a single string after the
    // type name.
    inner->mpint(values[0].unsignedInteger()).mpint(values[1].unsignedInteger());
    blob->string(rawValue(keyType_)).string(std::move(inner).take());
    return std::move(blob).take();
}

} // namespace sorvel::ssh
