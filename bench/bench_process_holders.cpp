// Listing the holders of one path with at least 500 processes running, against `lsof -n <path>`;
// the counter "ratio_vs_lsof" is our time over lsof's (below 1 is faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "SorvelCore/Diagnostics/ProcessInspector.h"
#include "SorvelPlatform/Proc/ProcFS.h"
#include "tests/SorvelPlatform/ProcTestSupport.h"

using namespace sorvel;
using namespace sorvel::testsupport;

namespace {

constexpr std::size_t wantedProcesses = 500;

struct Setup {
    TempDir dir;
    std::string file;
    std::vector<std::unique_ptr<Child>> children;
    double lsofSeconds = 0;

    Setup()
    {
        file = dir / "held.txt";
        writeFile(file, "x");
        children.push_back(std::make_unique<Child>(std::vector<std::string>{"sleep", "3600"},
                                                   ChildOptions{file, std::nullopt, -1}));
        while (platform::ProcFS::allPIDs().size() < wantedProcesses)
            children.push_back(std::make_unique<Child>(std::vector<std::string>{"sleep", "3600"}));
        waitForLink(children.front()->pid(), "fd/0", file);
        // lsof's best of five runs.
        for (int i = 0; i < 5; ++i) {
            auto start = std::chrono::steady_clock::now();
            run({"lsof", "-n", file});
            double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (i == 0 || seconds < lsofSeconds)
                lsofSeconds = seconds;
        }
    }
};

Setup& setup()
{
    static Setup instance;
    return instance;
}

void BM_ProcessHolders(benchmark::State& state)
{
    auto& s = setup();
    double best = 1e9;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto result = core::ProcessInspector::scan(s.file, false, false);
        best =
            std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(result);
        if (result.processes.size() != 1)
            state.SkipWithError("the holder was not found");
    }
    state.counters["processes"] = static_cast<double>(platform::ProcFS::allPIDs().size());
    state.counters["lsof_ms"] = s.lsofSeconds * 1000;
    state.counters["scan_best_ms"] = best * 1000;
    state.counters["ratio_vs_lsof"] = best / s.lsofSeconds;
}
BENCHMARK(BM_ProcessHolders)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

BENCHMARK_MAIN();
