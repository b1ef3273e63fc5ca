// Where a connection stands in a key exchange. The payloads are what the next step of the exchange
// needs: the client's KEXINIT while the server's is awaited, both KEXINITs with the agreed algorithms
// and the ephemeral key while the ECDH reply is awaited, the new inbound protection while the server's
// NEWKEYS is awaited.
#pragma once

#include <memory>
#include <variant>

#include "SorvelSSH/Kex/KexEphemeral.h"
#include "SorvelSSH/Kex/KexInitMessage.h"
#include "SorvelSSH/Kex/KexNegotiation.h"
#include "SorvelSSH/Transport/PacketProtection.h"
#include "SorvelSSH/Wire/Bytes.h"

namespace sorvel::ssh {

struct KexPhase {
    struct Idle {};
    struct SentInit {
        KexInitMessage ours;
        Bytes payload;
    };
    struct AwaitingReply {
        Bytes ours;
        Bytes theirs;
        NegotiatedKex negotiated;
        KexEphemeral ephemeral;
    };
    struct AwaitingNewKeys {
        std::unique_ptr<PacketProtection> inbound;
        NegotiatedKex negotiated;
    };

    std::variant<Idle, SentInit, AwaitingReply, AwaitingNewKeys> state;

    bool isIdle() const { return std::holds_alternative<Idle>(state); }
    template <typename Case> Case* as() { return std::get_if<Case>(&state); }
};

} // namespace sorvel::ssh
