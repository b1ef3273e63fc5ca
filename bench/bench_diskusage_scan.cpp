// The disk-usage scan as the window runs it (plan a folder, scan it with the window's options), as a
// whole process, against gdu for time and ncdu for peak memory, on /usr and on a generated tree of
// 1,000,000 entries; warm, and cold where the page cache may be dropped. After a warm-up of each, the
// three alternate round by round; every run's outcome is checked, and the generated tree is removed.
//
//   bench_diskusage_scan                 the comparison
//   bench_diskusage_scan --scan PATH     one scan; prints "items consumed"
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "SorvelDiskUsage/Scan/DiskScanner.h"
#include "SorvelDiskUsage/Scan/ScanPlanner.h"
#include "SorvelDiskUsage/Volumes/VolumeDiscovery.h"

extern char** environ;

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

struct Run {
    double seconds = 0;
    long peakKiB = 0;
    int status = -1;
    std::string output;
};

// Runs a command without a shell under GNU time, its standard output into a file, and measures it from
// spawn to reap. The peak memory comes from time, a small process: a child spawned straight from this
// one would report this process's own resident pages as its peak.
Run run(const std::vector<std::string>& command, const std::string& outputFile)
{
    const std::string rssFile = outputFile + ".rss";
    std::vector<std::string> argv{"/usr/bin/time", "-f", "%M", "-o", rssFile};
    argv.insert(argv.end(), command.begin(), command.end());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    Run result;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return result;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream rss(rssFile);
    rss >> result.peakKiB;
    std::ifstream in(outputFile, std::ios::binary);
    result.output.assign(std::istreambuf_iterator<char>(in), {});
    return result;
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

std::string shell(const std::string& command)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[4096];
    std::size_t n;
    while (pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, n);
    }
    if (pipe) {
        ::pclose(pipe);
    }
    return out;
}

// 100 folders, each with 99 files and 100 folders of 98 files: 1,000,000 entries below the root. One
// file in fifty holds 100 bytes, the rest are empty; extensions vary as they do in real trees.
std::string makeTree(const std::string& base)
{
    std::string pattern = base + "/sorvel-bench-diskscan-XXXXXX";
    std::string root = ::mkdtemp(pattern.data());
    static const char* extensions[] = {".txt", ".jpg", ".c", ".h", ".json", ".png", ".so", ".py", "", ".md"};
    const std::string content(100, 'x');
    auto makeFiles = [&](int dirFd, int count) {
        for (int f = 0; f < count; ++f) {
            std::string name = "file" + std::to_string(f) + extensions[f % 10];
            int fd = ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT, 0644);
            if (fd < 0 || (f % 50 == 0 && ::write(fd, content.data(), content.size()) < 0)) {
                std::abort();
            }
            ::close(fd);
        }
    };
    int rootFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    long entries = 0;
    for (int a = 0; a < 100; ++a) {
        std::string an = "dir" + std::to_string(a);
        ::mkdirat(rootFd, an.c_str(), 0755);
        int aFd = ::openat(rootFd, an.c_str(), O_RDONLY | O_DIRECTORY);
        ++entries;
        for (int b = 0; b < 100; ++b) {
            std::string bn = "sub" + std::to_string(b);
            ::mkdirat(aFd, bn.c_str(), 0755);
            int bFd = ::openat(aFd, bn.c_str(), O_RDONLY | O_DIRECTORY);
            ++entries;
            makeFiles(bFd, 98);
            entries += 98;
            ::close(bFd);
        }
        makeFiles(aFd, 99);
        entries += 99;
        ::close(aFd);
    }
    ::close(rootFd);
    if (entries != 1'000'000) {
        std::abort();
    }
    return root;
}

bool dropCaches()
{
    ::sync();
    std::ofstream drop("/proc/sys/vm/drop_caches");
    drop << "3\n";
    drop.flush();
    return static_cast<bool>(drop);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Totals {
    std::vector<double> ours, gdu;
    long oursPeak = 0, ncduPeak = 0;
};

// One target: expected counts from find and du, a warm-up of each tool, then the rounds.
bool compare(const std::string& self, const std::string& target, bool cold, int rounds, const std::string& scratch)
{
    const long expectedItems = std::strtol(shell("find '" + target + "' -xdev | wc -l").c_str(), nullptr, 10) - 1;
    const long long duTotal =
        std::strtoll(shell("du -sx -B1 '" + target + "' 2>/dev/null").c_str(), nullptr, 10);
    const std::string out = scratch + "/out";
    const std::string ncduExport = scratch + "/ncdu.json";
    const std::vector<std::string> ours{self, "--scan", target};
    const std::vector<std::string> gdu{"gdu", "-n", "-p", "-x", "-s", "--no-prefix", target};
    const std::vector<std::string> ncdu{"ncdu", "-x", "-o", ncduExport, target};

    auto checkOurs = [&](const Run& r) {
        long items = std::strtol(r.output.c_str(), nullptr, 10);
        if (r.status != 0 || items != expectedItems) {
            std::cerr << "our scan of " << target << " counted " << items << " items, find " << expectedItems << "\n";
            return false;
        }
        return true;
    };
    // gdu's total must hold still from run to run and stay within a percent of du's (the two differ on
    // a few hard-linked and special files).
    long long gduTotal = -1;
    auto checkGdu = [&](const Run& r) {
        long long total = std::strtoll(r.output.c_str(), nullptr, 10);
        if (gduTotal < 0) {
            gduTotal = total;
        }
        if (r.status != 0 || total != gduTotal || std::llabs(total - duTotal) > duTotal / 100) {
            std::cerr << "gdu gave " << total << " bytes for " << target << ", du " << duTotal << "\n";
            return false;
        }
        return true;
    };
    auto checkNcdu = [&](const Run& r) {
        const long names = countInFile(ncduExport, "{\"name\":");
        if (r.status != 0 || names - 1 != expectedItems) {
            std::cerr << "ncdu exported " << names - 1 << " items of " << target << ", find " << expectedItems << "\n";
            return false;
        }
        return true;
    };
    auto prepare = [&] {
        if (cold) {
            dropCaches();
        }
    };

    // Warm-up (also fills the cache for the warm rounds).
    prepare();
    if (!checkOurs(run(ours, out))) return false;
    prepare();
    if (!checkGdu(run(gdu, out))) return false;
    prepare();
    if (!checkNcdu(run(ncdu, out))) return false;

    const std::string empty = scratch + "/empty";
    ::mkdir(empty.c_str(), 0755);
    const Run oursBase = run({self, "--scan", empty}, out);
    const Run ncduBase = run({"ncdu", "-x", "-o", ncduExport, empty}, out);

    Totals totals;
    for (int i = 0; i < rounds; ++i) {
        prepare();
        Run a = run(ours, out);
        if (!checkOurs(a)) return false;
        prepare();
        Run b = run(gdu, out);
        if (!checkGdu(b)) return false;
        prepare();
        Run c = run(ncdu, out);
        if (!checkNcdu(c)) return false;
        totals.ours.push_back(a.seconds);
        totals.gdu.push_back(b.seconds);
        totals.oursPeak = std::max(totals.oursPeak, a.peakKiB);
        totals.ncduPeak = std::max(totals.ncduPeak, c.peakKiB);
    }
    const double oursTime = median(totals.ours), gduTime = median(totals.gdu);
    // What each process holds for the entries themselves: its peak less its peak on an empty folder
    // (the libraries it loads, its threads and buffers).
    const double entriesCount = static_cast<double>(expectedItems + 1);
    const double perEntryOurs = std::max(0L, totals.oursPeak - oursBase.peakKiB) * 1024.0 / entriesCount;
    const double perEntryNcdu = std::max(0L, totals.ncduPeak - ncduBase.peakKiB) * 1024.0 / entriesCount;
    std::printf("%-40s %-4s items %8ld | time ours %6.3f s gdu %6.3f s ratio %.2f | peak RSS ours %6ld KiB "
                "ncdu %6ld KiB ratio %.2f | above empty: ours %.2f B/entry ncdu %.2f B/entry ratio %.2f\n",
                target.c_str(), cold ? "cold" : "warm", expectedItems, oursTime, gduTime, oursTime / gduTime,
                totals.oursPeak, totals.ncduPeak,
                static_cast<double>(totals.oursPeak) / static_cast<double>(totals.ncduPeak), perEntryOurs,
                perEntryNcdu, perEntryNcdu > 0 ? perEntryOurs / perEntryNcdu : 0.0);
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--scan") {
        return scanOnce(argv[2]);
    }
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        return 1;
    }
    self[n] = '\0';
    const int rounds = std::getenv("SORVEL_BENCH_ROUNDS") ? std::atoi(std::getenv("SORVEL_BENCH_ROUNDS")) : 5;

    std::string scratchPattern = "/tmp/sorvel-bench-diskscan-out-XXXXXX";
    const std::string scratch = ::mkdtemp(scratchPattern.data());
    std::cout << "generating 1,000,000 entries..." << std::endl;
    const std::string tree = makeTree("/tmp");
    bool ok = true;
    const bool canDrop = dropCaches();
    for (const std::string& target : {std::string("/usr"), tree}) {
        ok = compare(self, target, false, rounds, scratch) && ok;
        if (canDrop) {
            ok = compare(self, target, true, std::max(1, rounds / 2), scratch) && ok;
        }
    }
    if (!canDrop) {
        std::cout << "the page cache cannot be dropped here: no cold runs\n";
    }
    shell("rm -rf '" + tree + "' '" + scratch + "'");
    return ok ? 0 : 1;
}
