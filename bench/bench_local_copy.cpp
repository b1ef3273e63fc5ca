// Copies and moves through the file operation engine (planned and executed as the operation centre
// does it, in a fresh process of its own as the peer's is) against cp and mv in the same run: one
// 1 GiB file on the temporary folder's volume and from there into tmpfs (/dev/shm), a tree of 10,000
// files of 4 KiB in 100 folders on the temporary folder's volume and on /dev/shm, and a 1 GiB file
// moved from the temporary folder's volume onto /dev/shm. Every copy is
// compared with its source (names, types, modes, owners, times and bytes) and removed before the next
// run.
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "bench/Support/PairedTiming.h"

using namespace sorvel;
using namespace sorvel::bench;

namespace {

void makeTree(const std::string& root)
{
    ::mkdir(root.c_str(), 0755);
    for (int d = 0; d < 100; ++d) {
        const std::string folder = root + "/d" + std::to_string(d);
        ::mkdir(folder.c_str(), 0755);
        for (int f = 0; f < 100; ++f) {
            writeDataFile(folder + "/f" + std::to_string(f), 4096);
        }
    }
}

// A folder that is emptied and flushed before every run, so that no run pays for the last one's
// write-back.
std::function<void()> freshFolder(const std::string& folder)
{
    return [folder] {
        runCommand({"/bin/rm", "-rf", "--", folder});
        ::mkdir(folder.c_str(), 0755);
        ::sync();
    };
}

std::function<std::string()> sameAs(const std::string& source, const std::string& copy)
{
    return [source, copy] { return compareTrees(source, copy); };
}

// The copies go into `scratch`, on whatever volume that is.
void copyPairing(const std::string& title, const std::string& source, const Scratch& scratch,
                 std::vector<std::string> peerCommand, const std::string& peerLabel, int runs, double goal)
{
    if (!wanted(title)) {
        return;
    }
    const std::string name = source.substr(source.rfind('/') + 1);
    const std::string ours = scratch / "ours";
    const std::string theirs = scratch / "peer";
    peerCommand.push_back(source);
    peerCommand.push_back(theirs + "/" + name);
    Pairing pairing;
    pairing.title = title;
    pairing.runs = runs;
    pairing.goal.time = goal;
    pairing.ours = {.label = "ours",
                    .command = {engineCommand(), "copy", source, ours},
                    .before = freshFolder(ours),
                    .check = sameAs(source, ours + "/" + name),
                    .after = [ours] { runCommand({"/bin/rm", "-rf", "--", ours}); }};
    pairing.peer = {.label = peerLabel,
                    .command = peerCommand,
                    .before = freshFolder(theirs),
                    .check = sameAs(source, theirs + "/" + name),
                    .after = [theirs] { runCommand({"/bin/rm", "-rf", "--", theirs}); }};
    run(pairing);
}

// The moved file is compared with the master it was made from; its source must be gone.
std::function<std::string()> movedFrom(const std::string& master, const std::string& source, const std::string& moved)
{
    return [=] {
        struct stat st{};
        if (::lstat(source.c_str(), &st) == 0) {
            return "the source of the move is still there: " + source;
        }
        return compareTrees(master, moved);
    };
}

void movePairing(const std::string& master, const Scratch& here, const Scratch& there)
{
    const std::string source = here / "moving";
    const std::string ours = there / "ours";
    const std::string theirs = there / "peer";
    // Each run moves a fresh copy of the master, made and flushed untimed.
    auto freshSource = [=](const std::string& folder) {
        return [=] {
            runCommand({"/bin/rm", "-rf", "--", source, folder});
            runCommand({"cp", "-a", "--reflink=never", master, source});
            ::mkdir(folder.c_str(), 0755);
            ::sync();
        };
    };
    Pairing pairing;
    pairing.title = "1 GiB file moved across devices through the engine (" + Scratch::defaultBase() + " to /dev/shm)";
    if (!wanted(pairing.title)) {
        return;
    }
    pairing.runs = 5;
    pairing.goal.time = 1.0;
    pairing.ours = {.label = "ours",
                    .command = {engineCommand(), "move", source, ours},
                    .before = freshSource(ours),
                    .check = movedFrom(master, source, ours + "/moving"),
                    .after = [=] { runCommand({"/bin/rm", "-rf", "--", ours}); }};
    pairing.peer = {.label = "mv",
                    .command = {"mv", source, theirs + "/moving"},
                    .before = freshSource(theirs),
                    .check = movedFrom(master, source, theirs + "/moving"),
                    .after = [=] { runCommand({"/bin/rm", "-rf", "--", theirs}); }};
    run(pairing);
}

} // namespace

int main()
{
    Scratch home("copy-home");
    keepUserFoldersIn(home);
    Scratch data("copy");
    const std::string big = data / "big";
    writeDataFile(big, 1LL << 30);
    const std::string tree = data / "tree";
    makeTree(tree);
    ::sync();

    copyPairing("1 GiB file copied through the engine", big, data, {"cp", "-a", "--reflink=never"},
                "cp -a --reflink=never", 7, 1.05);
    {
        Scratch shm("copy-into", "/dev/shm");
        copyPairing("1 GiB file copied across devices through the engine (" + Scratch::defaultBase() +
                        " to /dev/shm)",
                    big, shm, {"cp", "-a", "--reflink=never"}, "cp -a --reflink=never", 7, 1.0);
    }
    copyPairing("10,000 files of 4 KiB in 100 folders copied through the engine (" + Scratch::defaultBase() + ")",
                tree, data, {"cp", "-a"}, "cp -a", 7, 0.9);
    {
        Scratch shm("copy", "/dev/shm");
        const std::string shmTree = shm / "tree";
        makeTree(shmTree);
        copyPairing("10,000 files of 4 KiB in 100 folders copied through the engine (/dev/shm)", shmTree, shm,
                    {"cp", "-a"}, "cp -a", 7, 0.9);
    }
    {
        Scratch shm("move", "/dev/shm");
        movePairing(big, data, shm);
    }
    return exitStatus();
}
