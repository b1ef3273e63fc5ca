// What the SSH benchmarks against OpenSSH's ssh share: the host-key check both sides make, and a run
// of ours that fails the pairing when it did not complete as it should.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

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

// ssh as the benchmarks run it against the loopback server: its arguments (`server`), then the cipher,
// strict host-key checking of its Ed25519 key through `knownHosts`, the further `options`, and the
// command.
inline std::vector<std::string> sshCommand(std::vector<std::string> server, const std::string& cipher,
                                           const std::string& knownHosts, const std::vector<std::string>& options,
                                           const std::string& command)
{
    for (const std::string& option : {std::string("-c"), cipher, std::string("-o"),
                                      std::string("StrictHostKeyChecking=yes"), std::string("-o"),
                                      std::string("HostKeyAlgorithms=ssh-ed25519"), std::string("-o"),
                                      "UserKnownHostsFile=" + knownHosts}) {
        server.push_back(option);
    }
    server.insert(server.end(), options.begin(), options.end());
    server.push_back("127.0.0.1");
    server.push_back(command);
    return server;
}

// sftp as the benchmarks run it against the loopback server: the port, the login key alone, the cipher,
// strict host-key checking of its Ed25519 key through `knownHosts`, the batch file, the further
// `options`, then the destination `user`@127.0.0.1.
inline std::vector<std::string> sftpCommand(int port, const std::string& key, const std::string& user,
                                            const std::string& cipher, const std::string& knownHosts,
                                            const std::string& batchFile, const std::vector<std::string>& options = {})
{
    std::vector<std::string> argv{"sftp",
                                  "-F", "/dev/null",
                                  "-P", std::to_string(port),
                                  "-i", key,
                                  "-c", cipher,
                                  "-o", "IdentitiesOnly=yes",
                                  "-o", "GlobalKnownHostsFile=/dev/null",
                                  "-o", "UserKnownHostsFile=" + knownHosts,
                                  "-o", "StrictHostKeyChecking=yes",
                                  "-o", "HostKeyAlgorithms=ssh-ed25519",
                                  "-b", batchFile};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(user + "@127.0.0.1");
    return argv;
}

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
