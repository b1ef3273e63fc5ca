#include "SorvelSSH/Kex/AlgorithmPreferences.h"

#include "SorvelSSH/Wire/WireNames.h"

namespace sorvel::ssh {

const std::vector<KexAlgorithm>& allKexAlgorithms()
{
    static const std::vector<KexAlgorithm> all{KexAlgorithm::curve25519, KexAlgorithm::curve25519LibSSH,
                                               KexAlgorithm::ecdhP256, KexAlgorithm::ecdhP384,
                                               KexAlgorithm::ecdhP521};
    return all;
}

std::string_view rawValue(KexAlgorithm kex)
{
    switch (kex) {
    case KexAlgorithm::curve25519:
        return "curve25519-sha256";
    case KexAlgorithm::curve25519LibSSH:
        return "curve25519-sha256@libssh.org";
    case KexAlgorithm::ecdhP256:
        return "ecdh-sha2-nistp256";
    case KexAlgorithm::ecdhP384:
        return "ecdh-sha2-nistp384";
    case KexAlgorithm::ecdhP521:
        return "ecdh-sha2-nistp521";
    }
    return {};
}

std::optional<KexAlgorithm> kexAlgorithmFromRaw(std::string_view name)
{
    return caseWithWireName(allKexAlgorithms(), name);
}

const std::vector<HostKeyAlgorithm>& allHostKeyAlgorithms()
{
    static const std::vector<HostKeyAlgorithm> all{HostKeyAlgorithm::ed25519,   HostKeyAlgorithm::ecdsaP256,
                                                   HostKeyAlgorithm::ecdsaP384, HostKeyAlgorithm::ecdsaP521,
                                                   HostKeyAlgorithm::rsaSHA512, HostKeyAlgorithm::rsaSHA256};
    return all;
}

std::string_view rawValue(HostKeyAlgorithm hostKey)
{
    switch (hostKey) {
    case HostKeyAlgorithm::ed25519:
        return "ssh-ed25519";
    case HostKeyAlgorithm::ecdsaP256:
        return "ecdsa-sha2-nistp256";
    case HostKeyAlgorithm::ecdsaP384:
        return "ecdsa-sha2-nistp384";
    case HostKeyAlgorithm::ecdsaP521:
        return "ecdsa-sha2-nistp521";
    case HostKeyAlgorithm::rsaSHA512:
        return "rsa-sha2-512";
    case HostKeyAlgorithm::rsaSHA256:
        return "rsa-sha2-256";
    }
    return {};
}

std::optional<HostKeyAlgorithm> hostKeyAlgorithmFromRaw(std::string_view name)
{
    return caseWithWireName(allHostKeyAlgorithms(), name);
}

std::string_view keyType(HostKeyAlgorithm hostKey)
{
    switch (hostKey) {
    case HostKeyAlgorithm::rsaSHA512:
    case HostKeyAlgorithm::rsaSHA256:
        return "ssh-rsa";
    default:
        return rawValue(hostKey);
    }
}

} // namespace sorvel::ssh
