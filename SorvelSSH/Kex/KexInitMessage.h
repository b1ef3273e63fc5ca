// One SSH_MSG_KEXINIT (RFC 4253 section 7.1) and its wire form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "SorvelSSH/Kex/AlgorithmPreferences.h"
#include "SorvelSSH/Wire/Bytes.h"

namespace sorvel::ssh {

inline constexpr std::uint8_t sshMsgKexInit = 20;

struct KexInitMessage {
    Bytes cookie; // 16 random bytes
    std::vector<std::string> kex;
    std::vector<std::string> hostKey;
    std::vector<std::string> encC2S;
    std::vector<std::string> encS2C;
    std::vector<std::string> macC2S;
    std::vector<std::string> macS2C;
    std::vector<std::string> compC2S;
    std::vector<std::string> compS2C;
    std::vector<std::string> langC2S;
    std::vector<std::string> langS2C;
    bool firstKexFollows = false;

    bool operator==(const KexInitMessage&) const = default;

    // The client's KEXINIT from its preferences: the same cipher and MAC lists both ways, compression
    // "none", no language, no guessed packet. The first KEXINIT of a connection ends its kex list with the
    // markers "ext-info-c" and "kex-strict-c-v00@openssh.com".
    static KexInitMessage client(const AlgorithmPreferences& preferences, Bytes cookie,
                                 bool firstOfConnection);

    // The payload, starting with the message number 20; the cookie is written unchanged.
    Bytes encode() const;
    // Parses a received payload; throws protocolError("truncated message"), ("expected KEXINIT") or the
    // reader's errors. Bytes after the reserved word are ignored.
    static KexInitMessage decode(ByteView payload);
};

} // namespace sorvel::ssh
