// The problem list of a transfer card with 50,000 problems (1,000 folders, 20 kinds of problem), driven
// offscreen as the transfers window shows it, against a plain QTreeView over a QStandardItemModel of the
// same rows (name, problem, folder), alternating after a warm-up:
// - showing: the window's content made over the record that holds every problem (the card, its
//   grouping and rows in the scroll area), laid out and painted once, and the turns of the event loop
//   until the list has filed every problem, made the rows near what shows and measured the others
//   (the rest are made as it scrolls), painted again; the peer's model filled, set on its view and
//   painted once;
// - arriving: the problems reported in bursts of 100 to the window's card on screen, each burst
//   followed by what the UI thread does for it (events, the list's redraw, a repaint); the peer
//   appends each burst to its model and repaints.
// Also noted: the time until ours first paints a filled screen (the rows below it still to come)
// against the peer's whole time. The longest stall of the UI thread is what a timer on the event loop
// that asks to run every 2 ms sees as its longest gap, on each side. Goals: each time at most twice
// the peer's; no stall of ours over 50 ms. The outcomes are checked: the count in the list's header
// and its 100 rows, the model's rows.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <QApplication>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QToolButton>
#include <QTreeView>

#include "Sorvel/Operations/OperationCenter.h"
#include "Sorvel/Operations/OperationRecord.h"
#include "Sorvel/Operations/OperationServices.h"
#include "Sorvel/Transfers/IssueListView.h"
#include "Sorvel/Transfers/IssueRows.h"
#include "Sorvel/Transfers/TransferCard.h"
#include "Sorvel/Transfers/TransferWindowView.h"
#include "Sorvel/Transfers/WrappedLabel.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelBase/Settings/Settings.h"
#include "SorvelBase/Text/Localization.h"
#include "SorvelCore/Explainer/ErrorExplainer.h"
#include "bench/PaneBenchSupport.h"
#include "bench/Support/PairedTiming.h"
#include "bench/Support/StallMonitor.h"

namespace {

using namespace sorvel;
using Clock = std::chrono::steady_clock;

constexpr int issueCount = 50000;
constexpr int folderCount = 1000;
constexpr int burst = 100;
constexpr double stallBudgetMs = 50;
// How long any wait for the window may take before the run is called wrong: a list that never gets
// there must not hold the benchmark.
constexpr auto waitBound = std::chrono::seconds(120);

const int kinds[] = {EACCES, EPERM,  ENOSPC, ENOENT, EEXIST, EIO,   EROFS,  ENAMETOOLONG, ELOOP, ENOTDIR,
                     EISDIR, EMLINK, ETXTBSY, EFBIG, EDQUOT, EBUSY, EXDEV, ENOTEMPTY,    EINVAL, EMFILE};

std::vector<TransferIssue> makeIssues()
{
    std::vector<TransferIssue> issues;
    issues.reserve(issueCount);
    for (int i = 0; i < issueCount; ++i) {
        const int folder = i % folderCount;
        const int kind = (i / folderCount) % 20;
        issues.push_back(TransferIssue::posix(kinds[kind], TransferIssue::Stage::writeDestination,
                                              "/data/folder-" + std::to_string(folder) + "/file-" + std::to_string(i)));
    }
    return issues;
}

// A running copy in a centre of its own, as the window lists it.
app::OperationRecord& newRecord(app::OperationCenter& center)
{
    auto* record = new app::OperationRecord(QStringLiteral("Copying 50,000 items"), app::OperationRecord::Kind::copy,
                                            app::OperationRecord::SamplerClock::manual([] { return 0.0; }));
    center.insert(record);
    return *record;
}

// The rows the peer shows: what a problem row of ours names.
struct PeerRow {
    QString name;
    QString title;
    QString folder;
};

std::vector<PeerRow> peerRows(const std::vector<TransferIssue>& issues)
{
    std::vector<PeerRow> rows;
    rows.reserve(issues.size());
    for (const auto& issue : issues) {
        auto quick = core::ErrorExplainer::quickExplanation(issue, core::ExplainPresentation::listed());
        rows.push_back({QString::fromStdString(RemotePath::lastComponent(issue.sourcePath)),
                        QString::fromStdString(quick.title),
                        QString::fromStdString(RemotePath::parent(issue.sourcePath))});
    }
    return rows;
}

void appendRows(QStandardItemModel& model, const std::vector<PeerRow>& rows, std::size_t from, std::size_t to)
{
    for (std::size_t i = from; i < to; ++i) {
        model.appendRow({new QStandardItem(rows[i].name), new QStandardItem(rows[i].title),
                         new QStandardItem(rows[i].folder)});
    }
}

// The list's header for `issues` problems, as the window writes a count (grouped: "50,000").
QString headerFor(std::size_t issues)
{
    return QString::fromStdString(L("%d problem(s)", Count{static_cast<std::int64_t>(issues)}));
}

// Throws once `start` is `waitBound` ago, saying what did not come.
void boundWait(Clock::time_point start, const char* what)
{
    if (Clock::now() - start > waitBound) {
        throw std::runtime_error(std::string(what) + " did not come within " +
                                 std::to_string(waitBound.count()) + " s");
    }
}

std::string checkCard(app::TransferWindowView* view, std::size_t issues)
{
    auto* card = view != nullptr && view->cards().size() == 1 ? view->cards().front() : nullptr;
    if (card == nullptr || card->issueList() == nullptr) {
        return "no problem list";
    }
    card->issueList()->refresh();
    const auto header = card->issueList()->headerButton()->text().toStdString();
    const auto expected = headerFor(issues).toStdString();
    if (header != expected) {
        return "header reads " + header + ", not " + expected;
    }
    if (card->issueList()->rows().size() != app::IssueListView::rowLimit) {
        return std::to_string(card->issueList()->rows().size()) + " rows shown";
    }
    return {};
}

void paint(QWidget& widget)
{
    QCoreApplication::processEvents();
    widget.repaint();
}

app::TransferCard* onlyCard(app::TransferWindowView& view)
{
    return view.cards().empty() ? nullptr : view.cards().front();
}

// The turns of the event loop until the card's list has made the rows of its last redraw, then a paint.
void settle(app::TransferWindowView& view)
{
    auto making = [&] {
        auto* card = onlyCard(view);
        return card != nullptr && card->issueList() != nullptr && card->issueList()->makingRows();
    };
    const auto start = Clock::now();
    while (making()) {
        boundWait(start, "the list's last rows");
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    paint(view);
}

// The peer's view over its model, on screen and painted once.
std::unique_ptr<QTreeView> shownView(QStandardItemModel& model)
{
    auto view = std::make_unique<QTreeView>();
    view->setUniformRowHeights(true);
    view->setModel(&model);
    view->resize(560, 900);
    view->show();
    paint(*view);
    return view;
}

// Whether the rows shown reach the bottom of the window's scroll area, or every row is made (or there
// is no list): what can be seen of the list is all there.
bool screenFilled(app::TransferWindowView& view)
{
    auto* card = onlyCard(view);
    auto* area = view.findChild<QScrollArea*>();
    if (card == nullptr || card->issueList() == nullptr || area == nullptr || !card->issueList()->makingRows()) {
        return true;
    }
    int bottom = 0;
    for (auto* row : card->issueList()->findChildren<app::ProblemRow*>()) {
        if (row->isVisible()) {
            bottom = std::max(bottom, row->mapTo(area->viewport(), QPoint(0, row->height())).y());
        }
    }
    return bottom >= area->viewport()->height();
}

// The window's content over the centre, on screen and painted until its list has made every row: the
// cards in their scroll area. `firstScreenMs`: when a paint first showed a filled screen.
std::unique_ptr<app::TransferWindowView> shownWindow(app::OperationCenter& center, double* firstScreenMs = nullptr)
{
    const auto start = Clock::now();
    auto view = std::make_unique<app::TransferWindowView>(center);
    view->resize(560, 900);
    view->show();
    paint(*view);
    while (!screenFilled(*view)) {
        boundWait(start, "a filled screen");
        paint(*view);
    }
    if (firstScreenMs != nullptr) {
        *firstScreenMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    settle(*view);
    return view;
}

// The longest stall of each side over its timed runs.
struct Stalls {
    bench::StallMonitor monitor;
    double ours = 0;
    double peer = 0;
    void note(double& worst)
    {
        worst = std::max(worst, monitor.stop().first);
    }
    void report(const char* what) const
    {
        char line[240];
        std::snprintf(line, sizeof line,
                      "problem list: %s: longest UI-thread stall ours %.1f ms, QTreeView %.1f ms (goal <= %.0f ms): %s",
                      what, ours, peer, stallBudgetMs, ours <= stallBudgetMs ? "met" : "MISSED");
        bench::note(line);
    }
};

std::string checkModel(const QStandardItemModel& model)
{
    return model.rowCount() == issueCount ? std::string() : "the model holds " + std::to_string(model.rowCount()) + " rows";
}

} // namespace

int main(int argc, char** argv)
{
    bench::Scratch home("transfers");
    bench::keepUserFoldersIn(home);
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    SettingsKey::registerDefaults(SettingsStore::standard());
    QApplication application(argc, argv);
    // Only the explanation made at once from each problem's facts: the list's work, not the explainer's.
    app::operationServices().explanations = nullptr;

    const auto issues = makeIssues();
    const auto rows = peerRows(issues);

    if (bench::wanted("problem list: show 50,000 problems")) {
        app::OperationCenter center;
        auto& full = newRecord(center);
        for (const auto& issue : issues) {
            full.add(issue);
        }
        std::unique_ptr<app::TransferWindowView> window;
        std::unique_ptr<QTreeView> view;
        std::unique_ptr<QStandardItemModel> model;
        Stalls stalls;
        std::vector<double> firstScreens;
        std::vector<double> peerScreens;
        bench::Pairing pairing;
        pairing.title = "problem list: show 50,000 problems";
        pairing.ours.label = "transfers window";
        pairing.ours.before = [&] {
            app::WrappedLabel::forgetSizes();
            stalls.monitor.start();
        };
        pairing.ours.work = [&] {
            double first = 0;
            window = shownWindow(center, &first);
            firstScreens.push_back(first);
        };
        pairing.ours.check = [&] { return checkCard(window.get(), issues.size()); };
        pairing.ours.after = [&] {
            stalls.note(stalls.ours);
            window.reset();
        };
        pairing.peer.label = "QTreeView over QStandardItemModel";
        pairing.peer.before = [&] { stalls.monitor.start(); };
        pairing.peer.work = [&] {
            const auto start = Clock::now();
            model = std::make_unique<QStandardItemModel>(0, 3);
            appendRows(*model, rows, 0, rows.size());
            view = shownView(*model);
            peerScreens.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        };
        pairing.peer.check = [&] { return checkModel(*model); };
        pairing.peer.after = [&] {
            stalls.note(stalls.peer);
            view.reset();
            model.reset();
        };
        pairing.goal.time = 2.0;
        bench::run(pairing);
        stalls.report("show 50,000 problems");
        // The first filled screen of ours against the peer's one paint, runs after the warm-up.
        if (firstScreens.size() > 1 && firstScreens.size() == peerScreens.size()) {
            std::vector<double> ratios;
            for (std::size_t i = 1; i < firstScreens.size(); ++i) {
                ratios.push_back(firstScreens[i] / peerScreens[i]);
            }
            std::sort(ratios.begin(), ratios.end());
            char line[200];
            std::snprintf(line, sizeof line,
                          "problem list: show 50,000 problems, first filled screen: ratio median %.2f, min %.2f",
                          ratios[ratios.size() / 2], ratios.front());
            bench::note(line);
        }
    }

    if (bench::wanted("problem list: 50,000 problems arriving in bursts of 100")) {
        std::unique_ptr<app::OperationCenter> center;
        app::OperationRecord* record = nullptr;
        std::unique_ptr<app::TransferWindowView> window;
        std::unique_ptr<QTreeView> view;
        std::unique_ptr<QStandardItemModel> model;
        Stalls stalls;
        bench::Pairing pairing;
        pairing.title = "problem list: 50,000 problems arriving in bursts of 100";
        pairing.ours.label = "transfers window";
        pairing.ours.before = [&] {
            app::WrappedLabel::forgetSizes();
            center = std::make_unique<app::OperationCenter>();
            record = &newRecord(*center);
            window = shownWindow(*center);
            stalls.monitor.start();
        };
        pairing.ours.work = [&] {
            for (std::size_t from = 0; from < issues.size(); from += burst) {
                for (std::size_t i = from; i < std::min(issues.size(), from + burst); ++i) {
                    record->add(issues[i]);
                }
                paint(*window);
            }
            // The last redraw the list's pace held back, and the rows it makes.
            const QString all = headerFor(issues.size());
            const auto start = Clock::now();
            while (onlyCard(*window) == nullptr || onlyCard(*window)->issueList() == nullptr ||
                   onlyCard(*window)->issueList()->headerButton()->text() != all) {
                boundWait(start, "the header of every problem");
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            }
            settle(*window);
        };
        pairing.ours.check = [&] {
            stalls.note(stalls.ours);
            return checkCard(window.get(), issues.size());
        };
        pairing.ours.after = [&] {
            window.reset();
            center.reset();
        };
        pairing.peer.label = "QTreeView over QStandardItemModel";
        pairing.peer.before = [&] {
            model = std::make_unique<QStandardItemModel>(0, 3);
            view = shownView(*model);
            stalls.monitor.start();
        };
        pairing.peer.work = [&] {
            for (std::size_t from = 0; from < rows.size(); from += burst) {
                appendRows(*model, rows, from, std::min(rows.size(), from + burst));
                paint(*view);
            }
        };
        pairing.peer.check = [&] {
            stalls.note(stalls.peer);
            return checkModel(*model);
        };
        pairing.peer.after = [&] {
            view.reset();
            model.reset();
        };
        pairing.goal.time = 2.0;
        bench::run(pairing);
        stalls.report("50,000 problems arriving in bursts of 100");
    }
    return bench::exitStatus();
}
