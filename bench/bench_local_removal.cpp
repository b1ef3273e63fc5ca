// A tree of 100,001 entries deleted permanently through the file operation engine (counted, then
// removed, as the operation centre runs a deletion) against `rm -rf` on the same tree shape, in the
// same run. Each run gets a fresh tree, made and flushed untimed; both outcomes are checked: the tree is
// gone, and the engine counted every entry deleted.
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "bench/Support/EngineRun.h"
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

} // namespace

int main()
{
    Scratch home("removal-home");
    keepUserFoldersIn(home);
    Scratch data("removal");
    const std::string ours = data / "ours";
    const std::string theirs = data / "peer";

    Pairing pairing;
    pairing.title = "100,001 entries deleted permanently through the engine";
    pairing.runs = 7;
    pairing.goal.time = 1.0;
    pairing.ours = {.label = "ours",
                    .work =
                        [ours] {
                            auto result = deletePermanently({ours});
                            if (result.items != treeEntries) {
                                throw std::runtime_error("the engine counted " + std::to_string(result.items) +
                                                         " entries deleted, not " + std::to_string(treeEntries));
                            }
                        },
                    .before = freshTree(ours),
                    .check = gone(ours)};
    pairing.peer = {.label = "rm -rf", .command = {"rm", "-rf", theirs}, .before = freshTree(theirs), .check = gone(theirs)};
    run(pairing);
    return exitStatus();
}
