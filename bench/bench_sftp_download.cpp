// Downloads from a loopback sshd through the SFTP transfer service against OpenSSH's sftp on the same
// server, with the same cipher and key, in one run: a 1 GiB file against `sftp` `get -p`, and 10,000
// small files in 100 folders against `get -r -p` (both keep modes and times, as ours always does). What
// is timed is what a user waits for: connect, log in, open the sftp subsystem, download, disconnect.
// Ours and sftp alternate after a warm-up of each; both copies are compared with the source (names,
// kinds, sizes, modes, times and bytes) after every run and removed before the next.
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

using namespace sorvel;
using namespace sorvel::bench;

namespace {

const char* const cipher = "aes256-gcm@openssh.com";

struct Server {
    testing::LoopbackSSHD sshd;
    std::string knownHosts;
    std::shared_ptr<ssh::KnownHostsStore> store;

    explicit Server(const Scratch& scratch) : knownHosts(scratch / "known_hosts")
    {
        testing::writeFile(knownHosts,
                           "[127.0.0.1]:" + std::to_string(sshd.port()) + " " + sshd.hostPublicKey("ed25519") + "\n");
        store = std::make_shared<ssh::KnownHostsStore>(knownHosts, scratch / "unused_known_hosts");
    }

    void oursDownload(const std::string& source, const std::string& into) const
    {
        ssh::SSHConnectionOptions options("127.0.0.1", sshd.port(), testing::LoopbackSSHD::user(),
                                          {ssh::SSHCredential::privateKey(sshd.clientKeyPath())}, 20, 30.0, store);
        options.algorithms.ciphers = {cipher};
        options.algorithms.hostKey = {"ssh-ed25519"};
        auto connection = ssh::SSHClient::connect(options, std::make_shared<KnownOnly>());
        auto client = std::make_shared<sftp::SFTPClient>(connection->openSubsystem("sftp"), 16);
        sftp::SFTPTransferService service(client, connection, TransferSettings{});
        auto report = service.download({TransferItem(source, std::nullopt, ConflictResolution::replace)}, into, {});
        client->shutdown();
        connection->disconnect();
        if (report.createdTopLevelPaths.size() != 1) {
            throw std::runtime_error("the download created nothing");
        }
    }

    std::vector<std::string> sftpCommand(const std::string& batch) const
    {
        return {"sftp", "-F", "/dev/null", "-q", "-P", std::to_string(sshd.port()), "-i", sshd.clientKeyPath(),
                "-c", cipher, "-o", "IdentitiesOnly=yes", "-o", "GlobalKnownHostsFile=/dev/null", "-o",
                "UserKnownHostsFile=" + knownHosts, "-o", "StrictHostKeyChecking=yes", "-o",
                "HostKeyAlgorithms=ssh-ed25519", "-b", batch, testing::LoopbackSSHD::user() + "@127.0.0.1"};
    }
};

// Empty when `copy` holds what `source` holds: names, kinds, modes, sizes, modification times in the
// whole seconds SFTP carries, and bytes.
std::string sameTree(const std::string& source, const std::string& copy, const std::string& scratch)
{
    auto listing = [&](const std::string& root, const std::string& out) {
        return runCommand({"sh", "-c", "find \"$0\" -printf '%P %y %m %s %Ts\\n' | LC_ALL=C sort", root}, out);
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

void emptyFolder(const std::string& path)
{
    runCommand({"rm", "-rf", path});
    ::mkdir(path.c_str(), 0755);
}

void downloadPairing(const std::string& title, const Server& server, const Scratch& data, const std::string& source,
                     const std::string& getLine, double goal, int runs)
{
    if (!wanted(title)) {
        return;
    }
    const std::string ours = data / "ours";
    const std::string theirs = data / "theirs";
    const std::string batch = data / "batch";
    const std::string name = source.substr(source.rfind('/') + 1);
    testing::writeFile(batch, getLine + " " + source + " " + theirs + "/\n");
    Pairing pairing;
    pairing.title = title;
    pairing.runs = runs;
    pairing.goal.time = goal;
    pairing.ours.label = "SFTPTransferService.download";
    pairing.ours.before = [=] { emptyFolder(ours); };
    pairing.ours.work = [&, ours] { server.oursDownload(source, ours); };
    pairing.ours.check = [=, &data] { return sameTree(source, ours + "/" + name, data.path()); };
    pairing.ours.after = [=] { runCommand({"rm", "-rf", ours}); };
    pairing.peer.label = "sftp " + getLine;
    pairing.peer.command = server.sftpCommand(batch);
    pairing.peer.outputFile = data / "sftp.out";
    pairing.peer.errorFile = data / "sftp.err";
    pairing.peer.before = [=] { emptyFolder(theirs); };
    pairing.peer.check = [=, &data] { return sameTree(source, theirs + "/" + name, data.path()); };
    pairing.peer.after = [=] { runCommand({"rm", "-rf", theirs}); };
    run(pairing);
}

// 100 folders of 100 files between 1 and 8 KiB.
void makeSmallFiles(const std::string& root)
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

} // namespace

int main()
{
    Scratch home("sftp-download-home");
    keepUserFoldersIn(home);
    Scratch data("sftp-download");
    Server server(data);
    const std::string big = data / "big";
    const std::string tree = data / "tree";
    if (wanted("1 GiB")) {
        writeDataFile(big, 1LL << 30);
    }
    if (wanted("10,000")) {
        makeSmallFiles(tree);
    }
    ::sync();
    downloadPairing("1 GiB file downloaded from loopback sshd", server, data, big, "get -p", 0.9, 5);
    downloadPairing("10,000 small files in 100 folders downloaded from loopback sshd", server, data, tree,
                    "get -r -p", 1.0, 5);
    return exitStatus();
}
