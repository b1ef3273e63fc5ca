// Removing a tree of 100,000 entries: our counted removal (the count included, as the delete command
// runs it) against rm -rf on the same tree shape, in the same run.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "SorvelBase/Concurrency/Locked.h"
#include "SorvelCore/Archives/ToolProcess.h"
#include "SorvelCore/Local/Removal/LocalTreeRemoval.h"

namespace {

using namespace sorvel;
using namespace sorvel::core;

// 100 folders, each with 9 files and 10 folders of 98 files: 100,000 entries below the root.
std::string makeTree()
{
    std::string pattern = "/tmp/sorvel-bench-removal-XXXXXX";
    std::string root = ::mkdtemp(pattern.data());
    const int rootFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    int entries = 1;
    for (int a = 0; a < 100; ++a) {
        const auto an = "d" + std::to_string(a);
        ::mkdirat(rootFd, an.c_str(), 0755);
        const int aFd = ::openat(rootFd, an.c_str(), O_RDONLY | O_DIRECTORY);
        ++entries;
        for (int b = 0; b < 10; ++b) {
            const auto bn = "e" + std::to_string(b);
            ::mkdirat(aFd, bn.c_str(), 0755);
            const int bFd = ::openat(aFd, bn.c_str(), O_RDONLY | O_DIRECTORY);
            ++entries;
            for (int f = 0; f < 98; ++f) {
                ::close(::openat(bFd, ("f" + std::to_string(f)).c_str(), O_WRONLY | O_CREAT, 0644));
                ++entries;
            }
            ::close(bFd);
        }
        for (int f = 0; f < 9; ++f) {
            ::close(::openat(aFd, ("g" + std::to_string(f)).c_str(), O_WRONLY | O_CREAT, 0644));
            ++entries;
        }
        ::close(aFd);
    }
    ::close(rootFd);
    if (entries != 100'001) {
        std::abort();
    }
    return root;
}

void BM_SorvelRemoval(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const auto root = makeTree();
        ::sync();
        state.ResumeTiming();
        CancelFlag cancel;
        const auto count = LocalTreeRemoval::countEntries(root, cancel, [](std::int64_t) {});
        const auto outcome =
            LocalTreeRemoval::removeSync(root, count, cancel, nullptr, [](const std::string&) {});
        if (!outcome.itemRemoved || outcome.deleted != 100'001) {
            state.SkipWithError("the tree was not removed whole");
        }
    }
}

void BM_RmRf(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const auto root = makeTree();
        ::sync();
        state.ResumeTiming();
        if (ToolProcess::run("/bin/rm", {"-rf", root}, {}).status != 0) {
            state.SkipWithError("rm failed");
        }
    }
}

// Both removals in each iteration, one right after the other, so that a busy machine weighs on both
// alike; the counters hold the sums and their ratio.
void BM_PairedRatio(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    double ours = 0;
    double theirs = 0;
    for (auto _ : state) {
        const auto a = makeTree();
        const auto b = makeTree();
        ::sync();
        auto start = Clock::now();
        CancelFlag cancel;
        const auto count = LocalTreeRemoval::countEntries(a, cancel, [](std::int64_t) {});
        LocalTreeRemoval::removeSync(a, count, cancel, nullptr, [](const std::string&) {});
        ours += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        start = Clock::now();
        ToolProcess::run("/bin/rm", {"-rf", b}, {});
        theirs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    state.counters["sorvel_ms"] = ours / static_cast<double>(state.iterations());
    state.counters["rm_ms"] = theirs / static_cast<double>(state.iterations());
    state.counters["ratio"] = ours / theirs;
}

} // namespace

BENCHMARK(BM_PairedRatio)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_SorvelRemoval)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_RmRf)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

BENCHMARK_MAIN();
