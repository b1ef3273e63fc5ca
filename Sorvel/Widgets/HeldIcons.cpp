// The held icons: decoded on the pool, made into pixmaps on the main thread, drawn through an icon
// engine that every copy of an icon shares.
#include "Sorvel/Widgets/HeldIcons.h"

#include <sys/stat.h>

#include <map>
#include <memory>
#include <utility>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QIconEngine>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QProxyStyle>
#include <QSet>

#include "Sorvel/Concurrency/MainThread.h"
#include "SorvelBase/Concurrency/Offload.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::app::HeldIcons {

namespace {

// The sizes the windows draw icons at, in pixels: rows and menus, toolbars, sheets, the information
// window, the thumbnail grid's tiles. A scalable picture is drawn at each once.
constexpr int drawnSizes[] = {16, 22, 24, 32, 48, 64, 96, 128, 256};
// An icon's picture file is a few kilobytes; a larger one is no icon to hold.
constexpr qint64 pictureLimit = 1 << 20;

// An icon's theme icon, and its pictures from memory once they have arrived.
struct Slot {
    QIcon theme;
    QIcon held;
};

// Never destroyed: a pixmap must not be destroyed once the application object, which goes before the
// statics, is gone.
std::map<QString, std::shared_ptr<Slot>>& heldSlots()
{
    static auto* held = new std::map<QString, std::shared_ptr<Slot>>;
    return *held;
}

bool& allArrived()
{
    static bool arrived = false;
    return arrived;
}

class HeldEngine final : public QIconEngine {
public:
    HeldEngine(QString name, std::shared_ptr<const Slot> slot)
        : name_(std::move(name)), slot_(std::move(slot))
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        current().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return current().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return current().pixmap(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return current().availableSizes(mode, state);
    }
    QIconEngine* clone() const override { return new HeldEngine(name_, slot_); }
    QString key() const override { return QStringLiteral("HeldEngine"); }
    QString iconName() override { return name_; }
    bool isNull() override { return slot_->theme.isNull(); }

private:
    const QIcon& current() const { return slot_->held.isNull() ? slot_->theme : slot_->held; }

    QString name_;
    std::shared_ptr<const Slot> slot_;
};

struct Pictures {
    QString name;
    std::vector<QImage> images;
};

// The pictures of the icon in the first theme that has it: each of its picture files decoded, and its
// scalable picture drawn at the drawn sizes that no file has.
Pictures picturesOf(const QString& name, const QStringList& searchPaths, const QStringList& themes,
                    qreal scale)
{
    Pictures pictures{name, {}};
    for (const auto& theme : themes) {
        const auto files = themeFiles({name}, searchPaths, {theme});
        if (files.empty()) {
            continue;
        }
        QSet<int> sizes;
        QByteArray scalable;
        for (const auto& file : files) {
            QFile picture(QString::fromStdString(file));
            if (!picture.open(QIODevice::ReadOnly) || picture.size() > pictureLimit) {
                continue;
            }
            if (picture.fileName().endsWith(QLatin1String(".svg"))) {
                if (scalable.isEmpty()) {
                    scalable = picture.readAll();
                }
                continue;
            }
            QImageReader reader(&picture, "png");
            QImage image = reader.read();
            if (!image.isNull()) {
                sizes.insert(image.width());
                pictures.images.push_back(std::move(image));
            }
        }
        for (int drawn : drawnSizes) {
            for (int pixels : {drawn, static_cast<int>(drawn * scale)}) {
                if (scalable.isEmpty() || sizes.contains(pixels)) {
                    continue;
                }
                QBuffer data(&scalable);
                QImageReader reader(&data, "svg");
                reader.setScaledSize(reader.size().scaled(pixels, pixels, Qt::KeepAspectRatio));
                QImage image = reader.read();
                if (!image.isNull()) {
                    sizes.insert(pixels);
                    pictures.images.push_back(std::move(image));
                }
            }
        }
        return pictures;
    }
    return pictures;
}

void arrive(std::vector<Pictures> all)
{
    std::size_t count = 0;
    for (auto& pictures : all) {
        auto found = heldSlots().find(pictures.name);
        if (found == heldSlots().end() || pictures.images.empty()) {
            continue;
        }
        QIcon held;
        for (const auto& image : pictures.images) {
            held.addPixmap(QPixmap::fromImage(image));
        }
        count += pictures.images.size();
        found->second->held = held;
    }
    allArrived() = true;
    Log::info(LogCategory::ui, "First icons held",
              LogParams{{"icons", std::to_string(all.size())}, {"pictures", std::to_string(count)}});
}

// The message boxes' symbols by the names the icon themes give them.
QString symbolName(QStyle::StandardPixmap which)
{
    switch (which) {
    case QStyle::SP_MessageBoxCritical:
        return QStringLiteral("dialog-error");
    case QStyle::SP_MessageBoxWarning:
        return QStringLiteral("dialog-warning");
    case QStyle::SP_MessageBoxQuestion:
        return QStringLiteral("dialog-question");
    case QStyle::SP_MessageBoxInformation:
        return QStringLiteral("dialog-information");
    default:
        return {};
    }
}

class HeldSymbolStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    QIcon standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const override
    {
        const QString name = symbolName(which);
        if (!name.isEmpty() && heldSlots().contains(name) && QIcon::hasThemeIcon(name)) {
            return icon(name);
        }
        return QProxyStyle::standardIcon(which, option, widget);
    }
};

} // namespace

void hold(const QStringList& names, const QStringList& searchPaths, const QStringList& themes)
{
    if (!heldSlots().empty()) {
        return;
    }
    for (const auto& name : names) {
        auto slot = std::make_shared<Slot>();
        slot->theme = QIcon::fromTheme(name);
        heldSlots().emplace(name, std::move(slot));
    }
    const qreal scale = qGuiApp != nullptr ? qGuiApp->devicePixelRatio() : 1.0;
    submitToPool([names, searchPaths, themes, scale] {
        std::vector<Pictures> all;
        for (const auto& name : names) {
            all.push_back(picturesOf(name, searchPaths, themes, scale));
        }
        postToMain([all = std::move(all)]() mutable { arrive(std::move(all)); });
    });
}

QIcon icon(const QString& name)
{
    auto found = heldSlots().find(name);
    if (found == heldSlots().end()) {
        return QIcon::fromTheme(name);
    }
    return QIcon(new HeldEngine(name, found->second));
}

bool arrived()
{
    return allArrived();
}

void useInStyle(QApplication& application)
{
    // Over the style the application runs with, whichever the user or the desktop chose.
    application.setStyle(new HeldSymbolStyle(application.style()->name()));
}

std::vector<std::string> themeFiles(const QStringList& names, const QStringList& searchPaths,
                                    const QStringList& themes)
{
    std::vector<std::string> files;
    QSet<QString> seenThemes;
    for (const auto& theme : themes) {
        if (theme.isEmpty() || seenThemes.contains(theme)) {
            continue;
        }
        seenThemes.insert(theme);
        for (const auto& path : searchPaths) {
            const QDir root(path + QLatin1Char('/') + theme);
            for (const auto& size : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
                const QDir sized(root.filePath(size));
                for (const auto& context : sized.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
                    const std::string folder = sized.filePath(context).toStdString() + "/";
                    for (const auto& name : names) {
                        for (const auto* ending : {".png", ".svg"}) {
                            const std::string file = folder + name.toStdString() + ending;
                            struct stat info {};
                            if (::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
                                files.push_back(file);
                            }
                        }
                    }
                }
            }
        }
    }
    return files;
}

} // namespace sorvel::app::HeldIcons
