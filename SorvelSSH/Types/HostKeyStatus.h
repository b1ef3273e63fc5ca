// The known-hosts store's verdict on the key a server presented.
#pragma once

#include <vector>

#include "SorvelSSH/HostKeys/SSHHostKey.h"

namespace sorvel::ssh {

struct HostKeyStatus {
    enum class Kind {
        // The store holds keys for this host, but not this one; `previous` lists them, each distinct
        // key once, in the store's reading order. An empty list means the key itself is revoked.
        changed,
        // The store holds exactly this key for the host.
        known,
        // The store has no entry for the host.
        unknown,
    };

    Kind kind = Kind::unknown;
    std::vector<SSHHostKey> previous;

    static HostKeyStatus changed(std::vector<SSHHostKey> previous)
    {
        return {Kind::changed, std::move(previous)};
    }
    static HostKeyStatus known() { return {Kind::known, {}}; }
    static HostKeyStatus unknown() { return {Kind::unknown, {}}; }

    bool operator==(const HostKeyStatus&) const = default;
};

} // namespace sorvel::ssh
