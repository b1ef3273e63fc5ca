// The server provider against OpenSSH's tools on the same loopback sshd, in the same run and with the
// same cipher and login key: listing a folder of 100,000 entries into items (as a pane lists it) against
// `sftp -b` running `ls -la`, and removing a tree of 10,000 entries in two steps (counted, then removed
// entry by entry, as a deletion runs) against `ssh host rm -rf`, for each AES-GCM cipher, both sides
// fresh processes. Each run is the whole of what a user waits for: connect, log in, open the sftp
// subsystem, the work, disconnect. Ours and the peer alternate after one untimed round of both; both
// outcomes are checked (every entry listed; every entry removed and the tree gone), each removal gets a
// fresh tree made untimed, and the data go with the scratch folder. Goals: listing at most 1.0 × sftp,
// removal at most 1.3 × ssh rm -rf.
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "SorvelSFTP/Client/SFTPClient.h"
#include "SorvelSFTP/Provider/SFTPFileProvider.h"
#include "SorvelSSH/HostKeys/KnownHostsStore.h"
#include "SorvelSSH/Transport/SSHClient.h"
#include "bench/SSHBenchSupport.h"
#include "bench/Support/PairedTiming.h"
#include "tests/Support/LoopbackSSHD.h"

using namespace sorvel;
using namespace sorvel::bench;
using namespace sorvel::ssh;
using namespace sorvel::sftp;

namespace {

constexpr long listedEntries = 100'000;
constexpr int treeFolders = 100;
constexpr int filesPerFolder = 99;
constexpr long treeEntries = treeFolders * (filesPerFolder + 1);
constexpr int inFlight = 16;
const char* const cipher = "aes256-gcm@openssh.com";
const QUuid serverID = QUuid::fromString(QStringLiteral("{3c6a9e21-5d7b-4f08-a1c2-0f9e8d7c6b5a}"));

struct Bench {
    Scratch& data;
    testing::LoopbackSSHD sshd;
    std::shared_ptr<KnownHostsStore> knownHosts;

    explicit Bench(Scratch& scratch) : data(scratch)
    {
        std::string line = "[127.0.0.1]:" + std::to_string(sshd.port()) + " " + sshd.hostPublicKey("ed25519");
        testing::writeFile(data / "known_hosts", line + "\n");
        knownHosts = std::make_shared<KnownHostsStore>(data / "known_hosts", data / "unused_known_hosts");
    }

    std::vector<std::string> sftpBatch(const std::string& batchFile) const
    {
        return sftpCommand(sshd.port(), sshd.clientKeyPath(), testing::LoopbackSSHD::user(), cipher,
                           data / "known_hosts", batchFile);
    }
};

void makeTree(const std::string& root)
{
    ::mkdir(root.c_str(), 0755);
    for (int d = 0; d < treeFolders; ++d) {
        std::string folder = root + "/d" + std::to_string(d);
        ::mkdir(folder.c_str(), 0755);
        for (int f = 0; f < filesPerFolder; ++f) {
            ::close(::open((folder + "/f" + std::to_string(f)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        }
    }
}

std::function<void()> freshTree(const std::string& root)
{
    return [root] {
        runCommand({"/bin/rm", "-rf", "--", root});
        makeTree(root);
        if (entryCount(root) != treeEntries + 1) {
            throw std::runtime_error("the tree to remove was not made whole");
        }
    };
}

std::function<std::string()> gone(const std::string& root)
{
    return [root] { return entryCount(root) == -1 ? std::string() : root + " is still there"; };
}

} // namespace

int main()
{
    Scratch home("sftp-provider-home");
    keepUserFoldersIn(home);
    Scratch data("sftp-provider");
    Bench b(data);

    if (wanted("100,000 entries listed")) {
        const std::string folder = data / "listed";
        ::mkdir(folder.c_str(), 0755);
        makeEmptyFiles(folder, listedEntries);
        testing::writeFile(data / "list.batch", "ls -la " + folder + "\n");
        // Ours as a fresh process (sorvel-bench-ssh list), as sftp is one.
        run({.title = "100,000 entries listed through the server provider",
             .ours = {.label = "ours",
                      .command = oursCommand("list", b.sshd, data / "known_hosts", cipher, {folder}),
                      .outputFile = data / "ours-list.out",
                      .check = linesAre(data / "ours-list.out", listedEntries)},
             // The echoed command, then one line per entry, "." and ".." included.
             .peer = {.label = pinnedLabel("sftp ls -la"),
                      .command = b.sftpBatch(data / "list.batch"),
                      .outputFile = data / "sftp.out",
                      .check = linesAre(data / "sftp.out", listedEntries + 3)},
             .runs = 7,
             .goal = {.time = 1.0}});
    }

    // Ours as a fresh process (sorvel-bench-ssh remove) against ssh as one, for each cipher.
    for (const char* removalCipher : benchCiphers) {
        const std::string title = std::string("10,000 entries removed through the server provider, ") + removalCipher;
        if (!wanted(title)) {
            continue;
        }
        const std::string ours = data / "ours-tree";
        const std::string theirs = data / "peer-tree";
        const std::string knownHosts = data / "known_hosts";
        pairAndReportCPU(
            {.title = title,
             .ours = {.label = "ours",
                      .command = oursCommand("remove", b.sshd, knownHosts, removalCipher, {ours}),
                      .outputFile = data / "ours.out",
                      .before = freshTree(ours),
                      .check = [ours, out = data / "ours.out"] {
                          auto problem = gone(ours)();
                          auto said = testing::readFile(out);
                          if (problem.empty() && said != std::to_string(treeEntries + 1) + " entries\n") {
                              problem = "removed " + said;
                          }
                          return problem;
                      }},
             .peer = {.label = pinnedLabel("ssh rm -rf"),
                      .command = sshCommand(b.sshd.sshArguments(), removalCipher, knownHosts, {}, "rm -rf " + theirs),
                      .before = freshTree(theirs),
                      .check = gone(theirs)},
             .runs = 7,
             .goal = {.time = 1.3}});
    }
    return exitStatus();
}
