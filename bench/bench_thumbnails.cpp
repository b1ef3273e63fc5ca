// Thumbnails of a folder of 2,000 JPEG photos at 256 pixels with the shared thumbnail cache cold, as the
// thumbnail view has them made (the icon provider's workers: the cache look-up, the reading of each
// picture at its reduced size, storing it in the cache), against the desktop's own thumbnailer,
// `gdk-pixbuf-thumbnailer -s 256`, run eight at a time into the same cache, each side a fresh process
// (ours is this program run again with --make). Both start from an empty
// cache and files whose times changed, so neither finds anything made before; both outcomes are
// checked (2,000 thumbnails of 256 pixels in the cache).
//
// Then the thumbnail grid of a folder of 5,000 pictures scrolled offscreen as a user scrolls it, page
// by page to the end, by a wheel's step and in jumps, each frame the events that arrived, the scroll
// and a full repaint: the UI thread's time per frame (goal: no frame over 16 ms), beside Qt's own icon
// view over a standard item model of the same names and icons, alternating after a warm-up.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <sys/time.h>
#include <thread>
#include <vector>

#include <QApplication>
#include <QCryptographicHash>
#include <QImage>
#include <QImageReader>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "Sorvel/FileList/IconProvider.h"
#include "Sorvel/FileList/ThumbnailFiles.h"
#include "Sorvel/Panes/PaneModel.h"
#include "Sorvel/Thumbnails/ThumbnailCollectionView.h"
#include "Sorvel/Thumbnails/ThumbnailController.h"
#include "Sorvel/Thumbnails/ThumbnailGridModel.h"
#include "SorvelBase/Settings/Settings.h"
#include "SorvelCore/Local/LocalFileProvider.h"
#include "bench/PaneBenchHost.h"
#include "bench/PaneBenchSupport.h"
#include "bench/Support/PairedTiming.h"

namespace {

using namespace sorvel;
using bench::threadCPUms;
using Clock = std::chrono::steady_clock;
constexpr int photoCount = 2000;
constexpr int thumbnailPixels = 256;
constexpr int tileCount = 5000;
constexpr double frameBudgetMs = 16.0;

bool runUntil(const std::function<bool()>& done, int seconds = 600)
{
    auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (Clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// A photo-like picture: a gradient with a varied pattern, so that neither reader meets a trivial file.
QImage photo(int index)
{
    QImage image(1600, 1200, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 1600, 1200);
    gradient.setColorAt(0, QColor::fromHsv((index * 37) % 360, 180, 220));
    gradient.setColorAt(1, QColor::fromHsv((index * 91 + 120) % 360, 200, 90));
    painter.fillRect(image.rect(), gradient);
    std::mt19937 random(static_cast<unsigned>(index));
    std::uniform_int_distribution<int> x(0, 1600), y(0, 1200), hue(0, 359), radius(10, 160);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 60; ++i) {
        painter.setBrush(QColor::fromHsv(hue(random), 160, 200, 160));
        const int r = radius(random);
        painter.drawEllipse(QPoint(x(random), y(random)), r, r);
    }
    return image;
}

void makePhotos(const std::string& folder, int count)
{
    std::atomic<int> next{0};
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < std::max(2u, std::thread::hardware_concurrency() / 2); ++w) {
        workers.emplace_back([&] {
            for (int i = next++; i < count; i = next++) {
                char name[64];
                std::snprintf(name, sizeof name, "/IMG_%04d.jpg", i);
                photo(i).save(QString::fromStdString(folder + name), "JPG", 88);
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
}

std::vector<std::string> filesIn(const std::string& folder)
{
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        paths.push_back(entry.path().string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::string cachedName(const std::string& path)
{
    const std::string uri = app::ThumbnailFiles::fileURI(path);
    return QCryptographicHash::hash(QByteArray::fromStdString(uri), QCryptographicHash::Md5).toHex().toStdString() +
           ".png";
}

// A cold start for both: no cache, and new times on every photo, so no thumbnail made before (on disk or
// in memory) counts.
void coldStart(const std::vector<std::string>& photos, long& seconds)
{
    std::error_code ignored;
    std::filesystem::remove_all(app::ThumbnailFiles::cacheFolder(), ignored);
    seconds += 10;
    struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
    for (const auto& path : photos) {
        ::utimes(path.c_str(), times);
    }
    std::filesystem::create_directories(app::ThumbnailFiles::cacheFolder() + "/large");
}

// Every photo has a thumbnail of 256 pixels on its longer side in the cache.
std::string checkCache(const std::vector<std::string>& photos)
{
    const std::string folder = app::ThumbnailFiles::cacheFolder() + "/large/";
    for (std::size_t i = 0; i < photos.size(); i += photos.size() / 20) {
        QImageReader reader(QString::fromStdString(folder + cachedName(photos[i])));
        const QSize size = reader.size();
        if (std::max(size.width(), size.height()) != thumbnailPixels) {
            return "no thumbnail of 256 pixels for " + photos[i];
        }
    }
    long found = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) {
        ++found;
    }
    return found == static_cast<long>(photos.size()) ? std::string()
                                                      : std::to_string(found) + " thumbnails in the cache";
}

// ---- Scrolling

struct Frames {
    std::vector<double> cpu;
    void add(const Frames& other) { cpu.insert(cpu.end(), other.cpu.begin(), other.cpu.end()); }
};

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

Frames scrollThrough(QAbstractItemView& view)
{
    Frames frames;
    QScrollBar& bar = *view.verticalScrollBar();
    auto frame = [&](int value) {
        const double cpu = threadCPUms();
        QCoreApplication::processEvents();
        bar.setValue(value);
        view.viewport()->repaint();
        frames.cpu.push_back(threadCPUms() - cpu);
    };
    const int page = std::max(1, bar.pageStep());
    for (int value = 0; value < bar.maximum(); value += page) {
        frame(value);
    }
    frame(bar.maximum());
    for (int value = bar.maximum(), steps = 0; steps < 300; value -= 60, ++steps) {
        frame(std::max(0, value));
    }
    std::mt19937 random(42);
    std::uniform_int_distribution<int> anywhere(0, bar.maximum());
    for (int jump = 0; jump < 200; ++jump) {
        frame(anywhere(random));
    }
    frame(bar.maximum());
    return frames;
}

using bench::BenchHost;

// The name of the last tile shown at the bottom of the view.
QString lastShown(QAbstractItemView& view)
{
    QModelIndex last;
    for (int y = view.viewport()->height() - 1; y > 0 && !last.isValid(); y -= 20) {
        for (int x = view.viewport()->width() - 1; x > 0 && !last.isValid(); x -= 20) {
            last = view.indexAt(QPoint(x, y));
        }
    }
    return last.data(Qt::DisplayRole).toString();
}

int scrolling(const std::string& folder)
{
    for (int i = 0; i < tileCount; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/tile-%05d.png", i);
        QImage small(64, 48, QImage::Format_RGB32);
        small.fill(QColor::fromHsv((i * 7) % 360, 180, 200));
        small.save(QString::fromStdString(folder + name), "PNG");
    }
    app::PaneSnapshot snapshot;
    snapshot.location = FileLocation::local(folder);
    app::PaneModel pane(0, snapshot);
    pane.setPersists(false);
    BenchHost host(pane);
    app::ThumbnailController grid(pane, &host);
    QObject::connect(&pane, &app::PaneModel::itemsChanged, &grid, [&] { grid.reloadItems(); });
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(grid.view());
    window.resize(1200, 800);
    window.show();
    pane.reload(true);
    if (!runUntil([&] { return grid.tiles().rowCount() == tileCount; })) {
        std::fprintf(stderr, "the grid never showed its tiles\n");
        return 1;
    }
    // Names as the grid is set to show them: with their extensions unless the setting hides them.
    const bool extensions = SettingsStore::standard().boolValue(SettingsKey::showExtensions);
    const QString expectedLast = QString::fromStdString(pane.items().back().displayName(extensions));

    // Qt's own icon view of the same names and the same icons, without thumbnails.
    QStandardItemModel plain;
    for (const auto& item : pane.items()) {
        auto* row = new QStandardItem(app::IconProvider::shared().icon(item),
                                      QString::fromStdString(item.displayName(extensions)));
        plain.appendRow(row);
    }
    QListView reference;
    reference.setViewMode(QListView::IconMode);
    reference.setMovement(QListView::Static);
    reference.setResizeMode(QListView::Adjust);
    reference.setUniformItemSizes(true);
    reference.setIconSize(QSize(112, 112));
    reference.setGridSize(grid.itemSize() + QSize(10, 14));
    reference.setModel(&plain);
    reference.resize(1200, 800);
    reference.show();

    Frames ours;
    Frames peer;
    // The warm-up makes the thumbnails of the grid's first pass; the timed passes then have every one.
    scrollThrough(*grid.collection());
    scrollThrough(reference);
    runUntil([&] { return app::IconProvider::shared().thumbnail(pane.items().back(), grid.thumbnailSize(), [](const QPixmap&) {}).has_value(); });
    bool right = true;
    for (int round = 0; round < 3; ++round) {
        ours.add(scrollThrough(*grid.collection()));
        right = right && lastShown(*grid.collection()) == expectedLast;
        peer.add(scrollThrough(reference));
        right = right && lastShown(reference) == expectedLast;
    }
    const auto overBudget = [](const Frames& frames) {
        return std::count_if(frames.cpu.begin(), frames.cpu.end(), [](double ms) { return ms > frameBudgetMs; });
    };
    char line[400];
    std::snprintf(line, sizeof line,
                  "thumbnail grid, %d tiles, scrolling: ours %zu frames, median %.2f ms, p99 %.2f ms, max %.2f ms, "
                  "%ld over 16 ms; Qt's icon view median %.2f ms, p99 %.2f ms, max %.2f ms; ratio of medians %.2f; %s",
                  tileCount, ours.cpu.size(), percentile(ours.cpu, 0.5), percentile(ours.cpu, 0.99),
                  percentile(ours.cpu, 1.0), static_cast<long>(overBudget(ours)), percentile(peer.cpu, 0.5),
                  percentile(peer.cpu, 0.99), percentile(peer.cpu, 1.0),
                  percentile(ours.cpu, 0.5) / std::max(0.001, percentile(peer.cpu, 0.5)),
                  right ? "last tile right" : "LAST TILE WRONG");
    bench::note(line);
    return right && overBudget(ours) == 0 ? 0 : 1;
}

// Our side of the photo pairing as a fresh process, as the thumbnailer's is: this program run again with
// `--make FOLDER` has the thumbnail view's workers make every photo's thumbnail into the cache the
// parent's folders name, and exits once all have come.
int makeThumbnails(const std::string& folder, int argc, char** argv)
{
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    SettingsKey::registerDefaults(SettingsStore::standard());
    SettingsStore::standard().set(SettingsKey::thumbnailSize, static_cast<double>(thumbnailPixels));
    QApplication application(argc, argv);
    std::vector<FileItem> items;
    for (const auto& path : filesIn(folder)) {
        items.push_back(core::LocalFileProvider::shared().stat(FileLocation::local(path)));
    }
    auto& icons = app::IconProvider::shared();
    std::size_t delivered = 0;
    for (const auto& item : items) {
        if (icons.thumbnail(item, thumbnailPixels, [&](const QPixmap&) { ++delivered; })) {
            ++delivered;
        }
    }
    if (!runUntil([&] { return delivered == items.size(); })) {
        std::fprintf(stderr, "thumbnails never arrived\n");
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--make") {
        return makeThumbnails(argv[2], argc, argv);
    }
    bench::Scratch scratch("thumbnails");
    bench::keepUserFoldersIn(scratch);
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    SettingsKey::registerDefaults(SettingsStore::standard());
    SettingsStore::standard().set(SettingsKey::thumbnailSize, static_cast<double>(thumbnailPixels));
    QApplication application(argc, argv);
    int status = 0;

    const std::string photos = scratch / "photos";
    if (bench::wanted("2,000 JPEG thumbnails")) {
        std::filesystem::create_directories(photos);
        makePhotos(photos, photoCount);
        const auto paths = filesIn(photos);
        long seconds = 1700000000;
        const std::string pairs = scratch / "pairs.txt";

        bench::Pairing pairing;
        pairing.title = "2,000 JPEG thumbnails at 256 px, cold cache";
        pairing.runs = 3;
        pairing.goal.time = 1.0;
        pairing.ours.label = "thumbnail view's workers";
        pairing.ours.before = [&] { coldStart(paths, seconds); };
        pairing.ours.command = {bench::selfPath(), "--make", photos};
        pairing.ours.check = [&] { return checkCache(paths); };
        pairing.peer.label = "gdk-pixbuf-thumbnailer -s 256, 8 at a time";
        pairing.peer.command = {"xargs", "-d", "\n", "-P", "8", "-n", "2", "gdk-pixbuf-thumbnailer", "-s", "256"};
        pairing.peer.inputFile = pairs;
        pairing.peer.before = [&] {
            coldStart(paths, seconds);
            std::ofstream out(pairs);
            for (const auto& path : paths) {
                out << path << '\n' << app::ThumbnailFiles::cacheFolder() << "/large/" << cachedName(path) << '\n';
            }
        };
        pairing.peer.check = [&] { return checkCache(paths); };
        auto result = bench::run(pairing);
        if (!result.outcomesRight) {
            status = 1;
        }
        std::error_code ignored;
        std::filesystem::remove_all(photos, ignored);
    }
    if (bench::wanted("thumbnail grid")) {
        const std::string tiles = scratch / "tiles";
        std::filesystem::create_directories(tiles);
        status |= scrolling(tiles);
    }
    return status | bench::exitStatus();
}
