// What the SSH benchmarks against OpenSSH's ssh share: the host-key check both sides make, and a run
// of ours that fails the pairing when it did not complete as it should.
#pragma once

#include <stdexcept>
#include <string>

#include "SorvelSSH/Types/HostKeyStatus.h"
#include "SorvelSSH/Types/HostKeyVerifying.h"

namespace sorvel::bench {

// The host key is trusted only when the known-hosts file holds it, as ssh with StrictHostKeyChecking.
class KnownOnly final : public ssh::HostKeyVerifying {
public:
    bool verify(const std::string&, int, const ssh::SSHHostKey&, const ssh::HostKeyStatus& status) override
    {
        return status == ssh::HostKeyStatus::known();
    }
};

// Work for the paired timing from a run that answers whether it completed as it should.
template <typename Run> auto completing(Run run, std::string what)
{
    return [run = std::move(run), what = std::move(what)]() mutable {
        if (!run()) {
            throw std::runtime_error(what + " did not complete");
        }
    };
}

} // namespace sorvel::bench
