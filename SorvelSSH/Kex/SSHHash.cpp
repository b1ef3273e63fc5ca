#include "SorvelSSH/Kex/SSHHash.h"

#include <stdexcept>

#include <openssl/evp.h>

#include "SorvelSSH/Crypto/OpenSSLHandles.h"

namespace sorvel::ssh {

namespace {

const EVP_MD* digestOf(SSHHash hash)
{
    switch (hash) {
    case SSHHash::sha256:
        return EVP_sha256();
    case SSHHash::sha384:
        return EVP_sha384();
    case SSHHash::sha512:
        return EVP_sha512();
    }
    return EVP_sha256();
}

} // namespace

SSHHash hashForKex(KexAlgorithm kex)
{
    switch (kex) {
    case KexAlgorithm::ecdhP384:
        return SSHHash::sha384;
    case KexAlgorithm::ecdhP521:
        return SSHHash::sha512;
    default:
        return SSHHash::sha256;
    }
}

std::size_t digestLength(SSHHash hash)
{
    switch (hash) {
    case SSHHash::sha256:
        return 32;
    case SSHHash::sha384:
        return 48;
    case SSHHash::sha512:
        return 64;
    }
    return 32;
}

Bytes hash(SSHHash hash, std::initializer_list<ByteView> spans)
{
    detail::MDCtx ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), digestOf(hash), nullptr) != 1) {
        throw std::runtime_error("digest setup failed");
    }
    for (auto span : spans) {
        if (!span.empty()) {
            EVP_DigestUpdate(ctx.get(), span.data(), span.size());
        }
    }
    Bytes out(digestLength(hash));
    unsigned int written = 0;
    EVP_DigestFinal_ex(ctx.get(), out.data(), &written);
    return out;
}

Bytes hash(SSHHash h, ByteView bytes)
{
    return hash(h, {bytes});
}

} // namespace sorvel::ssh
