// A pane opening a folder of 100,000 entries and a search typed into it, as a user does it: the pane
// navigates there, shows the sorted listing, filters it by "entry-12", clears the filter and closes.
// Measured: the longest time the UI thread's event loop was held meanwhile (goal: never over 50 ms),
// and the time until the listing and the filtered listing are shown, against `ls -la` and
// `ls -la | grep entry-12` on the same folder in the same run, alternating after a warm-up.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <time.h>
#include <tuple>
#include <unistd.h>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "Sorvel/Panes/PaneModel.h"
#include "bench/PaneBenchSupport.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int entryCount = 100000;
constexpr std::size_t filteredCount = 1111; // entry-12, entry-120…129, entry-1200…1299, entry-12000…12999

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

using sorvel::bench::threadCPUms;

// How long, at most, the event loop went without running a timer that asks to run every 2 ms, and how
// much of that gap the UI thread itself was running (the rest it waited for a processor).
class StallMonitor {
public:
    StallMonitor()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(2);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto now = Clock::now();
            double cpu = threadCPUms();
            double gap = std::chrono::duration<double, std::milli>(now - last_).count() - 2.0;
            if (gap > worst_) {
                worst_ = gap;
                worstBusy_ = cpu - lastCPU_;
            }
            last_ = now;
            lastCPU_ = cpu;
        });
    }
    void start()
    {
        worst_ = 0;
        worstBusy_ = 0;
        last_ = Clock::now();
        lastCPU_ = threadCPUms();
        timer_.start();
    }
    // The longest stall and the UI thread's own running time within it.
    std::pair<double, double> stop()
    {
        timer_.stop();
        return {worst_, worstBusy_};
    }

private:
    QTimer timer_;
    Clock::time_point last_;
    double lastCPU_ = 0;
    double worst_ = 0;
    double worstBusy_ = 0;
};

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

struct Round {
    double shownMs = 0;
    double filteredMs = 0;
    double stallMs = 0;
    double stallBusyMs = 0;
};

Round paneRound(const std::string& folder, StallMonitor& monitor)
{
    using namespace sorvel;
    Round round;
    monitor.start();
    {
        app::PaneSnapshot snapshot;
        snapshot.location = FileLocation::local(std::filesystem::path(folder).parent_path().string());
        app::PaneModel pane(0, snapshot);
        pane.setPersists(false);
        auto start = Clock::now();
        pane.navigate(FileLocation::local(folder));
        if (!runUntil([&] { return pane.items().size() == static_cast<std::size_t>(entryCount); })) {
            std::fprintf(stderr, "the listing never showed\n");
            std::exit(1);
        }
        round.shownMs = msSince(start);
        start = Clock::now();
        pane.setFilterText("entry-12");
        if (!runUntil([&] { return pane.items().size() == filteredCount; })) {
            std::fprintf(stderr, "the filter gave %zu entries\n", pane.items().size());
            std::exit(1);
        }
        round.filteredMs = msSince(start);
        pane.setFilterText("");
        if (!runUntil([&] { return pane.items().size() == static_cast<std::size_t>(entryCount); })) {
            std::fprintf(stderr, "clearing the filter never showed the listing\n");
            std::exit(1);
        }
    }
    // What the closed pane let go of is freed meanwhile.
    auto settle = Clock::now();
    runUntil([&] { return msSince(settle) > 300; });
    std::tie(round.stallMs, round.stallBusyMs) = monitor.stop();
    return round;
}

// The output's line count of a shell pipeline, or -1.
long linesOf(const std::string& command)
{
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        return -1;
    }
    long lines = 0;
    char buffer[65536];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) {
        lines += std::count(buffer, buffer + n, '\n');
    }
    return pclose(pipe) == 0 ? lines : -1;
}

Round peerRound(const std::string& folder)
{
    Round round;
    auto start = Clock::now();
    long listed = linesOf("ls -la '" + folder + "'");
    round.shownMs = msSince(start);
    start = Clock::now();
    long filtered = linesOf("ls -la '" + folder + "' | grep entry-12");
    round.filteredMs = msSince(start);
    if (listed != entryCount + 3 || filtered != static_cast<long>(filteredCount)) {
        std::fprintf(stderr, "ls gave %ld lines, grep %ld\n", listed, filtered);
        std::exit(1);
    }
    return round;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    // The log and the settings go to a scratch folder, not into the user's home.
    sorvel::bench::ScratchFolder home("home");
    sorvel::bench::ScratchFolder data("pane");
    if (!home || !data) {
        std::fprintf(stderr, "no scratch folder\n");
        return 1;
    }
    sorvel::bench::usePrivateHome(home);
    QCoreApplication application(argc, argv);
    std::string folder = data.path() + "/big";
    std::filesystem::create_directory(folder);
    for (int i = 0; i < entryCount; ++i) {
        std::string name = folder + "/entry-" + std::to_string(i) + (i % 3 == 0 ? ".txt" : i % 3 == 1 ? ".png" : "");
        ::close(::open(name.c_str(), O_CREAT | O_WRONLY, 0644));
    }

    StallMonitor monitor;
    paneRound(folder, monitor);
    peerRound(folder);
    std::vector<double> shown, filtered, peerShown, peerFiltered;
    double worstStall = 0;
    double worstBusy = 0;
    constexpr int rounds = 5;
    for (int i = 0; i < rounds; ++i) {
        auto ours = paneRound(folder, monitor);
        auto peer = peerRound(folder);
        shown.push_back(ours.shownMs);
        filtered.push_back(ours.filteredMs);
        if (ours.stallMs > worstStall) {
            worstStall = ours.stallMs;
            worstBusy = ours.stallBusyMs;
        }
        peerShown.push_back(peer.shownMs);
        peerFiltered.push_back(peer.filteredMs);
        std::printf("round %d: pane shown %.0f ms, filtered %.0f ms, longest UI stall %.1f ms (UI thread running "
                    "%.1f ms of it) | ls -la %.0f ms, ls -la | grep %.0f ms\n",
                    i + 1, ours.shownMs, ours.filteredMs, ours.stallMs, ours.stallBusyMs, peer.shownMs,
                    peer.filteredMs);
    }
    std::printf("median: pane shown %.0f ms (%.2fx ls -la), filtered %.0f ms (%.2fx ls -la | grep); "
                "longest UI-thread stall over all rounds %.1f ms, the UI thread running %.1f ms of it (goal: at "
                "most 50 ms)\n",
                median(shown), median(shown) / median(peerShown), median(filtered),
                median(filtered) / median(peerFiltered), worstStall, worstBusy);

    return worstStall <= 50.0 ? 0 : 2;
}
