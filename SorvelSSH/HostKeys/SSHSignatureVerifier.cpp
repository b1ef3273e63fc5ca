#include "SorvelSSH/HostKeys/SSHSignatureVerifier.h"

#include <openssl/err.h>
#include <openssl/x509.h>

#include "SorvelSSH/Crypto/ECKeys.h"
#include "SorvelSSH/Errors/SSHError.h"
#include "SorvelSSH/Keys/DER.h"
#include "SorvelSSH/Wire/SSHReader.h"

namespace sorvel::ssh::SSHSignatureVerifier {

namespace {

// RSA keys below this modulus length (1,024 bits) are refused.
constexpr std::size_t minimumRSAModulusBytes = 128;

// EVP_DigestVerify with the digest (none for Ed25519, which hashes itself); anything but a clear yes
// is false.
bool digestVerify(EVP_PKEY* key, const EVP_MD* md, ByteView signature, ByteView data)
{
    detail::MDCtx ctx(EVP_MD_CTX_new());
    bool valid = ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, md, nullptr, key) == 1 &&
                 EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), data.data(), data.size()) == 1;
    ERR_clear_error();
    return valid;
}

bool verifyEd25519(SSHReader& key, ByteView signature, ByteView data)
{
    Bytes raw = key.string();
    if (raw.size() != 32 || signature.size() != 64) {
        return false;
    }
    detail::PKey pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw.data(), raw.size()));
    if (!pkey) {
        ERR_clear_error();
        throw SSHError::unsupportedKeyFormat("invalid Ed25519 public key");
    }
    return digestVerify(pkey.get(), nullptr, signature, data);
}

// r or s brought to the curve's field length with zeros in front; nothing when it is longer.
std::optional<Bytes> fieldSized(Bytes magnitude, std::size_t length)
{
    if (magnitude.size() > length) {
        return std::nullopt;
    }
    magnitude.insert(magnitude.begin(), length - magnitude.size(), 0);
    return magnitude;
}

bool verifyECDSA(const detail::NISTCurve& curve, const EVP_MD* md, SSHReader& key, ByteView signature,
                 ByteView data)
{
    key.string(); // the curve identifier: read, not compared
    Bytes point = key.string();
    SSHReader values(signature);
    auto r = fieldSized(values.mpint(), curve.fieldLength);
    auto s = fieldSized(values.mpint(), curve.fieldLength);
    if (!r || !s) {
        return false;
    }
    detail::PKey pkey = detail::ecPublicKey(curve, point);
    if (!pkey) {
        throw SSHError::unsupportedKeyFormat("invalid ECDSA public key");
    }
    // OpenSSL takes the ECDSA-Sig-Value form: SEQUENCE { INTEGER r, INTEGER s }.
    Bytes der = DER::sequence({DER::integer(*r), DER::integer(*s)});
    return digestVerify(pkey.get(), md, der, data);
}

bool verifyRSA(const EVP_MD* md, SSHReader& key, ByteView signature, ByteView data)
{
    Bytes e = key.mpint();
    Bytes n = key.mpint();
    if (n.size() < minimumRSAModulusBytes) {
        return false;
    }
    detail::PKey pkey = rsaPublicKey(n, e);
    Bytes padded;
    if (signature.size() < n.size()) {
        // Some signers drop the leading zero bytes of the signature value.
        padded.assign(n.size() - signature.size(), 0);
        padded.insert(padded.end(), signature.begin(), signature.end());
        signature = padded;
    }
    return digestVerify(pkey.get(), md, signature, data);
}

} // namespace

std::string keyType(ByteView keyBlob)
{
    SSHReader reader(keyBlob);
    return reader.utf8();
}

detail::PKey rsaPublicKey(ByteView n, ByteView e)
{
    Bytes der = DER::sequence({DER::integer(n), DER::integer(e)});
    const unsigned char* cursor = der.data();
    EVP_PKEY* key = d2i_PublicKey(EVP_PKEY_RSA, nullptr, &cursor, static_cast<long>(der.size()));
    if (key == nullptr) {
        ERR_clear_error();
        throw SSHError::unsupportedKeyFormat("invalid RSA public key");
    }
    return detail::PKey(key);
}

bool verify(ByteView signature, ByteView data, ByteView publicKeyBlob, std::optional<std::string_view> requiredAlgorithm)
{
    SSHReader outer(signature);
    std::string algorithm = outer.utf8();
    Bytes signatureBytes = outer.string();
    if (requiredAlgorithm && *requiredAlgorithm != algorithm) {
        return false;
    }
    SSHReader key(publicKeyBlob);
    std::string type = key.utf8();
    if (type == "ssh-ed25519" && algorithm == "ssh-ed25519") {
        return verifyEd25519(key, signatureBytes, data);
    }
    if (type == algorithm) {
        if (type == "ecdsa-sha2-nistp256") {
            return verifyECDSA(detail::curveP256, EVP_sha256(), key, signatureBytes, data);
        }
        if (type == "ecdsa-sha2-nistp384") {
            return verifyECDSA(detail::curveP384, EVP_sha384(), key, signatureBytes, data);
        }
        if (type == "ecdsa-sha2-nistp521") {
            return verifyECDSA(detail::curveP521, EVP_sha512(), key, signatureBytes, data);
        }
    }
    if (type == "ssh-rsa" && algorithm == "rsa-sha2-256") {
        return verifyRSA(EVP_sha256(), key, signatureBytes, data);
    }
    if (type == "ssh-rsa" && algorithm == "rsa-sha2-512") {
        return verifyRSA(EVP_sha512(), key, signatureBytes, data);
    }
    return false;
}

} // namespace sorvel::ssh::SSHSignatureVerifier
