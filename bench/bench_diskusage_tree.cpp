// Building a disk tree of one million nodes: time per build, and the heap the finished tree holds per
// node against what its records, names, child index and category rows need.
#include <malloc.h>

#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "SorvelDiskUsage/Tree/DiskTreeBuilder.h"

namespace {

using namespace sorvel::diskusage;

constexpr int nodeCount = 1'000'000;

struct Plan {
    std::vector<std::int32_t> parent;
    std::vector<bool> isDirectory;
    std::vector<std::string> name;
    std::vector<std::int64_t> size;
};

// A scan-like shape: one node in ten a folder, file names drawn from a large pool so names repeat the
// way "index.js" and "README.md" do, folder names mostly unique.
const Plan& plan()
{
    static const Plan p = [] {
        Plan made;
        std::mt19937 random(42);
        const char* extensions[] = {"js", "png", "txt", "o", "json", "md", "py", "jpg"};
        std::vector<std::int32_t> folders{0};
        made.parent.reserve(nodeCount);
        for (int n = 1; n < nodeCount; ++n) {
            // Recent folders are likelier parents, as in a depth-first walk.
            const auto window = std::min<std::size_t>(folders.size(), 64);
            const auto parent = folders[folders.size() - 1 - random() % window];
            const bool directory = random() % 10 == 0;
            made.parent.push_back(parent);
            made.isDirectory.push_back(directory);
            if (directory) {
                made.name.push_back("dir" + std::to_string(n));
                folders.push_back(n);
            } else {
                made.name.push_back("file" + std::to_string(random() % 200'000) + "." +
                                    extensions[random() % 8]);
            }
            made.size.push_back(static_cast<std::int64_t>(random() % 1'000'000));
        }
        return made;
    }();
    return p;
}

// Small chunks come from the arenas, large arrays straight from mmap; both count.
std::size_t heapInUse()
{
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

std::shared_ptr<const DiskTree> buildTree(const Plan& p)
{
    DiskTreeBuilder builder("root", "/");
    for (std::size_t i = 0; i < p.parent.size(); ++i) {
        const NodeID parent(p.parent[i]);
        if (p.isDirectory[i]) {
            builder.addDirectory(parent, p.name[i], NodeKind::directory, FileCategory::other);
        } else {
            builder.addFile(parent, p.name[i], p.size[i], p.size[i], p.size[i],
                            static_cast<FileCategory>(i % FileCategories::contentCount));
        }
    }
    return std::move(builder).build();
}

void BM_BuildTree(benchmark::State& state)
{
    const Plan& p = plan();
    std::size_t heapBytes = 0;
    std::size_t footprint = 0;
    std::size_t payload = 0;
    for (auto _ : state) {
        const auto before = heapInUse();
        auto tree = buildTree(p);
        state.PauseTiming();
        heapBytes = heapInUse() - before;
        footprint = tree->memoryFootprint();
        payload = tree->payloadBytes();
        benchmark::DoNotOptimize(tree->consumed(tree->root()));
        tree.reset();
        state.ResumeTiming();
    }
    const double nodes = nodeCount;
    state.counters["nodes"] = nodes;
    state.counters["heapBytesPerNode"] = static_cast<double>(heapBytes) / nodes;
    state.counters["footprintPerNode"] = static_cast<double>(footprint) / nodes;
    state.counters["payloadPerNode"] = static_cast<double>(payload) / nodes;
    state.counters["heapOverPayload"] = static_cast<double>(heapBytes) / static_cast<double>(payload);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * nodeCount);
}

BENCHMARK(BM_BuildTree)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
