// What the SSH benchmarks against OpenSSH's ssh share: the host-key check both sides make, the ciphers
// and the key exchange every pairing runs with, our side as a fresh process, and a run of ours that fails the pairing when it
// did not complete as it should.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "SorvelSSH/Types/HostKeyStatus.h"
#include "SorvelSSH/Types/HostKeyVerifying.h"
#ifdef SORVEL_BENCH_SSH
#include <sstream>

#include <sys/resource.h>

#include "bench/Support/PairedTiming.h"
#include "tests/Support/LoopbackSSHD.h"
#endif

namespace sorvel::bench {

// The AES-GCM ciphers the client offers; every SSH and SFTP pairing runs once with each.
inline const char* const benchCiphers[] = {"aes128-gcm@openssh.com", "aes256-gcm@openssh.com"};

// The key exchange our client prefers, to which every peer command is pinned as well: left to itself
// OpenSSH 9.2 negotiates sntrup761x25519-sha512, which costs it about 0.13 s more CPU per connection
// and would flatter every pairing that connects.
inline const char* const benchKex = "curve25519-sha256";

// A peer's label as the table shows it: what it is, and the key exchange it was pinned to.
inline std::string pinnedLabel(const std::string& peer)
{
    return peer + " (kex " + benchKex + ")";
}

// The host key is trusted only when the known-hosts file holds it, as ssh with StrictHostKeyChecking.
class KnownOnly final : public ssh::HostKeyVerifying {
public:
    bool verify(const std::string&, int, const ssh::SSHHostKey&, const ssh::HostKeyStatus& status) override
    {
        return status == ssh::HostKeyStatus::known();
    }
};

// ssh as the benchmarks run it against the loopback server: its arguments (`server`), then the cipher,
// the key exchange, strict host-key checking of its Ed25519 key through `knownHosts`, the further `options`, and the
// command.
inline std::vector<std::string> sshCommand(std::vector<std::string> server, const std::string& cipher,
                                           const std::string& knownHosts, const std::vector<std::string>& options,
                                           const std::string& command)
{
    for (const std::string& option : {std::string("-c"), cipher, std::string("-o"),
                                      std::string("KexAlgorithms=") + benchKex, std::string("-o"),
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
// the key exchange, strict host-key checking of its Ed25519 key through `knownHosts`, the batch file, the further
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
                                  "-o", std::string("KexAlgorithms=") + benchKex,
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

#ifdef SORVEL_BENCH_SSH
// Our side as a fresh process (bench/SSHDriver.cpp): `mode` against the loopback server with the cipher,
// its login key and `knownHosts`, then the mode's own arguments.
inline std::vector<std::string> oursCommand(const std::string& mode, const testing::LoopbackSSHD& server,
                                            const std::string& knownHosts, const std::string& cipher,
                                            const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv{SORVEL_BENCH_SSH,
                                  mode,
                                  std::to_string(server.port()),
                                  testing::LoopbackSSHD::user(),
                                  server.clientKeyPath(),
                                  knownHosts,
                                  cipher};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

inline double childrenCPUSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The CPU time of each side's runs (the warm-up's included), taken from the children this process
// reaped around each run: after the side's own untimed preparation, before its check and clean-up.
struct CPUTally {
    double start = 0;
    double total = 0;
    int runs = 0;
    void hook(Side& side)
    {
        side.before = [this, before = side.before] {
            if (before) {
                before();
            }
            start = childrenCPUSeconds();
        };
        side.check = [this, check = side.check] {
            total += childrenCPUSeconds() - start;
            ++runs;
            return check ? check() : std::string();
        };
    }
};

// Runs the pairing (both sides commands) and follows its line with the CPU time of each side per run.
inline PairingResult pairAndReportCPU(Pairing pairing)
{
    CPUTally ours;
    CPUTally peer;
    ours.hook(pairing.ours);
    peer.hook(pairing.peer);
    auto result = run(pairing);
    if (!result.outcomesRight || ours.runs == 0 || peer.runs == 0 || peer.total <= 0) {
        return result;
    }
    std::ostringstream line;
    line.precision(3);
    line << "  CPU (user + system) per run: ours " << ours.total / ours.runs << " s, " << pairing.peer.label
         << " " << peer.total / peer.runs << " s, ratio "
         << (ours.total / ours.runs) / (peer.total / peer.runs);
    note(line.str());
    return result;
}
#endif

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
