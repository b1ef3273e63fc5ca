#include "SorvelSSH/Kex/KexEphemeral.h"

#include <algorithm>
#include <memory>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>

#include "SorvelSSH/Crypto/ECKeys.h"
#include "SorvelSSH/Errors/SSHError.h"

namespace sorvel::ssh {

namespace {

detail::NISTCurve curveInfo(KexEphemeral::KeyKind kind)
{
    switch (kind) {
    case KexEphemeral::KeyKind::p384:
        return detail::curveP384;
    case KexEphemeral::KeyKind::p521:
        return detail::curveP521;
    default:
        return detail::curveP256;
    }
}

[[noreturn]] void invalidPeer()
{
    throw SSHError::protocolError("invalid ephemeral public key");
}

[[noreturn]] void invalidPrivate()
{
    throw SSHError::protocolError("invalid ephemeral private key");
}

} // namespace

KexEphemeral::KeyKind keyKindForKex(KexAlgorithm algorithm)
{
    switch (algorithm) {
    case KexAlgorithm::ecdhP256:
        return KexEphemeral::KeyKind::p256;
    case KexAlgorithm::ecdhP384:
        return KexEphemeral::KeyKind::p384;
    case KexAlgorithm::ecdhP521:
        return KexEphemeral::KeyKind::p521;
    default:
        return KexEphemeral::KeyKind::x25519;
    }
}

KexEphemeral::KexEphemeral(KexAlgorithm algorithm, KeyKind kind, detail::PKey key)
    : algorithm_(algorithm), kind_(kind), key_(std::move(key))
{
    if (kind_ == KeyKind::x25519) {
        std::size_t length = 32;
        publicKey_.resize(length);
        if (EVP_PKEY_get_raw_public_key(key_.get(), publicKey_.data(), &length) != 1 || length != 32) {
            invalidPrivate();
        }
        return;
    }
    std::uint8_t buffer[1 + 2 * 66];
    std::size_t length = 0;
    if (EVP_PKEY_get_octet_string_param(key_.get(), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, buffer, sizeof buffer,
                                        &length) != 1 ||
        length != 1 + 2 * curveInfo(kind_).fieldLength || buffer[0] != 0x04) {
        invalidPrivate();
    }
    publicKey_.assign(buffer, buffer + length);
}

KexEphemeral KexEphemeral::generate(KexAlgorithm algorithm)
{
    auto kind = keyKindForKex(algorithm);
    EVP_PKEY* key = kind == KeyKind::x25519
                        ? EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519")
                        : EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", curveInfo(kind).group);
    if (key == nullptr) {
        throw SSHError::protocolError("key generation failed");
    }
    return {algorithm, kind, detail::PKey(key)};
}

KexEphemeral KexEphemeral::fromPrivateKey(KexAlgorithm algorithm, ByteView privateKey)
{
    auto kind = keyKindForKex(algorithm);
    if (kind == KeyKind::x25519) {
        if (privateKey.size() != 32) {
            invalidPrivate();
        }
        EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, privateKey.data(), 32);
        if (key == nullptr) {
            invalidPrivate();
        }
        return {algorithm, kind, detail::PKey(key)};
    }
    auto curve = curveInfo(kind);
    if (privateKey.size() != curve.fieldLength) {
        invalidPrivate();
    }
    detail::Group group(EC_GROUP_new_by_curve_name(curve.nid));
    detail::BigNum d(BN_bin2bn(privateKey.data(), static_cast<int>(privateKey.size()), nullptr));
    if (!group || !d || BN_is_zero(d.get()) || BN_cmp(d.get(), EC_GROUP_get0_order(group.get())) >= 0) {
        invalidPrivate();
    }
    detail::Point q(EC_POINT_new(group.get()));
    std::uint8_t pub[1 + 2 * 66];
    std::size_t pubLength = 0;
    if (!q || EC_POINT_mul(group.get(), q.get(), d.get(), nullptr, nullptr, nullptr) != 1 ||
        (pubLength = EC_POINT_point2oct(group.get(), q.get(), POINT_CONVERSION_UNCOMPRESSED, pub, sizeof pub,
                                        nullptr)) == 0) {
        invalidPrivate();
    }
    auto key = detail::ecKeyFromParams(curve, d.get(), ByteView(pub, pubLength));
    if (!key) {
        invalidPrivate();
    }
    return {algorithm, kind, std::move(key)};
}

Bytes KexEphemeral::sharedSecret(ByteView peer) const
{
    detail::PKey peerKey;
    if (kind_ == KeyKind::x25519) {
        if (peer.size() != 32) {
            throw SSHError::protocolError("bad curve25519 public key");
        }
        peerKey.reset(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peer.data(), 32));
        if (!peerKey) {
            invalidPeer();
        }
    } else {
        auto curve = curveInfo(kind_);
        peerKey = detail::ecPublicKey(curve, peer);
        if (!peerKey) {
            invalidPeer();
        }
    }
    detail::PKeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key_.get(), nullptr));
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 ||
        EVP_PKEY_derive_set_peer(ctx.get(), peerKey.get()) != 1) {
        invalidPeer();
    }
    std::size_t length = 0;
    if (EVP_PKEY_derive(ctx.get(), nullptr, &length) != 1 || length == 0) {
        invalidPeer();
    }
    Bytes secret(length);
    if (EVP_PKEY_derive(ctx.get(), secret.data(), &length) != 1) {
        // Every 32-byte string is an X25519 public value; OpenSSL refuses the agreement only when its
        // output is all zeros (a low-order peer point), which is the degenerate secret.
        if (kind_ == KeyKind::x25519) {
            throw SSHError::protocolError("degenerate shared secret");
        }
        invalidPeer();
    }
    secret.resize(length);
    if (std::all_of(secret.begin(), secret.end(), [](std::uint8_t b) { return b == 0; })) {
        throw SSHError::protocolError("degenerate shared secret");
    }
    return secret;
}

} // namespace sorvel::ssh
