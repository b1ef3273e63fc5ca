// A folder listed through the local provider and sorted as a pane sorts it, in a fresh process each
// time (sorvel-bench-list), against `ls -la` (which also reads every entry's metadata and sorts):
// 100,000 entries by name, kind and size, a folder of 3 entries (what a process pays before its first
// listing), and 1,000,000 entries for peak memory. Every run's output is counted.
#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "bench/Support/PairedTiming.h"

using namespace sorvel::bench;

namespace {

void listingPairing(const std::string& title, const std::string& folder, long entries, const std::string& key,
                    const std::string& lsFlags, int runs, Goal goal, const Scratch& scratch)
{
    const std::string ours = scratch / "ours.out";
    const std::string theirs = scratch / "ls.out";
    Pairing pairing;
    pairing.title = title;
    pairing.runs = runs;
    pairing.goal = goal;
    pairing.ours = {.label = "ours",
                    .command = {listCommand(), folder, key},
                    .outputFile = ours,
                    .check = linesAre(ours, entries)};
    // "total", "." and ".." besides the entries.
    pairing.peer = {.label = "ls " + lsFlags,
                    .command = {"ls", lsFlags, folder},
                    .outputFile = theirs,
                    .check = linesAre(theirs, entries + 3)};
    run(pairing);
}

} // namespace

int main()
{
    Scratch home("listing-home");
    keepUserFoldersIn(home);
    Scratch data("listing");

    const std::string small = data / "small";
    ::mkdir(small.c_str(), 0755);
    makeEmptyFiles(small, 3);
    // A figure without a goal: it times the start of a command-line driver (the shared libraries it
    // loads), which no user waits for; the program's own start is bench_program_start's.
    listingPairing("3 entries listed and sorted by name in a fresh process", small, 3, "name", "-la", 21, {},
                   data);

    const std::string large100k = "100,000 entries listed and sorted by ";
    if (wanted(large100k)) {
        const std::string large = data / "large";
        ::mkdir(large.c_str(), 0755);
        makeEmptyFiles(large, 100'000);
        listingPairing(large100k + "name in a fresh process", large, 100'000, "name", "-la", 7, {.time = 1.0}, data);
        listingPairing(large100k + "kind in a fresh process", large, 100'000, "kind", "-laX", 5, {.time = 1.0}, data);
        listingPairing(large100k + "size in a fresh process", large, 100'000, "size", "-laS", 5, {.time = 1.0}, data);
        runCommand({"/bin/rm", "-rf", "--", large});
    }

    const std::string hugeTitle = "1,000,000 entries listed and sorted by name in a fresh process";
    if (wanted(hugeTitle)) {
        const std::string huge = emptyFilesFolder(data, 1'000'000);
        listingPairing(hugeTitle, huge, 1'000'000, "name", "-la", 3, {.memory = 2.0}, data);
    }
    return exitStatus();
}
