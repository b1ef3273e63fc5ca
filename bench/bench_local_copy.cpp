// The local copy engine against cp in the same run: one 1 GiB file (cp -a) and a tree of 10,000
// files of 4 KiB (cp -r), each copied afresh into a scratch folder on the same volume.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "SorvelCore/Local/Copy/LocalCopy.h"

using namespace sorvel;
using namespace sorvel::core;

namespace {

const std::string root = "/tmp/sorvel-bench-copy";

void writeFile(const std::string& path, std::size_t size)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<char>(i * 7 + 3);
    }
    for (std::size_t done = 0; done < size;) {
        std::size_t n = std::min(block.size(), size - done);
        done += static_cast<std::size_t>(::write(fd, block.data(), n));
    }
    ::close(fd);
}

void run(std::vector<std::string> argv)
{
    pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (auto& a : argv) {
            args.push_back(a.data());
        }
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
}

void prepare()
{
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    run({"rm", "-rf", root});
    ::mkdir(root.c_str(), 0755);
    writeFile(root + "/big", std::size_t{1} << 30);
    ::mkdir((root + "/tree").c_str(), 0755);
    for (int d = 0; d < 100; ++d) {
        std::string folder = root + "/tree/d" + std::to_string(d);
        ::mkdir(folder.c_str(), 0755);
        for (int f = 0; f < 100; ++f) {
            writeFile(folder + "/f" + std::to_string(f), 4096);
        }
    }
    ::sync();
}

void clear(const std::string& path)
{
    run({"rm", "-rf", path});
}

void BM_EngineBigFile(benchmark::State& state)
{
    prepare();
    for (auto _ : state) {
        CancelFlag cancel;
        auto outcome = LocalCopy::copySync(root + "/big", root + "/big-copy", state.range(0) != 0, cancel);
        benchmark::DoNotOptimize(outcome);
        state.PauseTiming();
        clear(root + "/big-copy");
        state.ResumeTiming();
    }
}

void BM_CpBigFile(benchmark::State& state)
{
    prepare();
    for (auto _ : state) {
        run({"cp", "-a", state.range(0) != 0 ? "--reflink=auto" : "--reflink=never", root + "/big", root + "/big-cp"});
        state.PauseTiming();
        clear(root + "/big-cp");
        state.ResumeTiming();
    }
}

void BM_EngineTree(benchmark::State& state)
{
    prepare();
    for (auto _ : state) {
        CancelFlag cancel;
        auto outcome = LocalCopy::copySync(root + "/tree", root + "/tree-copy", true, cancel);
        benchmark::DoNotOptimize(outcome);
        state.PauseTiming();
        clear(root + "/tree-copy");
        state.ResumeTiming();
    }
}

void BM_CpTree(benchmark::State& state)
{
    prepare();
    for (auto _ : state) {
        run({"cp", state.range(0) != 0 ? "-a" : "-r", root + "/tree", root + "/tree-cp"});
        state.PauseTiming();
        clear(root + "/tree-cp");
        state.ResumeTiming();
    }
}

} // namespace

// Argument 1: clone allowed (cp --reflink=auto); 0: data really copied (cp --reflink=never).
BENCHMARK(BM_EngineBigFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_CpBigFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
// Argument 1: cp -a (all metadata, as the engine copies); 0: cp -r.
BENCHMARK(BM_EngineTree)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_CpTree)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

BENCHMARK_MAIN();
