// Listing the holders of one path with at least 500 processes running, against `lsof -n -t <path>`;
// the counter "ratio_vs_lsof" is our median time over lsof's (below 1 is faster).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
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

    Setup()
    {
        file = dir / "held.txt";
        writeFile(file, "x");
        children.push_back(std::make_unique<Child>(std::vector<std::string>{"sleep", "3600"},
                                                   ChildOptions{file, std::nullopt, -1}));
        while (platform::ProcFS::allPIDs().size() < wantedProcesses)
            children.push_back(std::make_unique<Child>(std::vector<std::string>{"sleep", "3600"}));
        waitForLink(children.front()->pid(), "fd/0", file);
    }
};

Setup& setup()
{
    static Setup instance;
    return instance;
}

double secondsOf(const std::function<void()>& body)
{
    auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Ours and lsof alternate after a warm-up of each, so that a load that comes and goes meets both;
// both answers are checked: the one holder, and lsof naming its pid.
void BM_ProcessHolders(benchmark::State& state)
{
    auto& s = setup();
    const int holder = s.children.front()->pid();
    std::vector<double> ours, theirs;
    bool lsofAgrees = true;
    auto scan = [&] {
        auto result = core::ProcessInspector::scan(s.file, false, false);
        benchmark::DoNotOptimize(result);
        if (result.processes.size() != 1 || result.processes.front().pid != holder)
            state.SkipWithError("the holder was not found");
    };
    auto lsof = [&] {
        if (numbersIn(run({"lsof", "-n", "-t", s.file}).text) != std::set<int>{holder})
            lsofAgrees = false;
    };
    scan();
    lsof();
    for (auto _ : state) {
        ours.push_back(secondsOf(scan));
        theirs.push_back(secondsOf(lsof));
    }
    if (!lsofAgrees)
        state.SkipWithError("lsof did not name the holder");
    state.counters["processes"] = static_cast<double>(platform::ProcFS::allPIDs().size());
    state.counters["lsof_median_ms"] = median(theirs) * 1000;
    state.counters["scan_median_ms"] = median(ours) * 1000;
    state.counters["ratio_vs_lsof"] = median(ours) / median(theirs);
}
BENCHMARK(BM_ProcessHolders)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

BENCHMARK_MAIN();
