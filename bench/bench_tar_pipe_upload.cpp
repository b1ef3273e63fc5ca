// Uploads 10,000 files of 4 KiB in 100 folders to a loopback sshd by the tar pipe of the SFTP transfer
// service, against OpenSSH's `sftp` `put -r -p` and against the shell pipeline `tar c | ssh host tar x`
// on the same server, with the same cipher and key, in one run. What is timed is what a user waits for,
// in a fresh process on each side (ours is sorvel-bench-ssh tarpipe): connect, log in, open the sftp
// subsystem, upload, disconnect. Ours and the peer alternate after a
// warm-up of each; every copy is compared with the source (names, kinds, sizes, modes, times, bytes)
// and removed before the next run. A third pairing measures the floor under any tar pipe: the server's
// tar unpacking the same tree from an archive already on the server.
#include <string>
#include <vector>

#include "bench/SFTPBenchSupport.h"

using namespace sorvel;
using namespace sorvel::bench;

namespace {

std::string quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// 100 folders of 100 files of 4 KiB each, every file its own bytes.
void makeFourKiBFiles(const std::string& root)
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
}

// Ours as a fresh process, as the peers are: sorvel-bench-ssh tarpipe, which fails unless the upload
// went by the tar pipe.
void oursSide(Side& side, const SFTPBenchServer& server, const std::string& source, const std::string& into,
              const Scratch& data)
{
    side.command = oursCommand("tarpipe", server.sshd, server.knownHosts, sftpBenchCipher, {source, into});
    side.outputFile = data / "ours.out";
}

} // namespace

int main()
{
    Scratch home("tar-pipe-upload-home");
    keepUserFoldersIn(home);
    Scratch data("tar-pipe-upload");
    SFTPBenchServer server(data);
    const std::string tree = data / "tree";
    makeFourKiBFiles(tree);
    ::sync();
    const std::string label = "SFTPTransferService.upload (tar pipe)";

    transferPairing("10,000 files of 4 KiB uploaded to loopback sshd: tar pipe against sftp put -r -p", server, data,
                    tree, "put -r -p", label, 0.1, 3, {}, {}, sftpBenchCipher, "tarpipe");

    const std::string title = "10,000 files of 4 KiB uploaded to loopback sshd: tar pipe against tar c | ssh host tar x";
    if (wanted(title)) {
        const std::string into = data / "ours";
        const std::string theirs = data / "theirs";
        auto ssh = sshCommand(server.sshd.sshArguments(), sftpBenchCipher, server.knownHosts, {},
                              "tar xpf - -C " + quoted(theirs));
        std::string line;
        for (const auto& argument : ssh) {
            line += (line.empty() ? "" : " ") + quoted(argument);
        }
        Pairing pairing;
        pairing.title = title;
        pairing.runs = 5;
        pairing.goal.time = 1.2;
        pairing.ours.label = label;
        pairing.ours.before = [=] { emptyFolder(into); };
        oursSide(pairing.ours, server, tree, into, data);
        pairing.ours.check = [=, &data] { return sameTree(tree, into + "/tree", data.path()); };
        pairing.ours.after = [=] { runCommand({"rm", "-rf", into}); };
        pairing.peer.label = pinnedLabel("tar c | ssh host tar x");
        pairing.peer.command = {"sh", "-c", "tar cf - -C " + quoted(data.path()) + " tree | " + line};
        pairing.peer.before = [=] { emptyFolder(theirs); };
        pairing.peer.check = [=, &data] { return sameTree(tree, theirs + "/tree", data.path()); };
        pairing.peer.after = [=] { runCommand({"rm", "-rf", theirs}); };
        run(pairing);
    }

    // The floor under both: the server's tar unpacking the same tree from an archive that already lies
    // on the server, after the same login, with nothing sent. No upload by a pipe into that tar can be
    // faster than this, whoever writes the archive.
    const std::string floorTitle =
        "10,000 files of 4 KiB uploaded to loopback sshd: tar pipe against the server's tar unpacking an archive "
        "already on the server";
    if (wanted(floorTitle)) {
        const std::string into = data / "ours";
        const std::string theirs = data / "theirs";
        const std::string archive = data / "tree.tar";
        runCommand({"tar", "cf", archive, "-C", data.path(), "tree"});
        Pairing pairing;
        pairing.title = floorTitle;
        pairing.runs = 5;
        pairing.ours.label = label;
        pairing.ours.before = [=] { emptyFolder(into); };
        oursSide(pairing.ours, server, tree, into, data);
        pairing.ours.check = [=, &data] { return sameTree(tree, into + "/tree", data.path()); };
        pairing.ours.after = [=] { runCommand({"rm", "-rf", into}); };
        pairing.peer.label = pinnedLabel("the server's tar from an archive on the server");
        pairing.peer.command = sshCommand(server.sshd.sshArguments(), sftpBenchCipher, server.knownHosts, {},
                                          "tar xpof " + quoted(archive) + " -C " + quoted(theirs));
        pairing.peer.before = [=] { emptyFolder(theirs); };
        pairing.peer.check = [=, &data] { return sameTree(tree, theirs + "/tree", data.path()); };
        pairing.peer.after = [=] { runCommand({"rm", "-rf", theirs}); };
        run(pairing);
        ::unlink(archive.c_str());
    }
    return exitStatus();
}
