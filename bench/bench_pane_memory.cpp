// The peak memory of a pane holding a folder of 1,000,000 entries, against `ls -la` on the same
// folder, each a fresh process: ours opens a pane model there, waits until its sorted items are
// shown, and writes their names one a line; `ls -la` writes its long listing. Goal: ours at most twice
// the peer's peak.
//
//   bench_pane_memory [ENTRIES]        the folder's size (1,000,000 unless given)
//   bench_pane_memory --pane FOLDER N  the child: a pane on FOLDER, its N items' names on stdout
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <sys/stat.h>

#include <QCoreApplication>

#include "Sorvel/Panes/PaneModel.h"
#include "bench/Support/PairedTiming.h"

namespace {

using Clock = std::chrono::steady_clock;

// The child: what a window's pane holds for the folder, and nothing of the window.
int showPane(int argc, char** argv, const std::string& folder, std::size_t entries)
{
    using namespace sorvel;
    QCoreApplication application(argc, argv);
    app::PaneSnapshot snapshot;
    snapshot.location = FileLocation::local(std::filesystem::path(folder).parent_path().string());
    auto pane = std::make_unique<app::PaneModel>(0, snapshot);
    pane->setPersists(false);
    pane->navigate(FileLocation::local(folder));
    const auto deadline = Clock::now() + std::chrono::minutes(5);
    while (pane->isLoading() || pane->items().size() != entries) {
        if (Clock::now() > deadline) {
            std::fprintf(stderr, "the pane never showed %zu items (%zu)\n", entries, pane->items().size());
            return 1;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    for (const auto& item : pane->items()) {
        std::fwrite(item.name.data(), 1, item.name.size(), stdout);
        std::fputc('\n', stdout);
    }
    std::fflush(stdout);
    // The process ends here: what the pane holds is the peak already, freeing it adds nothing.
    std::_Exit(0);
}

} // namespace

int main(int argc, char** argv)
{
    using namespace sorvel;
    using namespace sorvel::bench;
    if (argc == 4 && std::string(argv[1]) == "--pane") {
        return showPane(argc, argv, argv[2], static_cast<std::size_t>(std::stoul(argv[3])));
    }
    const long entries = argc > 1 ? std::stol(argv[1]) : 1000000;
    Scratch home("pane-memory-home");
    keepUserFoldersIn(home);
    Scratch data("pane-memory");

    Pairing pairing;
    pairing.title = std::to_string(entries) + " entries held by a pane, peak memory of a fresh process";
    if (!wanted(pairing.title)) {
        return 0;
    }
    const std::string folder = emptyFilesFolder(data, entries);
    const std::string output = data / "out";
    pairing.runs = 3;
    pairing.goal.memory = 2.0;
    pairing.ours = {.label = "pane",
                    .command = {selfPath(), "--pane", folder, std::to_string(entries)},
                    .outputFile = output,
                    .check = linesAre(output, entries)};
    pairing.peer = {.label = "ls -la",
                    .command = {"ls", "-la", folder},
                    .outputFile = output,
                    .check = linesAre(output, entries + 3)};
    run(pairing);
    return exitStatus();
}
