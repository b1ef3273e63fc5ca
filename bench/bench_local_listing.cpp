// A folder listed through the local provider and sorted as a pane sorts it, in a fresh process each
// time, against `ls -la` (which also reads every entry's metadata and sorts): 100,000 entries by name,
// kind and size, a folder of 3 entries (what a process pays before its first listing), and 1,000,000
// entries for peak memory. Every run's output is counted.
//
//   bench_local_listing                       the comparison
//   bench_local_listing --list PATH KEY       one listing sorted by KEY ("name", "kind", "size"), the
//                                             names printed one a line
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "SorvelBase/Model/SortDescriptor.h"
#include "SorvelCore/Local/LocalFileProvider.h"
#include "bench/Support/PairedTiming.h"

using namespace sorvel;
using namespace sorvel::bench;

namespace {

int listOnce(const std::string& path, const std::string& key)
{
    auto sortKey = sortKeyFromRaw(key);
    if (!sortKey) {
        std::fprintf(stderr, "unknown sort key %s\n", key.c_str());
        return 2;
    }
    auto items = core::LocalFileProvider::shared().list(FileLocation::local(path), true);
    items = SortDescriptor{*sortKey, true, true}.sort(std::move(items));
    std::string out;
    for (const auto& item : items) {
        out += item.name;
        out += '\n';
        if (out.size() > (1 << 16)) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

std::function<std::string()> linesAre(const std::string& file, long expected)
{
    return [=] {
        const long lines = lineCount(file);
        return lines == expected ? std::string()
                                 : "printed " + std::to_string(lines) + " lines, not " + std::to_string(expected);
    };
}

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
                    .command = {selfPath(), "--list", folder, key},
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

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--list") == 0) {
        return listOnce(argv[2], argv[3]);
    }
    Scratch home("listing-home");
    keepUserFoldersIn(home);
    Scratch data("listing");

    const std::string small = data / "small";
    ::mkdir(small.c_str(), 0755);
    makeEmptyFiles(small, 3);
    listingPairing("3 entries listed and sorted by name in a fresh process", small, 3, "name", "-la", 21,
                   {.time = 3.0}, data);

    const std::string large = data / "large";
    ::mkdir(large.c_str(), 0755);
    makeEmptyFiles(large, 100'000);
    listingPairing("100,000 entries listed and sorted by name in a fresh process", large, 100'000, "name", "-la", 7,
                   {.time = 1.0}, data);
    listingPairing("100,000 entries listed and sorted by kind in a fresh process", large, 100'000, "kind", "-laX", 5,
                   {.time = 1.0}, data);
    listingPairing("100,000 entries listed and sorted by size in a fresh process", large, 100'000, "size", "-laS", 5,
                   {.time = 1.0}, data);
    runCommand({"/bin/rm", "-rf", "--", large});

    const std::string huge = data / "huge";
    ::mkdir(huge.c_str(), 0755);
    makeEmptyFiles(huge, 1'000'000);
    listingPairing("1,000,000 entries listed and sorted by name in a fresh process", huge, 1'000'000, "name", "-la",
                   3, {.memory = 2.0}, data);
    return exitStatus();
}
