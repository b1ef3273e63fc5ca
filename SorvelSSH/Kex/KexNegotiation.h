// The negotiation rule of RFC 4253 section 7.1, the strict-KEX and ext-info markers, and
// the check of a guessed first key-exchange packet. Pure functions without state.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "SorvelSSH/Crypto/CipherAlgorithm.h"
#include "SorvelSSH/Kex/AlgorithmPreferences.h"
#include "SorvelSSH/Kex/KexInitMessage.h"
#include "SorvelSSH/Types/NegotiatedAlgorithms.h"

namespace sorvel::ssh {

struct NegotiatedKex {
    KexAlgorithm kex;
    HostKeyAlgorithm hostKey;
    CipherAlgorithm cipherC2S;
    CipherAlgorithm cipherS2C;
    // None when the direction's cipher is an AEAD cipher.
    std::optional<MACAlgorithm> macC2S;
    std::optional<MACAlgorithm> macS2C;
    // Both sides announced strict key exchange.
    bool strict = false;
    // The peer announced its extension-info marker.
    bool peerSupportsExtInfo = false;

    bool operator==(const NegotiatedKex&) const = default;

    // The names of the algorithms; a direction without a MAC reports "<implicit>".
    NegotiatedAlgorithms publicDescription() const;
};

namespace KexNegotiation {

// The first name of the client's list that the server's list also holds; nothing when none is shared.
std::optional<std::string> choose(const std::vector<std::string>& client,
                                  const std::vector<std::string>& server);

// The whole negotiation; `client` is always the client's KEXINIT. Throws noCommonAlgorithm with "key
// exchange", "host key", "cipher", "MAC" or "compression".
NegotiatedKex negotiate(const KexInitMessage& client, const KexInitMessage& server, bool isServer = false);

// Whether a guessed first key-exchange packet must be ignored: the first kex names or the first host-key
// names differ (an empty list counts as a missing first name).
bool guessIsWrong(const KexInitMessage& client, const KexInitMessage& server);

} // namespace KexNegotiation

} // namespace sorvel::ssh
