// Uploads 10,000 files of 4 KiB in 100 folders to a loopback sshd by the tar pipe of the SFTP transfer
// service, against OpenSSH's `sftp` `put -r -p` and against the shell pipeline `tar c | ssh host tar x`
// on the same server, with the same cipher and key, in one run. What is timed is what a user waits for:
// connect, log in, open the sftp subsystem, upload, disconnect. Ours and the peer alternate after a
// warm-up of each; every copy is compared with the source (names, kinds, sizes, modes, times, bytes)
// and removed before the next run.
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

    void oursUpload(const std::string& source, const std::string& into) const
    {
        ssh::SSHConnectionOptions options("127.0.0.1", sshd.port(), testing::LoopbackSSHD::user(),
                                          {ssh::SSHCredential::privateKey(sshd.clientKeyPath())}, 20, 30.0, store);
        options.algorithms.ciphers = {cipher};
        options.algorithms.hostKey = {"ssh-ed25519"};
        auto connection = ssh::SSHClient::connect(options, std::make_shared<KnownOnly>());
        auto client = std::make_shared<sftp::SFTPClient>(connection->openSubsystem("sftp"), 16);
        sftp::SFTPTransferService service(client, connection, TransferSettings{});
        auto report = service.upload({TransferItem(source, std::nullopt, ConflictResolution::replace)}, into,
                                     TransferStrategyKind::tarPipe, {});
        client->shutdown();
        connection->disconnect();
        if (report.strategy != TransferStrategyKind::tarPipe || report.createdTopLevelPaths.size() != 1) {
            throw std::runtime_error("the upload did not go by the tar pipe");
        }
    }

    std::vector<std::string> sshArguments() const
    {
        return {"ssh", "-F", "/dev/null", "-p", std::to_string(sshd.port()), "-i", sshd.clientKeyPath(),
                "-o", "IdentitiesOnly=yes", "-o", "BatchMode=yes", "-o", "GlobalKnownHostsFile=/dev/null",
                "-l", testing::LoopbackSSHD::user()};
    }
};

std::string quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

void emptyFolder(const std::string& path)
{
    runCommand({"rm", "-rf", path});
    ::mkdir(path.c_str(), 0755);
}

// 100 folders of 100 files of 4 KiB each, every file its own bytes.
void makeSmallFiles(const std::string& root)
{
    ::mkdir(root.c_str(), 0755);
    std::string content(4096, 'x');
    for (int folder = 0; folder < 100; ++folder) {
        const auto path = root + "/folder-" + std::to_string(folder);
        ::mkdir(path.c_str(), 0755);
        for (int file = 0; file < 100; ++file) {
            auto stamp = std::to_string(folder * 100 + file);
            std::copy(stamp.begin(), stamp.end(), content.begin());
            testing::writeFile(path + "/file-" + std::to_string(file) + ".txt", content);
        }
    }
    // Whole-second times: sftp and GNU tar's own format keep no fraction, so the copies compare equal.
    runCommand({"find", root, "-exec", "touch", "-h", "-d", "@1700000000", "{}", "+"});
}

} // namespace

int main()
{
    Scratch home("tar-pipe-upload-home");
    keepUserFoldersIn(home);
    Scratch data("tar-pipe-upload");
    Server server(data);
    const std::string tree = data / "tree";
    const std::string ours = data / "ours";
    const std::string theirs = data / "theirs";
    makeSmallFiles(tree);
    ::sync();

    const auto oursSide = [&] {
        Side side;
        side.label = "SFTPTransferService.upload (tar pipe)";
        side.before = [=] { emptyFolder(ours); };
        side.work = [&] { server.oursUpload(tree, ours); };
        side.check = [=] { return compareTrees(tree, ours + "/tree"); };
        side.after = [=] { runCommand({"rm", "-rf", ours}); };
        return side;
    };

    if (wanted("sftp")) {
        const std::string batch = data / "batch";
        testing::writeFile(batch, "put -r -p " + tree + " " + theirs + "/\n");
        Pairing pairing;
        pairing.title = "10,000 files of 4 KiB uploaded to loopback sshd: tar pipe against sftp put -r -p";
        pairing.runs = 3;
        pairing.goal.time = 0.1;
        pairing.ours = oursSide();
        pairing.peer.label = "sftp put -r -p";
        pairing.peer.command = sftpCommand(server.sshd.port(), server.sshd.clientKeyPath(), testing::LoopbackSSHD::user(),
                                           cipher, server.knownHosts, batch, {"-q"});
        pairing.peer.outputFile = data / "sftp.out";
        pairing.peer.errorFile = data / "sftp.err";
        pairing.peer.before = [=] { emptyFolder(theirs); };
        pairing.peer.check = [=] { return compareTrees(tree, theirs + "/tree"); };
        pairing.peer.after = [=] { runCommand({"rm", "-rf", theirs}); };
        run(pairing);
    }

    if (wanted("tar c")) {
        auto ssh = sshCommand(server.sshArguments(), cipher, server.knownHosts, {},
                              "tar xpf - -C " + quoted(theirs));
        std::string line;
        for (const auto& argument : ssh) {
            line += (line.empty() ? "" : " ") + quoted(argument);
        }
        Pairing pairing;
        pairing.title = "10,000 files of 4 KiB uploaded to loopback sshd: tar pipe against tar c | ssh host tar x";
        pairing.runs = 5;
        pairing.goal.time = 1.2;
        pairing.ours = oursSide();
        pairing.peer.label = "tar c | ssh host tar x";
        pairing.peer.command = {"sh", "-c", "tar cf - -C " + quoted(data.path()) + " tree | " + line};
        pairing.peer.before = [=] { emptyFolder(theirs); };
        pairing.peer.check = [=] { return compareTrees(tree, theirs + "/tree"); };
        pairing.peer.after = [=] { runCommand({"rm", "-rf", theirs}); };
        run(pairing);
    }
    return exitStatus();
}
