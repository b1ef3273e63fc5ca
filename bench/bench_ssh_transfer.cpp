// The SSH connection against OpenSSH's ssh on the same loopback sshd, in the same run and with the same
// cipher, for each AES-GCM cipher the client offers: 1 GiB from a file into `cat >/dev/null` over an
// exec channel, and connect + exec `true` + exit status + disconnect against `ssh host true`. Both sides
// are fresh processes (ours is this executable with "--exec"), read the same file on standard input,
// log in with the same key file and trust the host key through the same known_hosts file. Ours and ssh
// alternate through the paired timing; both outcomes are checked by the exit status (ours exits with 0
// only when every byte went and the remote command exited with 0). Each pairing is followed by a line
// with the CPU time (user + system) of each side over its timed runs. The data file and the server's
// folder are removed afterwards.
#include <sys/resource.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "SorvelSSH/Channels/SSHSessionChannel.h"
#include "SorvelSSH/HostKeys/KnownHostsStore.h"
#include "SorvelSSH/Transport/SSHClient.h"
#include "bench/SSHBenchSupport.h"
#include "bench/Support/PairedTiming.h"
#include "tests/Support/LoopbackSSHD.h"

using namespace sorvel;
using namespace sorvel::ssh;
using sorvel::bench::KnownOnly;

namespace {

constexpr long long totalBytes = 1LL << 30;
const char* const ciphers[] = {"aes128-gcm@openssh.com", "aes256-gcm@openssh.com"};

// The child: `--exec PORT KEY KNOWN_HOSTS CIPHER COMMAND` connects with the key file, runs COMMAND with
// this process's standard input as its input and exits with 0 when the command exited with 0.
int execChild(char** argv)
{
    const int port = std::atoi(argv[2]);
    SSHConnectionOptions options(
        "127.0.0.1", port, testing::LoopbackSSHD::user(), {SSHCredential::privateKey(argv[3])}, 20, 30.0,
        std::make_shared<KnownHostsStore>(std::string(argv[4]), std::string(argv[4]) + ".unused"));
    options.algorithms.ciphers = {argv[5]};
    options.algorithms.hostKey = {"ssh-ed25519"};
    auto client = SSHClient::connect(options, std::make_shared<KnownOnly>());
    auto channel = client->openExec(argv[6], 20);
    Bytes buffer(1 << 20);
    for (;;) {
        ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
        if (n <= 0) {
            break;
        }
        channel->write(ByteView(buffer.data(), static_cast<std::size_t>(n)));
    }
    channel->sendEOF();
    const bool ok = channel->exitStatus() == 0;
    channel->close();
    client->disconnect();
    return ok ? 0 : 1;
}

double childrenCPUSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The CPU time of each side's runs (the warm-up's included), taken from the children this process
// reaped around each run.
struct CPUTally {
    double start = 0;
    double total = 0;
    int runs = 0;
    void hook(bench::Side& side)
    {
        side.before = [this] { start = childrenCPUSeconds(); };
        side.after = [this] {
            total += childrenCPUSeconds() - start;
            ++runs;
        };
    }
};

void pairAndReportCPU(bench::Pairing pairing)
{
    CPUTally ours;
    CPUTally peer;
    ours.hook(pairing.ours);
    peer.hook(pairing.peer);
    auto result = bench::run(pairing);
    if (!result.outcomesRight || ours.runs == 0 || peer.runs == 0 || peer.total <= 0) {
        return;
    }
    std::ostringstream line;
    line.precision(3);
    line << "  CPU (user + system) per run: ours " << ours.total / ours.runs << " s, " << pairing.peer.label
         << " " << peer.total / peer.runs << " s, ratio "
         << (ours.total / ours.runs) / (peer.total / peer.runs);
    bench::note(line.str());
}

} // namespace

int main(int argc, char** argv)
{
    using namespace sorvel::bench;
    if (argc == 7 && std::strcmp(argv[1], "--exec") == 0) {
        return execChild(argv);
    }
    Scratch scratch("ssh-transfer");
    keepUserFoldersIn(scratch);
    testing::LoopbackSSHD sshd;
    const std::string knownHosts = scratch / "known_hosts";
    {
        std::ofstream(knownHosts) << "[127.0.0.1]:" << sshd.port() << " " << sshd.hostPublicKey("ed25519")
                                  << "\n";
    }
    const std::string dataFile = scratch / "data";
    for (const char* cipher : ciphers) {
        auto ours = [&](const std::string& command) {
            return std::vector<std::string>{
                selfPath(), "--exec", std::to_string(sshd.port()), sshd.clientKeyPath(), knownHosts,
                cipher,     command};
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
                 .peer = {.label = "ssh", .command = ssh("cat >/dev/null"), .inputFile = dataFile},
                 .runs = 5,
                 .goal = {.time = 0.9}});
            ::unlink(dataFile.c_str());
        }
        const std::string connect = std::string("connect, exec true and disconnect over loopback, ") + cipher;
        if (wanted(connect)) {
            pairAndReportCPU({.title = connect,
                              .ours = {.label = "ours", .command = ours("true")},
                              .peer = {.label = "ssh", .command = ssh("true")},
                              .runs = 30,
                              .goal = {.time = 1.0}});
        }
    }
    return exitStatus();
}
