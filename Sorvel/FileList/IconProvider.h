// The pictures that stand for files and folders in every window: the icon of a directory entry, the
// icon of a folder location, and thumbnails of local files. Icons come from the icon theme by MIME type;
// a local file whose name says nothing of its type, and a desktop entry with its own icon, are read in
// the background and their icon replaces the provisional one when it arrives (iconsChanged). Nothing
// here reads a file on a server or under a network mount: there the type comes from the name alone.
// Thumbnails are made off the UI thread (ThumbnailFiles) and handed back once.
//
//     QIcon icon = IconProvider::shared().icon(item);                 // always an icon, at once
//     IconProvider::shared().thumbnail(item, 128, [tile](const QPixmap& picture) { ... });
//
// Main thread only.
#pragma once

#include <algorithm>
#include <functional>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include <QCache>
#include <QIcon>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <QStringList>

#include "Sorvel/FileList/BackgroundQueue.h"
#include "SorvelBase/Model/FileItem.h"
#include "SorvelCore/Local/IconSource.h"

class QSocketNotifier;

namespace sorvel::app {

struct FoundIcon;

class IconProvider : public QObject {
    Q_OBJECT

public:
    static constexpr int iconCacheLimit = 4000;
    static constexpr int thumbnailCacheLimit = 800;
    static constexpr std::size_t thumbnailWorkerLimit = 8;

    static IconProvider& shared();

    // The icon of a directory entry; always an icon.
    QIcon icon(const FileItem& item);
    // The icon of a folder location (breadcrumbs, history menus); nothing is read or cached.
    QIcon icon(const FileLocation& location);
    // A finished thumbnail of a local file `size` points across, or none. On a miss it starts making
    // one (unless one for the same key is under way) and hands it to `completion` once, later, on the
    // main thread; a file with no picture gets no call, and is not read again while it is unchanged.
    // The caller checks that it still shows the item.
    std::optional<QPixmap> thumbnail(const FileItem& item, qreal size, std::function<void(const QPixmap&)> completion);

    // "path|mtime" for an icon read from the file; "remote:dir" or "remote:<kind>:<type>" for one
    // chosen by type.
    static QString cacheKey(const FileItem& item, const core::IconSource& source);
    // "path|size|mtime".
    static QString thumbnailKey(const FileItem& item, qreal size);

    // The icons a window draws first whatever it shows: the generic ones of the list and the thumbnail
    // grid, the view buttons and the questions' symbols. Their pictures are held in memory from the
    // start (HeldIcons), so that drawing them never waits for the disk.
    static const QStringList& firstDrawnIcons();
    bool thumbnailPending(const QString& key) const { return pendingThumbs_.contains(key); }

signals:
    // Icons read in the background arrived: views redraw what they show.
    void iconsChanged();

private:
    IconProvider();

    const std::vector<std::string>& currentNetworkMounts();
    // The icon a type stands for, by everything the choice depends on: kind, type, extension, execute bits.
    QIcon remoteIcon(const FileItem& item);
    static QString typeIconKey(const FileItem& item);
    static QIcon lookUpTypeIcon(const FileItem& item);
    // The icon a background read found (a theme name, a type, or a picture file), else the type's.
    QIcon foundIcon(const FoundIcon& found, const FileItem& item);
    QIcon fileIcon(const FileItem& item, const QString& key);
    void readInBackground(const FileItem& item, const QString& key);
    void announceIcons();

    QCache<QString, QIcon> cache_{iconCacheLimit};
    QCache<QString, QPixmap> thumbCache_{thumbnailCacheLimit};
    QCache<QString, QIcon> typeCache_{iconCacheLimit};
    QSet<QString> pendingThumbs_;
    // Files found to hold no picture, by thumbnail key: a view that draws them again asks again, and
    // must not have them read again each time.
    QCache<QString, bool> noPicture_{thumbnailCacheLimit * 8};
    QSet<QString> pendingIcons_;
    std::optional<std::vector<std::string>> networkMounts_;
    bool observingMounts_ = false;
    QSocketNotifier* mountWatch_ = nullptr;
    int mountsFd_ = -1;
    bool announcing_ = false;
    BackgroundQueue types_{2};
    // Making a thumbnail is mostly decoding a picture, which one processor does at a time: one worker
    // for each, at most eight, so that a folder of photos fills in without taking the whole machine.
    BackgroundQueue thumbs_{std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, thumbnailWorkerLimit)};
};

} // namespace sorvel::app
