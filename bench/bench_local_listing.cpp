// Listing a folder of 100,000 entries through the local provider, against `ls -la` and `find -printf`
// on the same folder in the same run (warm cache). Goal: at most 1.5x the time of `ls -la`.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "SorvelCore/Local/LocalFileProvider.h"

namespace {

const std::string& folder()
{
    static const std::string path = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "sorvel-bench-XXXXXX").string();
        std::string dir = mkdtemp(pattern.data());
        for (int i = 0; i < 100000; ++i) {
            std::string name = dir + "/entry-" + std::to_string(i) + (i % 3 == 0 ? ".txt" : i % 3 == 1 ? ".png" : "");
            int fd = ::open(name.c_str(), O_CREAT | O_WRONLY, 0644);
            ::close(fd);
        }
        std::atexit([] { std::filesystem::remove_all(folder()); });
        return dir;
    }();
    return path;
}

void runShell(benchmark::State& state, const std::string& command)
{
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("command failed");
    }
}

void BM_ProviderList(benchmark::State& state)
{
    auto location = sorvel::FileLocation::local(folder());
    for (auto _ : state) {
        auto items = sorvel::core::LocalFileProvider::shared().list(location, true);
        benchmark::DoNotOptimize(items);
        if (items.size() != 100000)
            state.SkipWithError("wrong count");
    }
}

void BM_LsLa(benchmark::State& state) { runShell(state, "ls -la '" + folder() + "' > /dev/null"); }

void BM_FindPrintf(benchmark::State& state)
{
    runShell(state, "find '" + folder() + "' -mindepth 1 -printf '%f %s %m %u %g %T@ %y\\n' > /dev/null");
}

} // namespace

BENCHMARK(BM_LsLa)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_FindPrintf)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_ProviderList)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK_MAIN();
