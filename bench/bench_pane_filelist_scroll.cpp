// Scrolling the file list of a pane that shows a folder of 100,000 entries, driven offscreen as a user
// scrolls it: page by page to the end, by three rows as a wheel does, and in jumps as when the scroll
// bar is dragged. Every frame is the scroll and a full repaint of the list. Measured: the UI thread's
// own running time per frame (goal: no frame over 16 ms), and the wall time, against a plain QTreeView
// over a QStandardItemModel of the same texts (Qt's own model, no icons), alternating after a warm-up.
// Also reported: showing the listing in the list, and a listing that gains one entry (told as one row
// range). The outcomes are checked: the rows, and the last row shown at the end of each pass.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

#include "Sorvel/FileList/FileListController.h"
#include "Sorvel/FileList/FileListModel.h"
#include "Sorvel/FileList/FileTableView.h"
#include "Sorvel/Panes/PaneModel.h"
#include "SorvelBase/Settings/Settings.h"
#include "bench/PaneBenchHost.h"
#include "bench/PaneBenchSupport.h"

namespace {

using namespace sorvel;
using bench::threadCPUms;
using Clock = std::chrono::steady_clock;
constexpr int entryCount = 100000;
constexpr double frameBudgetMs = 16.0;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool runUntil(const std::function<bool()>& done)
{
    auto deadline = Clock::now() + std::chrono::seconds(300);
    while (!done()) {
        if (Clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

struct Frames {
    std::vector<double> cpu;
    std::vector<double> wall;
    // What each frame over the budget spent on the events that had arrived and on scrolling and painting.
    std::vector<std::string> slow;
    void add(const Frames& other)
    {
        cpu.insert(cpu.end(), other.cpu.begin(), other.cpu.end());
        wall.insert(wall.end(), other.wall.begin(), other.wall.end());
        slow.insert(slow.end(), other.slow.begin(), other.slow.end());
    }
};

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

std::size_t over(const std::vector<double>& values, double limit)
{
    return static_cast<std::size_t>(std::count_if(values.begin(), values.end(), [&](double v) { return v > limit; }));
}

// The three ways of scrolling, each frame a scroll and a full repaint; answers the name shown in the
// last row once the pass reached the end.
Frames scrollThrough(QTreeView& view, const std::function<QString()>& lastShown, QString& endName)
{
    Frames frames;
    QScrollBar& bar = *view.verticalScrollBar();
    // A frame is all the UI thread does for it: what arrived since the last one (icons read in the
    // background, and the redraw they ask for), the scroll, and the repaint.
    const char* pass = "page";
    auto frame = [&](int value) {
        const double cpu = threadCPUms();
        const auto wall = Clock::now();
        QCoreApplication::processEvents();
        const double events = threadCPUms() - cpu;
        bar.setValue(value);
        view.viewport()->repaint();
        const double spent = threadCPUms() - cpu;
        frames.cpu.push_back(spent);
        frames.wall.push_back(msSince(wall));
        if (spent > frameBudgetMs) {
            char line[160];
            std::snprintf(line, sizeof line, "%s frame %zu: %.1f ms (events %.1f ms, scroll and paint %.1f ms)", pass,
                          frames.cpu.size(), spent, events, spent - events);
            frames.slow.emplace_back(line);
        }
    };
    const int page = std::max(1, bar.pageStep());
    for (int value = 0; value < bar.maximum(); value += page) {
        frame(value);
    }
    frame(bar.maximum());
    endName = lastShown();
    pass = "wheel";
    for (int value = bar.maximum(), steps = 0; steps < 600; value -= 3, ++steps) {
        frame(std::max(0, value));
    }
    pass = "jump";
    std::mt19937 random(42);
    std::uniform_int_distribution<int> anywhere(0, bar.maximum());
    for (int jump = 0; jump < 300; ++jump) {
        frame(anywhere(random));
    }
    return frames;
}

using bench::BenchHost;

QString lastRowName(QTreeView& view)
{
    QModelIndex row = view.indexAt(QPoint(10, view.viewport()->height() - 4));
    if (!row.isValid()) {
        row = view.model()->index(view.model()->rowCount() - 1, 0);
    }
    return row.siblingAtColumn(0).data().toString();
}

} // namespace

// The UI thread's time in the list's reloads since it was last reset.
struct ReloadClock {
    double cpu = 0;
    double wall = 0;
    int reloads = 0;
};

int main(int argc, char** argv)
{
    bench::ScratchFolder home("home");
    bench::ScratchFolder data("filelist");
    if (!home || !data) {
        std::fprintf(stderr, "no scratch folder\n");
        return 1;
    }
    bench::usePrivateHome(home);
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    SettingsKey::registerDefaults(SettingsStore::standard());
    QApplication application(argc, argv);

    std::string folder = data.path() + "/big";
    std::filesystem::create_directory(folder);
    const char* endings[] = {".txt", ".png", ".pdf", ""};
    for (int i = 0; i < entryCount; ++i) {
        std::string name = folder + "/entry-" + std::to_string(i);
        if (i % 100 == 0) {
            std::filesystem::create_directory(name + "-folder");
            continue;
        }
        ::close(::open((name + endings[i % 4]).c_str(), O_CREAT | O_WRONLY, 0644));
    }

    app::PaneSnapshot snapshot;
    snapshot.location = FileLocation::local(data.path());
    app::PaneModel pane(0, snapshot);
    pane.setPersists(false);
    BenchHost host(pane);
    app::FileListController list(pane, &host);
    // The pane controller's wiring, with the list's own share of every reload timed: the sync of the
    // rows and the first repaint after it.
    ReloadClock reloads;
    QObject::connect(&pane, &app::PaneModel::itemsChanged, &list, [&] {
        const double cpu = threadCPUms();
        const auto wall = Clock::now();
        list.reloadItems();
        list.table()->viewport()->repaint();
        reloads.cpu += threadCPUms() - cpu;
        reloads.wall += msSince(wall);
        ++reloads.reloads;
    });
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list.view());
    window.resize(1200, 800);
    window.show();
    QCoreApplication::processEvents();

    reloads = {};
    pane.navigate(FileLocation::local(folder));
    if (!runUntil([&] { return list.rows().rowCount() == entryCount; })) {
        std::fprintf(stderr, "the listing never showed (%d rows)\n", list.rows().rowCount());
        return 1;
    }
    const ReloadClock shown = reloads;
    const QString expectedLast = QString::fromStdString(pane.items().back().name);

    // The same texts in Qt's own item model and view: the baseline.
    QStandardItemModel plain(entryCount, 6);
    for (int row = 0; row < entryCount; ++row) {
        for (int column = 0; column < 6; ++column) {
            plain.setItem(row, column, new QStandardItem(list.rows().index(row, column).data().toString()));
        }
    }
    QTreeView baseline;
    baseline.setUniformRowHeights(true);
    baseline.setRootIsDecorated(false);
    baseline.setAlternatingRowColors(true);
    baseline.setModel(&plain);
    baseline.resize(1200, 800);
    for (int column = 0; column < 6; ++column) {
        baseline.header()->resizeSection(column, list.table()->header()->sectionSize(column));
        baseline.header()->setSectionHidden(column, list.table()->header()->isSectionHidden(column));
    }
    baseline.show();
    QCoreApplication::processEvents();

    // Warm-up: the caches of both, and the icons read in the background, as after a first look.
    QString end;
    scrollThrough(*list.table(), [&] { return lastRowName(*list.table()); }, end);
    scrollThrough(baseline, [&] { return lastRowName(baseline); }, end);

    Frames ours;
    Frames peer;
    constexpr int rounds = 2;
    for (int round = 0; round < rounds; ++round) {
        QString oursEnd;
        QString peerEnd;
        Frames a = scrollThrough(*list.table(), [&] { return lastRowName(*list.table()); }, oursEnd);
        Frames b = scrollThrough(baseline, [&] { return lastRowName(baseline); }, peerEnd);
        if (oursEnd != expectedLast || peerEnd != expectedLast) {
            std::fprintf(stderr, "the last row showed %s and %s, not %s\n", qPrintable(oursEnd), qPrintable(peerEnd),
                         qPrintable(expectedLast));
            return 1;
        }
        std::printf("round %d: list %zu frames, UI thread p50 %.2f / max %.2f ms, wall max %.2f ms | plain tree view "
                    "p50 %.2f / max %.2f ms\n",
                    round + 1, a.cpu.size(), percentile(a.cpu, 0.5), percentile(a.cpu, 1.0), percentile(a.wall, 1.0),
                    percentile(b.cpu, 0.5), percentile(b.cpu, 1.0));
        ours.add(a);
        peer.add(b);
    }

    // One entry more: the list is told one row range, not rebuilt.
    ::close(::open((folder + "/entry-50000-new.txt").c_str(), O_CREAT | O_WRONLY, 0644));
    reloads = {};
    pane.reload(true);
    if (!runUntil([&] { return list.rows().rowCount() == entryCount + 1; }) ||
        !list.row(FileLocation::local(folder + "/entry-50000-new.txt")).isValid()) {
        std::fprintf(stderr, "the new entry never showed\n");
        return 1;
    }
    const ReloadClock changed = reloads;

    const std::size_t slow = over(ours.cpu, frameBudgetMs);
    std::printf("list: %zu frames, UI-thread work p50 %.2f ms, p99 %.2f ms, max %.2f ms, %zu over %.0f ms; wall p99 "
                "%.2f ms, max %.2f ms (%zu over %.0f ms)\n",
                ours.cpu.size(), percentile(ours.cpu, 0.5), percentile(ours.cpu, 0.99), percentile(ours.cpu, 1.0),
                slow, frameBudgetMs, percentile(ours.wall, 0.99), percentile(ours.wall, 1.0),
                over(ours.wall, frameBudgetMs), frameBudgetMs);
    std::printf("plain tree view: UI-thread work p50 %.2f ms, p99 %.2f ms, max %.2f ms; list / plain at p50 %.2fx, "
                "p99 %.2fx, max %.2fx\n",
                percentile(peer.cpu, 0.5), percentile(peer.cpu, 0.99), percentile(peer.cpu, 1.0),
                percentile(ours.cpu, 0.5) / percentile(peer.cpu, 0.5),
                percentile(ours.cpu, 0.99) / percentile(peer.cpu, 0.99),
                percentile(ours.cpu, 1.0) / percentile(peer.cpu, 1.0));
    for (const auto& line : ours.slow) {
        std::printf("  over the budget: %s\n", line.c_str());
    }
    std::printf("the list's reloads: showing 100,000 rows %.1f ms of UI-thread work (%.1f ms wall, %d reloads); one "
                "entry more %.1f ms (%.1f ms wall, %d reloads)\n",
                shown.cpu, shown.wall, shown.reloads, changed.cpu, changed.wall, changed.reloads);

    window.hide();
    return slow == 0 ? 0 : 2;
}
