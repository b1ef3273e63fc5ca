// The disk-usage window on a synthetic tree of 1,000,000 entries, against Qt's own stock views, ours
// and theirs alternating after a warm-up:
// - hover: the pointer over 1,000 positions of the treemap, each a hit test and the repaint it causes,
//   against a QGraphicsView with one rectangle item per tile that veils the item under the pointer and
//   a tooltip item of the same look that follows the pointer, as ours does.
//   Also reported: the 99th percentile of our frames (goal: 16.7 ms).
// - expansion: opening a folder of 100,000 children with folding off, the rows built and the list
//   painted, against a bare QTreeView over a QStandardItemModel of the same rows.
// Both run inside the whole window's content (header, category bar, outline, treemap and the growth
// list of a second scan, all shown), in a window of 1600 × 1000; the stock views get the same sizes.
// Outcomes checked: the tile under the pointer at every position, and the rows after each expansion.
// Run it under Xvfb (QT_QPA_PLATFORM=xcb) for the figures the goals are about; offscreen otherwise.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <QApplication>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsView>
#include <QPainter>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QTreeView>

#include "SorvelBase/Concurrency/Offload.h"
#include "SorvelBase/Settings/Settings.h"
#include "SorvelDiskUsage/Tree/DiskTreeBuilder.h"
#include "SorvelDiskUsageUI/Model/DiskUsageViewModel.h"
#include "SorvelDiskUsageUI/Source/PreviewDiskUsageDataSource.h"
#include "SorvelDiskUsageUI/Text/DiskUsageUILocalization.h"
#include "SorvelBase/Format/Format.h"
#include "SorvelDiskUsageUI/Views/CategoryBarView.h"
#include "SorvelDiskUsageUI/Views/DiskUsageStyle.h"
#include "SorvelDiskUsageUI/Views/DiskUsageView.h"
#include "SorvelDiskUsageUI/Views/DiskUsageWindow.h"
#include "SorvelDiskUsageUI/Views/GrowthListView.h"
#include "SorvelDiskUsageUI/Views/OutlinePaneView.h"
#include "SorvelDiskUsageUI/Views/TreemapPaneView.h"
#include "bench/Support/PairedTiming.h"

namespace {

using namespace sorvel;
using namespace sorvel::diskusage;
using Clock = std::chrono::steady_clock;

constexpr int entryTotal = 1'000'000;
constexpr int bigChildren = 100'000;
constexpr int hoverPositions = 1000;

bool runUntil(const std::function<bool()>& done)
{
    const auto deadline = Clock::now() + std::chrono::seconds(300);
    while (!done()) {
        if (Clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// One folder of 100,000 files beside 300 folders of nested folders and files, 1,000,000 entries in all.
struct SyntheticTree {
    std::shared_ptr<const DiskTree> tree;
    NodeID big;
};

SyntheticTree buildTree()
{
    std::mt19937 random(7);
    DiskTreeBuilder b("root", "/bench");
    const FileCategory categories[] = {FileCategory::images, FileCategory::videos, FileCategory::audio,
                                       FileCategory::documents, FileCategory::archives, FileCategory::developer};
    NodeID big = b.addDirectory(b.root(), "big", NodeKind::directory, FileCategory::other);
    for (int i = 0; i < bigChildren; ++i) {
        const std::int64_t size = 4096 * (1 + static_cast<std::int64_t>(random() % 64));
        b.addFile(big, "file-" + std::to_string(i), size, size, size, categories[random() % 6]);
    }
    int made = 1 + bigChildren;
    std::vector<NodeID> folders;
    for (int f = 0; f < 300; ++f) {
        folders.push_back(b.addDirectory(b.root(), "folder-" + std::to_string(f), NodeKind::directory,
                                         FileCategory::other));
        ++made;
    }
    while (made < entryTotal) {
        NodeID parent = folders[random() % folders.size()];
        if (random() % 20 == 0) {
            folders.push_back(b.addDirectory(parent, "sub-" + std::to_string(made), NodeKind::directory,
                                             FileCategory::other));
        } else {
            const std::int64_t size = 512 * (1 + static_cast<std::int64_t>(random() % 20000));
            b.addFile(parent, "f-" + std::to_string(made), size, size, size, categories[random() % 6]);
        }
        ++made;
    }
    return {std::move(b).build(), big};
}

// The preview source, scanning into the synthetic tree.
class SyntheticSource : public PreviewDiskUsageDataSource {
public:
    explicit SyntheticSource(std::shared_ptr<const DiskTree> tree)
        : PreviewDiskUsageDataSource(FullDiskAccess::Status::granted, 0.0), tree_(std::move(tree))
    {
    }
    ScanResult scan(const ScanPlan& plan, const ProgressHandler&) override
    {
        return ScanResult(tree_, plan, ScanStats{}, std::chrono::system_clock::now());
    }

private:
    std::shared_ptr<const DiskTree> tree_;
};

// The scene's tooltip: a plate with a shadow and three lines, as the canvas draws its own.
class TooltipItem : public QGraphicsItem {
public:
    TooltipItem()
    {
        setZValue(1);
        setAcceptHoverEvents(false);
        setAcceptedMouseButtons(Qt::NoButton);
    }
    void show(const TreemapTileModel* tile)
    {
        if (tile == tile_) {
            return;
        }
        prepareGeometryChange();
        tile_ = tile;
        setVisible(tile != nullptr);
    }
    QRectF boundingRect() const override { return QRectF(-8, -8, 216, 86); }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override
    {
        if (tile_ == nullptr) {
            return;
        }
        const QRectF frame(0, 0, 200, 70);
        painter->setRenderHint(QPainter::Antialiasing);
        for (int i = 4; i >= 1; --i) {
            QPainterPath shadow;
            shadow.addRoundedRect(frame.translated(0, 2).adjusted(-i, -i, i, i), 8 + i, 8 + i);
            painter->fillPath(shadow, QColor(0, 0, 0, 84 / (i + 3)));
        }
        QPainterPath plate;
        plate.addRoundedRect(frame, 8, 8);
        painter->fillPath(plate, QColor(240, 240, 240, 247));
        const QFont base;
        painter->setFont(DiskUsageStyle::font(base, DiskUsageStyle::TextStyle::callout, QFont::DemiBold));
        painter->setPen(Qt::black);
        painter->drawText(QRectF(8, 8, 184, 20), Qt::TextWordWrap | Qt::TextWrapAnywhere,
                          QString::fromStdString(tile_->name));
        painter->setFont(DiskUsageStyle::font(base, DiskUsageStyle::TextStyle::caption));
        painter->setPen(Qt::darkGray);
        painter->drawText(QPointF(8, 42),
                          QString::fromStdString(DiskUsageUILocalization::format(
                              "treemap.tooltip", {Format::bytes(tile_->bytes), Format::percent(tile_->fraction, 1)})));
        painter->setFont(DiskUsageStyle::font(base, DiskUsageStyle::TextStyle::caption2));
        painter->setPen(DiskUsageStyle::categoryColor(tile_->category));
        painter->drawText(QPointF(8, 58), QString::fromStdString(localizedName(tile_->category)));
    }

private:
    const TreemapTileModel* tile_ = nullptr;
};

// A rectangle of the scene that veils itself while the pointer is over it, as our tiles do.
class TileItem : public QGraphicsRectItem {
public:
    TileItem(const QRectF& rect, QColor fill, const TreemapTileModel* tile)
        : QGraphicsRectItem(rect), tile(tile), fill_(fill)
    {
        setAcceptHoverEvents(true);
        setPen(QPen(QColor(0, 0, 0, 90), 0.5));
        setBrush(fill_);
    }
    bool hovered = false;
    const TreemapTileModel* tile;
    static inline TileItem* current = nullptr;

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent*) override
    {
        hovered = true;
        current = this;
        setBrush(fill_.lighter(118));
    }
    void hoverLeaveEvent(QGraphicsSceneHoverEvent*) override
    {
        hovered = false;
        if (current == this) {
            current = nullptr;
        }
        setBrush(fill_);
    }

private:
    QColor fill_;
};

void moveTo(QWidget* target, QPointF at)
{
    QMouseEvent event(QEvent::MouseMove, at, target->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0
                          : values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

} // namespace

int main(int argc, char** argv)
{
    bench::Scratch scratch("diskusage-window");
    bench::keepUserFoldersIn(scratch);
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication application(argc, argv);
    SettingsStore settings(scratch / "Sorvel.conf");

    const auto made = buildTree();
    auto source = std::make_shared<SyntheticSource>(made.tree);
    DiskUsageViewModel model(source, std::nullopt, std::nullopt, settings, [](const std::string&) {},
                             [](const std::string&) {});
    bool loaded = false;
    model.loadVolumes([&] { loaded = true; });
    if (!runUntil([&] { return loaded; })) {
        std::fprintf(stderr, "the volumes did not load\n");
        return 1;
    }
    // Two scans, so that the second is compared with the first and the growth list shows.
    for (int scan = 0; scan < 2; ++scan) {
        const ScanResult* before = model.result();
        model.startScan(false);
        if (!runUntil([&] { return model.result() != before && !model.scanTaskRunning(); })) {
            std::fprintf(stderr, "the scan did not end\n");
            return 1;
        }
    }
    model.setNoiseFoldingEnabled(false);
    // As large as the screen the goals are measured on, so that the treemap holds thousands of tiles.
    DiskUsageWindow window(model);
    window.resize(1600, 1000);
    window.show();
    runUntil([&] { return window.isVisible(); });
    QCoreApplication::processEvents();
    auto* growth = window.findChild<GrowthListView*>();
    auto* bar = window.findChild<CategoryBarView*>();
    if (model.diff() == nullptr || growth == nullptr || !growth->isVisible() || bar == nullptr || !bar->isVisible()) {
        std::fprintf(stderr, "the category bar and the growth list are not shown\n");
        return 1;
    }

    // ---- Hover
    if (bench::wanted("treemap hover")) {
        TreemapCanvas& canvas = *window.findChild<TreemapCanvas*>();
        const int width = canvas.width();
        const int height = canvas.height();
        const std::vector<TreemapTileModel> tiles = canvas.tiles();

        QGraphicsScene scene(0, 0, width, height);
        std::vector<TileItem*> items;
        for (const auto& tile : tiles) {
            auto* item = new TileItem(TreemapDrawing::rect(tile.rect), DiskUsageStyle::categoryColor(tile.category), &tile);
            scene.addItem(item);
            items.push_back(item);
        }
        auto* tooltip = new TooltipItem;
        scene.addItem(tooltip);
        QGraphicsView view(&scene);
        view.setFrameShape(QFrame::NoFrame);
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setMouseTracking(true);
        view.resize(width, height);
        view.show();
        QCoreApplication::processEvents();

        std::mt19937 random(11);
        std::vector<QPointF> points;
        // Whole pixels, as pointers give them (the view maps its events to whole pixels in any case).
        for (int i = 0; i < hoverPositions; ++i) {
            points.emplace_back(std::uniform_int_distribution<int>(0, width - 1)(random),
                                std::uniform_int_distribution<int>(0, height - 1)(random));
        }
        std::vector<double> ourFrames;
        std::string ourFault;
        std::string theirFault;
        bench::Pairing pairing;
        pairing.title = "treemap hover: 1,000 pointer positions over " + std::to_string(tiles.size()) + " tiles in " +
                        std::to_string(width) + " x " + std::to_string(height) +
                        " of a 1,000,000-entry tree, hit test and repaint";
        pairing.ours.label = "TreemapCanvas";
        pairing.ours.work = [&] {
            ourFault.clear();
            for (const QPointF& at : points) {
                const auto start = Clock::now();
                moveTo(&canvas, at);
                QCoreApplication::processEvents();
                ourFrames.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                const TreemapTileModel* expected = TreemapDrawing::hit(tiles, at);
                const auto& hovered = canvas.hovered();
                const bool right = expected != nullptr ? hovered.has_value() && *hovered == expected->id
                                                       : !hovered.has_value();
                if (!right && ourFault.empty()) {
                    ourFault = "the hovered tile is not the one under the pointer";
                }
            }
        };
        pairing.ours.check = [&] { return ourFault; };
        pairing.peer.label = "QGraphicsView";
        pairing.peer.work = [&] {
            theirFault.clear();
            for (const QPointF& at : points) {
                moveTo(view.viewport(), at);
                // The tooltip follows the pointer, below right or flipped as the canvas places its own.
                tooltip->show(TileItem::current != nullptr ? TileItem::current->tile : nullptr);
                tooltip->setPos(TreemapDrawing::tooltipCentre(at, QSizeF(width, height)) - QPointF(100, 35));
                QCoreApplication::processEvents();
                bool one = false;
                for (auto* item : items) {
                    // The view hovers the topmost item that meets the pixel under the pointer.
                    if (item->hovered && item->shape().intersects(QRectF(at, QSizeF(1, 1)))) {
                        one = true;
                        break;
                    }
                }
                if (!one && TreemapDrawing::hit(tiles, at) != nullptr && theirFault.empty()) {
                    theirFault = "no item under the pointer is veiled";
                }
            }
        };
        pairing.peer.check = [&] { return theirFault; };
        pairing.goal.time = 1.0;
        bench::run(pairing);
        char line[160];
        std::snprintf(line, sizeof line, "treemap hover frames: p50 %.2f ms, p99 %.2f ms, worst %.2f ms (goal p99 <= 16.7 ms)",
                      percentile(ourFrames, 0.5), percentile(ourFrames, 0.99), percentile(ourFrames, 1.0));
        bench::note(line);
    }

    // ---- Expansion
    if (bench::wanted("expansion")) {
        OutlinePaneView& pane = *window.findChild<OutlinePaneView*>();
        const RowID bigRow = RowID::forNode(made.big);
        const std::size_t collapsedRows = model.rows().size();

        QStandardItemModel items;
        items.setHorizontalHeaderLabels({"Name", "Size", "Share"});
        auto* bigItem = new QStandardItem("big");
        for (const NodeID child : model.sortedChildren(made.big)) {
            bigItem->appendRow({new QStandardItem(QString::fromStdString(std::string(made.tree->name(child)))),
                                new QStandardItem(QString::number(made.tree->allocated(child))), new QStandardItem("0.1%")});
        }
        items.appendRow({bigItem, new QStandardItem(""), new QStandardItem("")});
        QTreeView bare;
        bare.setModel(&items);
        bare.setUniformRowHeights(true);
        bare.resize(pane.list()->size());
        bare.show();
        QCoreApplication::processEvents();

        bench::Pairing pairing;
        pairing.title = "expansion: a folder of 100,000 children, folding off, rows built and painted";
        pairing.ours.label = "OutlinePaneView";
        pairing.ours.work = [&] {
            model.toggleExpanded(bigRow);
            pane.list()->repaint();
            QCoreApplication::processEvents();
        };
        pairing.ours.check = [&]() -> std::string {
            if (model.rows().size() != collapsedRows + bigChildren ||
                pane.list()->model()->rowCount() != static_cast<int>(model.rows().size())) {
                return "the list does not show the folder's 100,000 rows";
            }
            return {};
        };
        pairing.ours.after = [&] {
            model.toggleExpanded(bigRow);
            QCoreApplication::processEvents();
        };
        pairing.peer.label = "QTreeView over QStandardItemModel";
        pairing.peer.work = [&] {
            bare.expand(items.index(0, 0));
            bare.viewport()->repaint();
            QCoreApplication::processEvents();
        };
        pairing.peer.check = [&]() -> std::string {
            return bare.isExpanded(items.index(0, 0)) && items.rowCount(items.index(0, 0)) == bigChildren
                       ? std::string()
                       : std::string("the bare view is not expanded");
        };
        pairing.peer.after = [&] {
            bare.collapse(items.index(0, 0));
            QCoreApplication::processEvents();
        };
        pairing.goal.time = 2.0;
        bench::run(pairing);
    }
    waitForPoolIdle(std::chrono::seconds(10));
    return bench::exitStatus();
}
