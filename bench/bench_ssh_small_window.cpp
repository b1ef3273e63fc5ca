// Uploads into a server that grants a small receive window: 64 MiB by SFTP to Dropbear's server on
// loopback (OpenSSH's sftp-server as its subsystem), once started with `-W 8192` and once with its
// default window, against OpenSSH's `scp -s` (scp over SFTP) on the same server, for each AES-CTR cipher
// both speak (with hmac-sha2-256, the MAC they have in common). Both sides are fresh processes, connect
// to disconnect: ours is sorvel-bench-ssh's upload (the transfer service by parallel SFTP,
// bench/SSHDriver.cpp). Both log in with the same key and trust the host key only through the same
// known_hosts file. Ours and scp alternate after a warm-up of each; after every run the uploaded file's
// SHA-256 must be the source's, and it is removed before the next. Each pairing is followed by the CPU
// time (user + system) of each side per run.
#include <fstream>
#include <string>
#include <vector>

#include "bench/SSHBenchSupport.h"
#include "bench/Support/PairedTiming.h"
#include "tests/Support/LoopbackDropbear.h"

using namespace sorvel;
using namespace sorvel::bench;

namespace {

constexpr long long uploadBytes = 64LL << 20;

const char* const dropbearCiphers[] = {"aes128-ctr", "aes256-ctr"};
const char* const sharedMAC = "hmac-sha2-256";

// The file's SHA-256 in hex, or empty when it cannot be read.
std::string sha256Of(const std::string& path, const std::string& scratchFile)
{
    if (runCommand({"sha256sum", path}, scratchFile) != 0) {
        return {};
    }
    std::string digest;
    std::ifstream(scratchFile) >> digest;
    return digest;
}

struct Window {
    std::string label;
    std::vector<std::string> arguments;
};

} // namespace

int main()
{
    Scratch scratch("ssh-small-window");
    keepUserFoldersIn(scratch);
    const std::string source = scratch / "data";
    writeDataFile(source, uploadBytes);
    const std::string digestFile = scratch / "digest";
    const std::string expected = sha256Of(source, digestFile);
    const std::vector<Window> windows{{"dropbear -W 8192", {"-W", "8192"}}, {"dropbear's default window", {}}};
    for (const auto& window : windows) {
        bool any = false;
        for (const char* cipher : dropbearCiphers) {
            any = any || wanted("64 MiB uploaded by SFTP into " + window.label + ", " + cipher);
        }
        if (!any) {
            continue;
        }
        testing::LoopbackDropbear dropbear(window.arguments);
        const std::string knownHosts = scratch / "known_hosts";
        {
            std::ofstream(knownHosts) << "[127.0.0.1]:" << dropbear.port() << " "
                                      << dropbear.hostPublicKey("ed25519") << "\n";
        }
        const std::string ours = dropbear.home() + "/ours";
        const std::string theirs = dropbear.home() + "/theirs";
        auto sameBytes = [&](const std::string& copy) {
            return [=] {
                return sha256Of(copy, digestFile) == expected ? std::string()
                                                              : copy + " does not hold the source's bytes";
            };
        };
        for (const char* cipher : dropbearCiphers) {
            const std::string title = "64 MiB uploaded by SFTP into " + window.label + ", " + cipher;
            if (!wanted(title)) {
                continue;
            }
            Pairing pairing;
            pairing.title = title;
            pairing.runs = 5;
            pairing.goal.time = 1.0;
            pairing.ours.label = "SFTPTransferService.upload (parallel SFTP)";
            pairing.ours.command = {SORVEL_BENCH_SSH, "upload", std::to_string(dropbear.port()),
                                    testing::LoopbackDropbear::user(), dropbear.clientKeyPath(), knownHosts,
                                    cipher, source, ours};
            pairing.ours.outputFile = scratch / "ours.out";
            pairing.ours.before = [=] { runCommand({"mkdir", "-p", ours}); };
            pairing.ours.check = sameBytes(ours + "/data");
            pairing.ours.after = [=] { runCommand({"rm", "-rf", ours}); };
            pairing.peer.label = pinnedLabel("scp -s");
            pairing.peer.command = {"scp",
                                    "-s",
                                    "-q",
                                    "-F", "/dev/null",
                                    "-P", std::to_string(dropbear.port()),
                                    "-i", dropbear.clientKeyPath(),
                                    "-c", cipher,
                                    "-o", std::string("MACs=") + sharedMAC,
                                    "-o", std::string("KexAlgorithms=") + benchKex,
                                    "-o", "IdentitiesOnly=yes",
                                    "-o", "BatchMode=yes",
                                    "-o", "GlobalKnownHostsFile=/dev/null",
                                    "-o", "UserKnownHostsFile=" + knownHosts,
                                    "-o", "StrictHostKeyChecking=yes",
                                    "-o", "HostKeyAlgorithms=ssh-ed25519",
                                    source,
                                    testing::LoopbackDropbear::user() + "@127.0.0.1:" + theirs + "/data"};
            pairing.peer.errorFile = scratch / "scp.err";
            pairing.peer.before = [=] { runCommand({"mkdir", "-p", theirs}); };
            pairing.peer.check = sameBytes(theirs + "/data");
            pairing.peer.after = [=] { runCommand({"rm", "-rf", theirs}); };
            pairAndReportCPU(pairing);
        }
    }
    return exitStatus();
}
