// The SSH connection against OpenSSH's ssh on the same loopback sshd, in the same run and with the same
// cipher, for each AES-GCM cipher the client offers: 1 GiB from a file into `cat >/dev/null` over an
// exec channel, and connect + exec `true` + exit status + disconnect against `ssh host true`. Both sides
// are fresh processes (ours is sorvel-bench-ssh, bench/SSHDriver.cpp), read the same file on standard input,
// log in with the same key file and trust the host key through the same known_hosts file. Ours and ssh
// alternate through the paired timing; both outcomes are checked by the exit status (ours exits with 0
// only when every byte went and the remote command exited with 0). Each pairing is followed by a line
// with the CPU time (user + system) of each side over its timed runs. The data file and the server's
// folder are removed afterwards.
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/SSHBenchSupport.h"
#include "bench/Support/PairedTiming.h"
#include "tests/Support/LoopbackSSHD.h"

using namespace sorvel;

namespace {

constexpr long long totalBytes = 1LL << 30;

} // namespace

int main()
{
    using namespace sorvel::bench;
    Scratch scratch("ssh-transfer");
    keepUserFoldersIn(scratch);
    testing::LoopbackSSHD sshd;
    const std::string knownHosts = scratch / "known_hosts";
    {
        std::ofstream(knownHosts) << "[127.0.0.1]:" << sshd.port() << " " << sshd.hostPublicKey("ed25519")
                                  << "\n";
    }
    const std::string dataFile = scratch / "data";
    for (const char* cipher : benchCiphers) {
        auto ours = [&](const std::string& command) {
            return oursCommand("exec", sshd, knownHosts, cipher, {command});
        };
        auto ssh = [&](const std::string& command) {
            return sshCommand(sshd.sshArguments(), cipher, knownHosts, {}, command);
        };
        const std::string upload = std::string("1 GiB into cat >/dev/null over an exec channel, ") + cipher;
        if (wanted(upload)) {
            writeDataFile(dataFile, totalBytes);
            pairAndReportCPU(
                {.title = upload,
                 .ours = {.label = "ours", .command = ours("cat >/dev/null"), .inputFile = dataFile},
                 .peer = {.label = pinnedLabel("ssh"), .command = ssh("cat >/dev/null"), .inputFile = dataFile},
                 .runs = 5,
                 .goal = {.time = 0.9}});
            ::unlink(dataFile.c_str());
        }
        const std::string connect = std::string("connect, exec true and disconnect over loopback, ") + cipher;
        if (wanted(connect)) {
            pairAndReportCPU({.title = connect,
                              .ours = {.label = "ours", .command = ours("true")},
                              .peer = {.label = pinnedLabel("ssh"), .command = ssh("true")},
                              .runs = 30,
                              .goal = {.time = 1.0}});
        }
    }
    return exitStatus();
}
