// A pane opening a folder of 100,000 entries and a search typed into it, as a user does it: the pane
// navigates there, shows the sorted listing, filters it by "entry-12", clears the filter and closes.
// Measured: the longest time the UI thread's event loop was held meanwhile (goal: never over 50 ms),
// and the time until the listing and the filtered listing are shown, against `ls -la` and
// `ls -la | grep entry-12` on the same folder in the same run, through the paired timing. Both sides do
// the whole of the same work in the timed part: the pane is opened, lists the folder (and filters it)
// and shows it, as ls lists it from scratch (and grep filters it).
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <sys/stat.h>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>

#include <QCoreApplication>

#include "Sorvel/Panes/PaneModel.h"
#include "bench/Support/LongLines.h"
#include "bench/Support/PairedTiming.h"
#include "bench/Support/StallMonitor.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int folderEntries = 100000;
constexpr std::size_t filteredCount = 1111; // entry-12, entry-120…129, entry-1200…1299, entry-12000…12999

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool runUntil(const std::function<bool()>& done)
{
    auto deadline = Clock::now() + std::chrono::seconds(120);
    while (!done()) {
        if (Clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (!done()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
        }
    }
    return true;
}

// A pane as a window opens it, on the folder above the benchmark's, not saved to the state file.
std::unique_ptr<sorvel::app::PaneModel> openPane(const std::string& folder)
{
    sorvel::app::PaneSnapshot snapshot;
    snapshot.location = sorvel::FileLocation::local(std::filesystem::path(folder).parent_path().string());
    auto pane = std::make_unique<sorvel::app::PaneModel>(0, snapshot);
    pane->setPersists(false);
    return pane;
}

void waitFor(const std::function<bool()>& done, const char* what)
{
    if (!runUntil(done)) {
        throw std::runtime_error(what);
    }
}

// The lines `ls -la` writes for the entries, written by our side too, so that both end with the same
// long lines in a file of their own.
void writeLongLines(const sorvel::app::ItemView& items, const std::string& path)
{
    std::FILE* out = std::fopen(path.c_str(), "w");
    if (out == nullptr) {
        throw std::runtime_error("cannot write " + path);
    }
    std::string lines;
    for (const auto& item : items) {
        sorvel::bench::appendLongLine(lines, item);
        if (lines.size() > (1 << 16)) {
            std::fwrite(lines.data(), 1, lines.size(), out);
            lines.clear();
        }
    }
    std::fwrite(lines.data(), 1, lines.size(), out);
    std::fclose(out);
}

// Writes them beside the event loop, which keeps turning meanwhile: the lines are the benchmark's
// output, not the pane's work, and must not count as a stall of the pane.
void writeLongLinesBeside(const sorvel::app::ItemList& items, const std::string& path)
{
    auto writing = std::async(std::launch::async, [items, path] { writeLongLines(*items, path); });
    runUntil([&] { return writing.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    writing.get();
}

// The pane goes, and what it let go of is freed meanwhile, before the stall is read.
void closePane(std::unique_ptr<sorvel::app::PaneModel>& pane)
{
    pane.reset();
    auto settle = Clock::now();
    runUntil([&] { return msSince(settle) > 300; });
}

} // namespace

int main(int argc, char** argv)
{
    using namespace sorvel;
    using namespace sorvel::bench;
    Scratch home("pane-home");
    keepUserFoldersIn(home);
    QCoreApplication application(argc, argv);
    Scratch data("pane");
    const std::string folder = data / "big";
    ::mkdir(folder.c_str(), 0755);
    makeEmptyFiles(folder, folderEntries);

    StallMonitor monitor;
    double worstStall = 0;
    double worstBusy = 0;
    auto watchStalls = [&] { monitor.start(); };
    auto noteStall = [&] {
        auto [stall, busy] = monitor.stop();
        if (stall > worstStall) {
            worstStall = stall;
            worstBusy = busy;
        }
    };
    std::unique_ptr<app::PaneModel> pane;
    const std::string lsOutput = data / "ls.out";
    const std::string paneOutput = data / "pane.out";
    auto showListing = [&] {
        pane->navigate(FileLocation::local(folder));
        waitFor([&] { return pane->items().size() == static_cast<std::size_t>(folderEntries); },
                "the listing never showed");
    };

    Pairing shown;
    shown.title = "100,000 entries shown sorted in a pane";
    shown.runs = 5;
    shown.ours = {.label = "pane",
                  .work =
                      [&] {
                          pane = openPane(folder);
                          showListing();
                          writeLongLinesBeside(pane->itemsListing(), paneOutput);
                      },
                  .before = [&] { watchStalls(); },
                  .check = linesAre(paneOutput, folderEntries),
                  .after = [&] { closePane(pane); noteStall(); }};
    shown.peer = {.label = "ls -la",
                  .command = {"ls", "-la", folder},
                  .outputFile = lsOutput,
                  .check = linesAre(lsOutput, folderEntries + 3)};
    run(shown);

    Pairing filtered;
    filtered.title = "100,000 entries of a pane filtered by \"entry-12\"";
    filtered.runs = 5;
    filtered.ours = {.label = "pane",
                     .work =
                         [&] {
                             pane = openPane(folder);
                             showListing();
                             pane->setFilterText("entry-12");
                             waitFor([&] { return pane->items().size() == filteredCount; }, "the filter never showed");
                             writeLongLinesBeside(pane->itemsListing(), paneOutput);
                         },
                     .before = [&] { watchStalls(); },
                     .check = linesAre(paneOutput, static_cast<long>(filteredCount)),
                     .after =
                         [&] {
                             pane->setFilterText("");
                             runUntil([&] { return pane->items().size() == static_cast<std::size_t>(folderEntries); });
                             closePane(pane);
                             noteStall();
                         }};
    // A pipeline, as a user types it.
    filtered.peer = {.label = "ls -la | grep",
                     .command = {"/bin/sh", "-c", "ls -la \"$0\" | grep entry-12", folder},
                     .outputFile = lsOutput,
                     .check = linesAre(lsOutput, static_cast<long>(filteredCount))};
    run(filtered);

    char line[200];
    std::snprintf(line, sizeof line,
                  "longest UI-thread stall over every pane run: %.1f ms, the UI thread running %.1f ms of it "
                  "(goal <= 50 ms) %s",
                  worstStall, worstBusy, worstStall <= 50.0 ? "met" : "MISSED");
    note(line);
    return exitStatus();
}
