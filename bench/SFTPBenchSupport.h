// What the SFTP transfer benchmarks share: the loopback sshd with its pinned Ed25519 host key, our
// service on a fresh connection (in this process, or as a fresh process of sorvel-bench-ssh) with the
// cipher OpenSSH's sftp is given too, the check that a copy holds what its source holds, and the tree
// of 10,000 small files.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "SorvelSFTP/Client/SFTPClient.h"
#include "SorvelSFTP/Transfer/SFTPTransferService.h"
#include "SorvelSSH/HostKeys/KnownHostsStore.h"
#include "SorvelSSH/Transport/SSHClient.h"
#include "bench/SSHBenchSupport.h"
#include "bench/Support/PairedTiming.h"
#include "tests/Support/LoopbackSSHD.h"
#include "tests/Support/ScratchDir.h"

namespace sorvel::bench {

inline const char* const sftpBenchCipher = "aes256-gcm@openssh.com";

struct SFTPBenchServer {
    testing::LoopbackSSHD sshd;
    std::string knownHosts;
    std::shared_ptr<ssh::KnownHostsStore> store;

    explicit SFTPBenchServer(const Scratch& scratch) : knownHosts(scratch / "known_hosts")
    {
        testing::writeFile(knownHosts, "[127.0.0.1]:" + std::to_string(sshd.port()) + " " +
                                           sshd.hostPublicKey("ed25519") + "\n");
        store = std::make_shared<ssh::KnownHostsStore>(knownHosts, scratch / "unused_known_hosts");
    }

    // What a user waits for: connect, log in, open the sftp subsystem, the work, disconnect.
    TransferReport withService(const TransferSettings& settings,
                               const std::function<TransferReport(sftp::SFTPTransferService&)>& work) const
    {
        ssh::SSHConnectionOptions options("127.0.0.1", sshd.port(), testing::LoopbackSSHD::user(),
                                          {ssh::SSHCredential::privateKey(sshd.clientKeyPath())}, 20, 30.0,
                                          store);
        options.algorithms.ciphers = {sftpBenchCipher};
        options.algorithms.hostKey = {"ssh-ed25519"};
        auto connection = ssh::SSHClient::connect(options, std::make_shared<KnownOnly>());
        auto client = std::make_shared<sftp::SFTPClient>(connection->openSubsystem("sftp"), 16);
        sftp::SFTPTransferService service(client, connection, settings);
        auto report = work(service);
        client->shutdown();
        connection->disconnect();
        return report;
    }

    std::vector<std::string> sftpCommand(const std::string& batch, const std::string& cipher = sftpBenchCipher) const
    {
        auto argv = bench::sftpCommand(sshd.port(), sshd.clientKeyPath(), testing::LoopbackSSHD::user(), cipher,
                                       knownHosts, batch, {"-q"});
        return argv;
    }
};

// Empty when `copy` holds what `source` holds: names, kinds, modes, sizes, modification times in the
// whole seconds SFTP carries, and bytes.
inline std::string sameTree(const std::string& source, const std::string& copy, const std::string& scratch)
{
    auto listing = [&](const std::string& root, const std::string& out) {
        return runCommand({"sh", "-c", "find \"$0\" -printf '%P %y %m %s %Ts\\n' | LC_ALL=C sort", root},
                          out);
    };
    const auto a = scratch + "/listing-source";
    const auto b = scratch + "/listing-copy";
    if (listing(source, a) != 0 || listing(copy, b) != 0) {
        return "cannot list " + copy;
    }
    if (testing::readFile(a) != testing::readFile(b)) {
        return "another name, kind, mode, size or time below " + copy;
    }
    return runCommand({"diff", "-r", "-q", source, copy}) == 0 ? std::string() : "other bytes below " + copy;
}

inline void emptyFolder(const std::string& path)
{
    runCommand({"rm", "-rf", path});
    ::mkdir(path.c_str(), 0755);
}

// Ours (`work` from a source into a folder in this process, or the fresh process `oursMode` of
// sorvel-bench-ssh when one is named) against sftp running `line` (a get or a put with its options) from
// `source` into a fresh folder of the same server, both with `cipher`, alternating after a warm-up; both
// copies are checked against the source after every run and removed before the next. With `existing`,
// each side's folder holds a copy of that tree under the source's name before each run (made before
// the clock starts), which the transfer replaces.
inline void transferPairing(const std::string& title, const SFTPBenchServer& server, const Scratch& data,
                            const std::string& source, const std::string& line, const std::string& label,
                            double goal, int runs,
                            std::function<void(const std::string& source, const std::string& into)> work,
                            const std::string& existing = {}, const std::string& cipher = sftpBenchCipher,
                            const std::string& oursMode = {})
{
    if (!wanted(title)) {
        return;
    }
    const std::string ours = data / "ours";
    const std::string theirs = data / "theirs";
    const std::string batch = data / "batch";
    const std::string name = source.substr(source.rfind('/') + 1);
    testing::writeFile(batch, line + " " + source + " " + theirs + "/\n");
    Pairing pairing;
    pairing.title = title;
    pairing.runs = runs;
    pairing.goal.time = goal;
    pairing.ours.label = label;
    auto prepare = [=](const std::string& folder) {
        emptyFolder(folder);
        if (!existing.empty()) {
            runCommand({"cp", "-a", existing, folder + "/" + name});
        }
    };
    pairing.ours.before = [=] { prepare(ours); };
    if (oursMode.empty()) {
        pairing.ours.work = [=] { work(source, ours); };
    } else {
        pairing.ours.command = oursCommand(oursMode, server.sshd, server.knownHosts, cipher, {source, ours});
        pairing.ours.outputFile = data / "ours.out";
    }
    pairing.ours.check = [=, &data] { return sameTree(source, ours + "/" + name, data.path()); };
    pairing.ours.after = [=] { runCommand({"rm", "-rf", ours}); };
    pairing.peer.label = pinnedLabel("sftp " + line);
    pairing.peer.command = server.sftpCommand(batch, cipher);
    pairing.peer.outputFile = data / "sftp.out";
    pairing.peer.errorFile = data / "sftp.err";
    pairing.peer.before = [=] { prepare(theirs); };
    pairing.peer.check = [=, &data] { return sameTree(source, theirs + "/" + name, data.path()); };
    pairing.peer.after = [=] { runCommand({"rm", "-rf", theirs}); };
    if (oursMode.empty()) {
        run(pairing);
    } else {
        pairAndReportCPU(pairing);
    }
}

// 100 folders of 100 files between 1 and 8 KiB.
inline void makeSmallFiles(const std::string& root)
{
    ::mkdir(root.c_str(), 0755);
    std::string content(8192, 'x');
    for (int folder = 0; folder < 100; ++folder) {
        const auto path = root + "/folder-" + std::to_string(folder);
        ::mkdir(path.c_str(), 0755);
        for (int file = 0; file < 100; ++file) {
            auto size = static_cast<std::size_t>(1024 + (folder * 100 + file) * 7919 % 7168);
            testing::writeFile(path + "/file-" + std::to_string(file) + ".txt", content.substr(0, size));
        }
    }
}

// What one side of the two pairings does: the peer's command line for a file and for a folder, our
// label, the time goals, and our mode of sorvel-bench-ssh, which runs the transfer from a source into a
// folder of the server as a fresh process.
struct TransferBench {
    std::string name;      // "download": the scratch folders' and the titles' word, and our mode
    std::string titleVerb; // "downloaded from"
    std::string fileLine;
    std::string treeLine;
    std::string label;
    double fileGoal = 1.0;
    double treeGoal = 1.0;
    // Also the 10,000 files over an older copy of them (other sizes and times) on the server.
    bool overExisting = false;
};

// A 1 GiB file and 10,000 small files in 100 folders, each against sftp, five runs a side, for each
// cipher; ours and sftp are both fresh processes, connect to disconnect.
inline int runTransferBench(const TransferBench& bench)
{
    Scratch home("sftp-" + bench.name + "-home");
    keepUserFoldersIn(home);
    Scratch data("sftp-" + bench.name);
    SFTPBenchServer server(data);
    const std::string big = data / "big";
    const std::string tree = data / "tree";
    const std::string older = data / "older";
    auto fileTitle = [&](const std::string& cipher) {
        return "1 GiB file " + bench.titleVerb + " loopback sshd, " + cipher;
    };
    auto treeTitle = [&](const std::string& cipher) {
        return "10,000 small files in 100 folders " + bench.titleVerb + " loopback sshd, " + cipher;
    };
    auto replacingTitle = [&](const std::string& cipher) {
        return "10,000 small files in 100 folders " + bench.titleVerb + " loopback sshd over an older copy, " + cipher;
    };
    bool wantFile = false;
    bool wantTree = false;
    bool wantReplacing = false;
    for (const char* cipher : benchCiphers) {
        wantFile = wantFile || wanted(fileTitle(cipher));
        wantReplacing = wantReplacing || (bench.overExisting && wanted(replacingTitle(cipher)));
        wantTree = wantTree || wantReplacing || wanted(treeTitle(cipher));
    }
    if (wantFile) {
        writeDataFile(big, 1LL << 30);
    }
    if (wantTree) {
        makeSmallFiles(tree);
    }
    if (wantReplacing) {
        // The same names, each file cut to 10 bytes: every file and folder differs from the source.
        runCommand({"cp", "-a", tree, older});
        runCommand({"find", older, "-type", "f", "-exec", "truncate", "-s", "10", "{}", "+"});
    }
    ::sync();
    for (const char* cipher : benchCiphers) {
        transferPairing(fileTitle(cipher), server, data, big, bench.fileLine, bench.label, bench.fileGoal, 5, {}, {},
                        cipher, bench.name);
        transferPairing(treeTitle(cipher), server, data, tree, bench.treeLine, bench.label, bench.treeGoal, 5, {}, {},
                        cipher, bench.name);
        if (bench.overExisting) {
            transferPairing(replacingTitle(cipher), server, data, tree, bench.treeLine, bench.label, bench.treeGoal, 5,
                            {}, older, cipher, bench.name);
        }
    }
    return exitStatus();
}

} // namespace sorvel::bench
