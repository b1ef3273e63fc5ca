// The interface through which a connection asks whether to trust a host key. It blocks
// the connection's thread for as long as the user takes.
#pragma once

#include <string>

#include "SorvelSSH/HostKeys/SSHHostKey.h"
#include "SorvelSSH/Types/HostKeyStatus.h"

namespace sorvel::ssh {

class HostKeyVerifying {
public:
    virtual ~HostKeyVerifying() = default;
    // True to accept the key.
    virtual bool verify(const std::string& host, int port, const SSHHostKey& key,
                        const HostKeyStatus& status) = 0;
};

} // namespace sorvel::ssh
