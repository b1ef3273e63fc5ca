#include "SorvelSSH/Crypto/CipherAlgorithm.h"

#include "SorvelSSH/Wire/WireNames.h"

namespace sorvel::ssh {

const std::vector<CipherAlgorithm>& allCipherAlgorithms()
{
    static const std::vector<CipherAlgorithm> all{CipherAlgorithm::aes256gcm, CipherAlgorithm::aes128gcm,
                                                  CipherAlgorithm::aes256ctr, CipherAlgorithm::aes192ctr,
                                                  CipherAlgorithm::aes128ctr};
    return all;
}

std::string_view rawValue(CipherAlgorithm cipher)
{
    switch (cipher) {
    case CipherAlgorithm::aes256gcm:
        return "aes256-gcm@openssh.com";
    case CipherAlgorithm::aes128gcm:
        return "aes128-gcm@openssh.com";
    case CipherAlgorithm::aes256ctr:
        return "aes256-ctr";
    case CipherAlgorithm::aes192ctr:
        return "aes192-ctr";
    case CipherAlgorithm::aes128ctr:
        return "aes128-ctr";
    }
    return {};
}

std::optional<CipherAlgorithm> cipherAlgorithmFromRaw(std::string_view name)
{
    return caseWithWireName(allCipherAlgorithms(), name);
}

std::size_t keyLength(CipherAlgorithm cipher)
{
    switch (cipher) {
    case CipherAlgorithm::aes256gcm:
    case CipherAlgorithm::aes256ctr:
        return 32;
    case CipherAlgorithm::aes192ctr:
        return 24;
    case CipherAlgorithm::aes128gcm:
    case CipherAlgorithm::aes128ctr:
        return 16;
    }
    return 0;
}

std::size_t ivLength(CipherAlgorithm cipher)
{
    return isAEAD(cipher) ? 12 : 16;
}

std::optional<std::size_t> tagLength(CipherAlgorithm cipher)
{
    if (isAEAD(cipher)) {
        return 16;
    }
    return std::nullopt;
}

bool isAEAD(CipherAlgorithm cipher)
{
    return cipher == CipherAlgorithm::aes256gcm || cipher == CipherAlgorithm::aes128gcm;
}

const std::vector<MACAlgorithm>& allMACAlgorithms()
{
    static const std::vector<MACAlgorithm> all{MACAlgorithm::hmacSHA256ETM, MACAlgorithm::hmacSHA512ETM,
                                               MACAlgorithm::hmacSHA256, MACAlgorithm::hmacSHA512};
    return all;
}

std::string_view rawValue(MACAlgorithm mac)
{
    switch (mac) {
    case MACAlgorithm::hmacSHA256ETM:
        return "hmac-sha2-256-etm@openssh.com";
    case MACAlgorithm::hmacSHA512ETM:
        return "hmac-sha2-512-etm@openssh.com";
    case MACAlgorithm::hmacSHA256:
        return "hmac-sha2-256";
    case MACAlgorithm::hmacSHA512:
        return "hmac-sha2-512";
    }
    return {};
}

std::optional<MACAlgorithm> macAlgorithmFromRaw(std::string_view name)
{
    return caseWithWireName(allMACAlgorithms(), name);
}

std::size_t keyLength(MACAlgorithm mac)
{
    return isSHA512(mac) ? 64 : 32;
}

std::size_t macLength(MACAlgorithm mac)
{
    return isSHA512(mac) ? 64 : 32;
}

bool isSHA512(MACAlgorithm mac)
{
    return mac == MACAlgorithm::hmacSHA512ETM || mac == MACAlgorithm::hmacSHA512;
}

bool isETM(MACAlgorithm mac)
{
    return mac == MACAlgorithm::hmacSHA256ETM || mac == MACAlgorithm::hmacSHA512ETM;
}

} // namespace sorvel::ssh
