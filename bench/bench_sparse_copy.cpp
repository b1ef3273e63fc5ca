// A sparse file copied through the file operation engine against `cp -a` in the same run, each a fresh
// process (ours is sorvel-bench-engine copy): 256 MiB holding one 4-byte extent, copied within the
// temporary folder's volume and onto /dev/shm. Every copy
// is checked (the same bytes and metadata as the source, and as much disk as cp's copy of it takes)
// and removed before the next run.
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "bench/Support/PairedTiming.h"

using namespace sorvel;
using namespace sorvel::bench;

namespace {

long long allocated(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_blocks) * 512 : -1;
}

void sparsePairing(const std::string& source, const Scratch& into, const std::string& where)
{
    const std::string ours = into / "ours";
    const std::string theirs = into / "cp";
    // What cp's copy takes on this volume, the measure for ours.
    runCommand({"cp", "-a", source, theirs + "-probe"});
    const long long expected = allocated(theirs + "-probe");
    runCommand({"/bin/rm", "-f", "--", theirs + "-probe"});

    auto fresh = [](const std::string& folder) {
        return [folder] {
            runCommand({"/bin/rm", "-rf", "--", folder});
            ::mkdir(folder.c_str(), 0755);
        };
    };
    auto sameAndSparse = [source, expected](const std::string& copy) {
        return [source, copy, expected] {
            if (auto problem = compareTrees(source, copy); !problem.empty()) {
                return problem;
            }
            const long long taken = allocated(copy);
            return taken == expected ? std::string()
                                     : copy + " takes " + std::to_string(taken) + " bytes, cp's copy " +
                                           std::to_string(expected);
        };
    };
    Pairing pairing;
    pairing.title = "256 MiB sparse file (one 4-byte extent) copied through the engine " + where;
    pairing.runs = 9;
    pairing.goal.time = 2.0;
    pairing.ours = {.label = "ours",
                    .command = {engineCommand(), "copy", source, ours},
                    .before = fresh(ours),
                    .check = sameAndSparse(ours + "/sparse")};
    pairing.peer = {.label = "cp -a",
                    .command = {"cp", "-a", source, theirs + "/sparse"},
                    .before = fresh(theirs),
                    .check = sameAndSparse(theirs + "/sparse")};
    run(pairing);
}

} // namespace

int main()
{
    Scratch home("sparse-home");
    keepUserFoldersIn(home);
    Scratch here("sparse");
    const std::string source = here / "sparse";
    const int fd = ::open(source.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 || ::ftruncate(fd, off_t{256} << 20) != 0 || ::pwrite(fd, "data", 4, off_t{128} << 20) != 4) {
        std::perror("source");
        return 1;
    }
    ::close(fd);
    sparsePairing(source, here, "within " + Scratch::defaultBase());
    {
        Scratch shm("sparse", "/dev/shm");
        sparsePairing(source, shm, "onto /dev/shm");
    }
    return exitStatus();
}
