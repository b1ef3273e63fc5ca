// What a Log.info call costs its caller, below the minimum level and at it; the journal is written by
// the logger's own queue into a temporary state folder, never the real home.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelLog/Logger/SorvelLogger.h"

using namespace sorvel;

namespace {

constexpr std::int64_t calls = 1'000'000;

void BM_LogInfoBelowMinimum(benchmark::State& state)
{
    auto& logger = SorvelLogger::shared();
    logger.setMinimumLevel(LogLevel::error);
    logger.flush();
    for (auto _ : state) {
        Log::info(LogCategory::fileOps, "local.list", LogParams{{"path", "/home/user/Documents"}});
    }
    logger.flush();
}

void BM_LogInfoBelowMinimumNoParams(benchmark::State& state)
{
    auto& logger = SorvelLogger::shared();
    logger.setMinimumLevel(LogLevel::error);
    logger.flush();
    for (auto _ : state) {
        Log::info(LogCategory::fileOps, "local.list");
    }
}

// An observer makes every event worth queueing, whatever its level.
void BM_LogInfoBelowMinimumObserved(benchmark::State& state)
{
    auto& logger = SorvelLogger::shared();
    logger.setMinimumLevel(LogLevel::error);
    auto id =
        logger.addObserver([](const LogEvent& event) { benchmark::DoNotOptimize(event.message.size()); });
    logger.flush();
    for (auto _ : state) {
        Log::info(LogCategory::fileOps, "local.list", LogParams{{"path", "/home/user/Documents"}});
    }
    logger.removeObserver(id);
    logger.flush();
}

void BM_LogInfoAtMinimum(benchmark::State& state)
{
    auto& logger = SorvelLogger::shared();
    logger.setMinimumLevel(LogLevel::info);
    logger.flush();
    for (auto _ : state) {
        Log::info(LogCategory::fileOps, "local.list", LogParams{{"path", "/home/user/Documents"}});
    }
    // Outside the timed loop: the queue catches up with the disk here.
    logger.flush();
    logger.setMinimumLevel(LogLevel::error);
}

} // namespace

BENCHMARK(BM_LogInfoBelowMinimum)->Iterations(calls)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_LogInfoBelowMinimumNoParams)->Iterations(calls)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_LogInfoBelowMinimumObserved)->Iterations(calls)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_LogInfoAtMinimum)->Iterations(calls)->Unit(benchmark::kNanosecond);

int main(int argc, char** argv)
{
    std::string state = (std::filesystem::temp_directory_path() / "SorvelLogBench-XXXXXX").string();
    if (::mkdtemp(state.data()) == nullptr) {
        return 1;
    }
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(state, ec);
    return 0;
}
