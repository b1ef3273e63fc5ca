#include "SorvelSSH/Crypto/ECKeys.h"

#include <openssl/core_names.h>
#include <openssl/err.h>

namespace sorvel::ssh::detail {

PKey ecKeyFromParams(const NISTCurve& curve, const BIGNUM* priv, ByteView pub)
{
    ParamBuilder bld(OSSL_PARAM_BLD_new());
    if (!bld || OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, curve.group, 0) != 1 ||
        OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, pub.data(), pub.size()) != 1) {
        return nullptr;
    }
    if (priv != nullptr && OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, priv) != 1) {
        return nullptr;
    }
    Params params(OSSL_PARAM_BLD_to_param(bld.get()));
    PKeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1) {
        return nullptr;
    }
    EVP_PKEY* key = nullptr;
    int selection = priv != nullptr ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY;
    if (EVP_PKEY_fromdata(ctx.get(), &key, selection, params.get()) != 1) {
        ERR_clear_error();
        return nullptr;
    }
    return PKey(key);
}

PKey ecPublicKey(const NISTCurve& curve, ByteView point)
{
    if (point.size() != 1 + 2 * curve.fieldLength || point[0] != 0x04) {
        return nullptr;
    }
    PKey key = ecKeyFromParams(curve, nullptr, point);
    if (!key) {
        return nullptr;
    }
    PKeyCtx check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (!check || EVP_PKEY_public_check(check.get()) != 1) {
        ERR_clear_error();
        return nullptr;
    }
    return key;
}

PKey ecPrivateKey(const NISTCurve& curve, ByteView scalar)
{
    if (scalar.size() != curve.fieldLength) {
        return nullptr;
    }
    Group group(EC_GROUP_new_by_curve_name(curve.nid));
    BNCtx ctx(BN_CTX_new());
    BigNum d(BN_secure_new());
    if (!group || !ctx || !d ||
        BN_bin2bn(scalar.data(), static_cast<int>(scalar.size()), d.get()) == nullptr) {
        ERR_clear_error();
        return nullptr;
    }
    BN_set_flags(d.get(), BN_FLG_CONSTTIME);
    const BIGNUM* order = EC_GROUP_get0_order(group.get());
    if (BN_is_zero(d.get()) || BN_cmp(d.get(), order) >= 0) {
        return nullptr;
    }
    Point pub(EC_POINT_new(group.get()));
    Bytes encoded(1 + 2 * curve.fieldLength);
    if (!pub || EC_POINT_mul(group.get(), pub.get(), d.get(), nullptr, nullptr, ctx.get()) != 1 ||
        EC_POINT_point2oct(group.get(), pub.get(), POINT_CONVERSION_UNCOMPRESSED, encoded.data(),
                           encoded.size(), ctx.get()) != encoded.size()) {
        ERR_clear_error();
        return nullptr;
    }
    return ecKeyFromParams(curve, d.get(), encoded);
}

} // namespace sorvel::ssh::detail
