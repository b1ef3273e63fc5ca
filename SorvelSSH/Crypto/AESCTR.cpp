#include "SorvelSSH/Crypto/AESCTR.h"

#include <climits>
#include <string>

#include "SorvelSSH/Errors/SSHError.h"

namespace sorvel::ssh {

namespace {

constexpr int kCCParamError = -4300;
constexpr int kCCMemoryFailure = -4302;
constexpr int kCCKeySizeError = -4310;

[[noreturn]] void setupFailed(int status)
{
    throw SSHError::protocolError("AES-CTR setup failed (" + std::to_string(status) + ")");
}

} // namespace

AESCTR::AESCTR(ByteView key, ByteView iv)
{
    const EVP_CIPHER* cipher = nullptr;
    switch (key.size()) {
    case 16:
        cipher = EVP_aes_128_ctr();
        break;
    case 24:
        cipher = EVP_aes_192_ctr();
        break;
    case 32:
        cipher = EVP_aes_256_ctr();
        break;
    default:
        setupFailed(kCCKeySizeError);
    }
    if (iv.size() != 16) {
        setupFailed(kCCParamError);
    }
    ref_.reset(EVP_CIPHER_CTX_new());
    if (!ref_) {
        setupFailed(kCCMemoryFailure);
    }
    if (EVP_EncryptInit_ex(ref_.get(), cipher, nullptr, key.data(), iv.data()) != 1) {
        setupFailed(kCCParamError);
    }
    EVP_CIPHER_CTX_set_padding(ref_.get(), 0);
}

void AESCTR::process(MutableByteView buffer)
{
    std::uint8_t* p = buffer.data();
    std::size_t left = buffer.size();
    while (left > 0) {
        int chunk =
            left > static_cast<std::size_t>(INT_MAX - 32) ? (INT_MAX / 16) * 16 : static_cast<int>(left);
        int outLength = 0;
        // Counter mode is its own inverse; input and output are the same bytes. The status is not
        // examined: CTR updates cannot fail once the cryptor exists.
        (void)EVP_EncryptUpdate(ref_.get(), p, &outLength, p, chunk);
        p += chunk;
        left -= static_cast<std::size_t>(chunk);
    }
}

} // namespace sorvel::ssh
