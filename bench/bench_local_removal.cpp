// A tree of 100,001 entries deleted permanently through the file operation engine (counted, then
// removed, as the operation centre runs a deletion, in a fresh process of its own as rm's is) against
// `rm -rf` on the same tree shape, in the same run, on the temporary folder's volume and on /dev/shm.
// Each run gets a fresh tree, made and flushed untimed; both outcomes are checked the same way, the
// tree is gone, and ours also says it counted every entry deleted.
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "bench/Support/PairedTiming.h"

using namespace sorvel;
using namespace sorvel::bench;

namespace {

constexpr long treeEntries = 100'001;

std::string numbered(char prefix, int n)
{
    std::string name(1, prefix);
    name += std::to_string(n);
    return name;
}

// 100 folders, each with 9 files and 10 folders of 98 files: 100,000 entries below the root.
void makeTree(const std::string& root)
{
    ::mkdir(root.c_str(), 0755);
    const int rootFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int a = 0; a < 100; ++a) {
        const auto an = numbered('d', a);
        ::mkdirat(rootFd, an.c_str(), 0755);
        const int aFd = ::openat(rootFd, an.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int b = 0; b < 10; ++b) {
            const auto bn = numbered('e', b);
            ::mkdirat(aFd, bn.c_str(), 0755);
            const int bFd = ::openat(aFd, bn.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            for (int f = 0; f < 98; ++f) {
                ::close(::openat(bFd, numbered('f', f).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
            }
            ::close(bFd);
        }
        for (int f = 0; f < 9; ++f) {
            ::close(::openat(aFd, numbered('g', f).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        }
        ::close(aFd);
    }
    ::close(rootFd);
}

std::function<void()> freshTree(const std::string& root)
{
    return [root] {
        runCommand({"/bin/rm", "-rf", "--", root});
        makeTree(root);
        if (entryCount(root) != treeEntries) {
            throw std::runtime_error("the tree to delete was not made whole");
        }
        ::sync();
    };
}

std::function<std::string()> gone(const std::string& root)
{
    return [root] { return entryCount(root) == -1 ? std::string() : root + " is still there"; };
}

// The tree is gone, and our report names every entry.
std::function<std::string()> goneAndCounted(const std::string& root, const std::string& report)
{
    return [root, report] {
        if (auto left = gone(root)(); !left.empty()) {
            return left;
        }
        std::ifstream in(report);
        std::stringstream text;
        text << in.rdbuf();
        const auto expected = std::to_string(treeEntries) + " items\n";
        return text.str() == expected ? std::string() : "the engine reported " + text.str() + " not " + expected;
    };
}

void removalPairing(const Scratch& data, const std::string& volume)
{
    const std::string title = "100,001 entries deleted permanently through the engine (" + volume + ")";
    if (!wanted(title)) {
        return;
    }
    const std::string ours = data / "ours";
    const std::string theirs = data / "peer";
    const std::string report = data / "ours.out";
    Pairing pairing;
    pairing.title = title;
    pairing.runs = 7;
    pairing.goal.time = 1.0;
    pairing.ours = {.label = "ours",
                    .command = {engineCommand(), "delete", ours},
                    .outputFile = report,
                    .before = freshTree(ours),
                    .check = goneAndCounted(ours, report)};
    pairing.peer = {.label = "rm -rf", .command = {"rm", "-rf", theirs}, .before = freshTree(theirs), .check = gone(theirs)};
    run(pairing);
}

} // namespace

int main()
{
    Scratch home("removal-home");
    keepUserFoldersIn(home);
    {
        Scratch data("removal");
        removalPairing(data, Scratch::defaultBase());
    }
    {
        Scratch data("removal", "/dev/shm");
        removalPairing(data, "/dev/shm");
    }
    return exitStatus();
}
