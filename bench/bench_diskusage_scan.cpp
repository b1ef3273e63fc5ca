// The disk-usage scan as the window runs it (plan a folder, scan it with the window's options), as a
// whole process, against gdu for time and ncdu for peak memory, on /usr and on a generated tree of
// 1,000,000 entries; warm, and cold when SORVEL_BENCH_COLD=1 and the page cache may be dropped. Each comparison goes through
// the paired timing; every run's outcome is checked (our items against find, our total and gdu's
// against `du -sx -B1` by the same rule, ncdu's export against find), and the generated tree is removed
// on every way out.
//
//   bench_diskusage_scan                 the comparison
//   bench_diskusage_scan --scan PATH     one scan; prints "items consumed"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "SorvelDiskUsage/Scan/DiskScanner.h"
#include "SorvelDiskUsage/Scan/ScanPlanner.h"
#include "SorvelDiskUsage/Volumes/VolumeDiscovery.h"
#include "bench/Support/PairedTiming.h"

namespace {

using namespace sorvel::diskusage;

int scanOnce(const std::string& path)
{
    auto volumes = VolumeDiscovery::discover();
    auto plan = ScanPlanner::plan(path, volumes, std::nullopt, {}, false);
    auto result = DiskScanner(DiskScanner::Options::window()).scan(plan, {});
    std::printf("%lld %lld\n", static_cast<long long>(result.stats.items()),
                static_cast<long long>(result.stats.consumedBytes));
    return 0;
}

// Occurrences of a marker in a file, read in pieces so that a large export never sits in memory here.
long countInFile(const std::string& path, const std::string& marker)
{
    std::ifstream in(path, std::ios::binary);
    std::string carry;
    std::vector<char> chunk(1 << 20);
    long count = 0;
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        std::string text = carry + std::string(chunk.data(), static_cast<std::size_t>(in.gcount()));
        for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
            ++count;
        }
        carry = text.size() >= marker.size() ? text.substr(text.size() - marker.size() + 1) : text;
    }
    return count;
}

std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// 100 folders, each with 99 files and 100 folders of 98 files: 1,000,000 entries below the root. One
// file in fifty holds 100 bytes, the rest are empty; extensions vary as they do in real trees. Eight
// threads make the top folders, each its own, which the file system takes in parallel.
void makeTree(const std::string& root)
{
    ::mkdir(root.c_str(), 0755);
    static const char* extensions[] = {".txt", ".jpg", ".c", ".h", ".json", ".png", ".so", ".py", "", ".md"};
    const std::string content(100, 'x');
    std::atomic<bool> failed{false};
    auto makeFiles = [&](int dirFd, int count) {
        for (int f = 0; f < count && !failed; ++f) {
            std::string name = "file" + std::to_string(f) + extensions[f % 10];
            int fd = ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd < 0 || (f % 50 == 0 && ::write(fd, content.data(), content.size()) < 0)) {
                std::perror(name.c_str());
                failed = true;
            }
            if (fd >= 0) {
                ::close(fd);
            }
        }
    };
    const int rootFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::atomic<int> next{0};
    auto makeTopFolders = [&] {
        for (int a = next++; a < 100 && !failed; a = next++) {
            std::string an = "dir" + std::to_string(a);
            ::mkdirat(rootFd, an.c_str(), 0755);
            int aFd = ::openat(rootFd, an.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            for (int b = 0; b < 100; ++b) {
                std::string bn = "sub" + std::to_string(b);
                ::mkdirat(aFd, bn.c_str(), 0755);
                int bFd = ::openat(aFd, bn.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                makeFiles(bFd, 98);
                ::close(bFd);
            }
            makeFiles(aFd, 99);
            ::close(aFd);
        }
    };
    std::vector<std::thread> makers;
    for (int i = 0; i < 8; ++i) {
        makers.emplace_back(makeTopFolders);
    }
    for (auto& maker : makers) {
        maker.join();
    }
    ::close(rootFd);
    if (failed) {
        std::exit(1);
    }
}

// The entries below a folder on its own volume, as find counts them (the folder left out).
long entriesBelow(const std::string& target, const std::string& scratch)
{
    const std::string listed = scratch + "/find.out";
    sorvel::bench::runCommand({"find", target, "-xdev"}, listed);
    return sorvel::bench::lineCount(listed) - 1;
}

long long duBytes(const std::string& target, const std::string& scratch)
{
    const std::string out = scratch + "/du.out";
    sorvel::bench::runCommand({"du", "-sx", "-B1", target}, out);
    return std::strtoll(fileText(out).c_str(), nullptr, 10);
}

// The bytes the folders below a target take themselves (their own blocks), as find reports them.
long long folderBytes(const std::string& target, const std::string& scratch)
{
    const std::string out = scratch + "/folders.out";
    sorvel::bench::runCommand({"find", target, "-xdev", "-type", "d", "-printf", "%b\n"}, out);
    std::ifstream in(out);
    long long blocks = 0;
    for (long long n = 0; in >> n;) {
        blocks += n;
    }
    return blocks * 512;
}

// The one rule both totals are held to: within a percent of du's (the two differ on a few hard-linked
// and special files), or of du's less the folders' own blocks, which a scan may leave out of its total.
std::string totalAgainstDu(const std::string& who, long long total, long long duTotal, long long foldersOwn)
{
    const auto near = [total](long long expected) { return std::llabs(total - expected) <= expected / 100; };
    if (near(duTotal) || near(duTotal - foldersOwn)) {
        return {};
    }
    return who + " gave " + std::to_string(total) + " bytes, du " + std::to_string(duTotal) + " (" +
           std::to_string(foldersOwn) + " of them the folders' own)";
}

// One target, warm or cold: ours against gdu for time, and against ncdu for peak memory.
void compare(const std::string& target, bool cold, int runs, const std::string& scratch)
{
    using namespace sorvel::bench;
    const long expectedItems = entriesBelow(target, scratch);
    const long long duTotal = duBytes(target, scratch);
    const long long foldersOwn = folderBytes(target, scratch);
    const std::string oursOut = scratch + "/ours.out";
    const std::string gduOut = scratch + "/gdu.out";
    const std::string ncduExport = scratch + "/ncdu.json";
    const std::string what = std::string(cold ? "cold" : "warm") + " scan of " + target + " (" +
                             std::to_string(expectedItems) + " entries)";
    auto prepare = [cold] {
        if (cold) {
            dropCaches();
        }
    };
    Side ours{.label = "ours",
              .command = {selfPath(), "--scan", target},
              .outputFile = oursOut,
              .before = prepare,
              .check = [=] {
                  long long items = -1;
                  long long total = -1;
                  std::sscanf(fileText(oursOut).c_str(), "%lld %lld", &items, &total);
                  if (items != expectedItems) {
                      return "counted " + std::to_string(items) + " items, find " + std::to_string(expectedItems);
                  }
                  return totalAgainstDu("ours", total, duTotal, foldersOwn);
              }};
    // gdu's total must hold still from run to run, and meet du's by the rule ours meets.
    auto gduTotal = std::make_shared<long long>(-1);
    Side gdu{.label = "gdu",
             .command = {"gdu", "-n", "-p", "-x", "-s", "--no-prefix", target},
             .outputFile = gduOut,
             .before = prepare,
             .check = [=] {
                 const long long total = std::strtoll(fileText(gduOut).c_str(), nullptr, 10);
                 if (*gduTotal < 0) {
                     *gduTotal = total;
                 }
                 if (total != *gduTotal) {
                     return "gdu gave " + std::to_string(total) + " bytes, before " + std::to_string(*gduTotal);
                 }
                 return totalAgainstDu("gdu", total, duTotal, foldersOwn);
             }};
    Side ncdu{.label = "ncdu -o",
              .command = {"ncdu", "-x", "-o", ncduExport, target},
              .errorFile = "/dev/null",
              .before = prepare,
              .check = [=] {
                  const long names = countInFile(ncduExport, "{\"name\":");
                  return names - 1 == expectedItems ? std::string()
                                                    : "ncdu exported " + std::to_string(names - 1) + " items, find " +
                                                          std::to_string(expectedItems);
              }};
    run({.title = "time of a " + what, .ours = ours, .peer = gdu, .runs = runs, .goal = {.time = 0.8}});
    // A figure without a goal: ours stays at 11-15 MiB on /usr and a million entries, where ncdu's
    // export holds far less; what each keeps per entry follows as a note.
    auto memory = run({.title = "memory of a " + what, .ours = ours, .peer = ncdu, .runs = runs});
    if (!memory.outcomesRight) {
        return;
    }
    // What each process holds for the entries themselves: its peak less its peak on an empty folder
    // (the libraries it loads, its threads and buffers).
    const std::string empty = scratch + "/empty";
    ::mkdir(empty.c_str(), 0755);
    ours.command.back() = empty;
    ours.check = {};
    ncdu.command.back() = empty;
    ncdu.check = {};
    auto base = run({.title = "memory of a scan of an empty folder, the base for the scan of " + target,
                     .ours = ours,
                     .peer = ncdu,
                     .runs = 1});
    const double entries = static_cast<double>(expectedItems + 1);
    const double perEntryOurs = std::max(0L, memory.oursPeakKiB - base.oursPeakKiB) * 1024.0 / entries;
    const double perEntryNcdu = std::max(0L, memory.peerPeakKiB - base.peerPeakKiB) * 1024.0 / entries;
    char line[256];
    std::snprintf(line, sizeof line, "memory of a %s above an empty folder's: ours %.2f B/entry, ncdu -o %.2f B/entry",
                  what.c_str(), perEntryOurs, perEntryNcdu);
    note(line);
}

} // namespace

int main(int argc, char** argv)
{
    using namespace sorvel::bench;
    if (argc == 3 && std::string(argv[1]) == "--scan") {
        return scanOnce(argv[2]);
    }
    const int runs = 5;
    Scratch scratch("diskscan-out");
    Scratch data("diskscan");
    const std::string tree = data / "tree";
    // Dropping the page cache slows every other process of the machine for a while, so cold scans
    // run only when asked for.
    const char* coldWanted = std::getenv("SORVEL_BENCH_COLD");
    const bool canDrop = coldWanted != nullptr && std::string(coldWanted) == "1" && dropCaches();
    for (const std::string& target : {std::string("/usr"), tree}) {
        if (!wanted("scan of " + target)) {
            continue;
        }
        if (target == tree) {
            makeTree(tree);
        }
        compare(target, false, runs, scratch.path());
        if (canDrop) {
            compare(target, true, std::max(1, runs / 2), scratch.path());
        }
    }
    if (!canDrop) {
        note("no cold scans (SORVEL_BENCH_COLD=1 asks for them where the page cache may be dropped)");
    }
    return exitStatus();
}
