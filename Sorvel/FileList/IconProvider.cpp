// Icons by MIME type from the icon theme, with the two background reads and the thumbnails.
#include "Sorvel/FileList/IconProvider.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <fcntl.h>

#include <QApplication>
#include <QFile>
#include <QMimeDatabase>
#include <QPointer>
#include <QScreen>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QStyle>

#include "Sorvel/Concurrency/MainThread.h"
#include "Sorvel/FileList/ThumbnailFiles.h"
#include "Sorvel/Widgets/HeldIcons.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelCore/Local/NetworkMounts.h"

namespace sorvel::app {

// What a background read found: a theme icon name, or the path of a picture file; empty for nothing.
struct FoundIcon {
    // A name starting with "mime:" is a MIME type found in the content, not an icon name; iconFrom
    // tells the two apart by that prefix.
    QString themeName;
    // When this is set it wins over themeName in iconFrom.
    QString file;
};

namespace {

// The type that stands for unrecognised data. It is treated here as no type at all, so that a
// name, the content or the generic icon can decide instead.
constexpr const char* dataType = "application/octet-stream";
// What a desktop entry's Icon= line may be read from: entries are small; anything bigger is no entry.
constexpr qint64 desktopEntryLimit = 256 * 1024;

// This text ends the keys of icons and thumbnails read from a file, so a file that was modified
// gets a new key and is read again. An item without a date counts as 0 seconds and reads "0.0".
QString modificationText(const FileItem& item)
{
    double seconds = 0.0;
    if (item.modified) {
        seconds = std::chrono::duration<double>(item.modified->time_since_epoch()).count();
    }
    char buffer[64];
    // Without a precision, to_chars writes the fewest digits that give the same double back,
    // whatever the locale: half a second past 1700000000 reads "1700000000.5", and two different
    // values never share a text.
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer, static_cast<qsizetype>(end - buffer));
    // Whole seconds read "1700000000.0", as a floating-point number's shortest form is written.
    if (!text.contains(QLatin1Char('.'))) {
        text += QStringLiteral(".0");
    }
    return text;
}

QString text(const std::string& bytes)
{
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QIcon styleIcon(QStyle::StandardPixmap which)
{
    return QApplication::style() != nullptr ? QApplication::style()->standardIcon(which) : QIcon();
}

QIcon themed(const QString& name, const QIcon& fallback)
{
    return QIcon::hasThemeIcon(name) ? HeldIcons::icon(name) : fallback;
}

// The first of the theme's icons of these names, else the style's own picture, which is made only when
// needed: the style draws its pictures from files of its own.
QIcon firstThemed(std::initializer_list<QLatin1String> names, QStyle::StandardPixmap otherwise)
{
    for (const auto& name : names) {
        if (QIcon::hasThemeIcon(name)) {
            return HeldIcons::icon(name);
        }
    }
    return styleIcon(otherwise);
}

// The two icons asked for most are looked up in the theme once.
QIcon folderIcon()
{
    // The choice between the theme's icon and the style's is made at the first call and kept. Only
    // members of IconProvider lead here, so its constructor has set the theme and its search paths
    // by then.
    static const QIcon icon = firstThemed({QLatin1String("folder")}, QStyle::SP_DirIcon);
    return icon;
}

QIcon genericFileIcon()
{
    static const QIcon icon =
        firstThemed({QLatin1String("application-x-generic"), QLatin1String("text-x-generic")}, QStyle::SP_FileIcon);
    return icon;
}

// Goes from the exact icon to the vaguer one: for image/png that is "image-png", then
// "image-x-generic", then the generic file icon.
QIcon mimeIcon(const QMimeType& type)
{
    if (!type.isValid() || type.name() == QLatin1String(dataType)) {
        return genericFileIcon();
    }
    if (QIcon::hasThemeIcon(type.iconName())) {
        return HeldIcons::icon(type.iconName());
    }
    return themed(type.genericIconName(), genericFileIcon());
}

QIcon executableIcon()
{
    return themed(QStringLiteral("application-x-executable"), genericFileIcon());
}

// The XDG user folders have icons of their own, as every Linux file manager shows them. Where they are
// is read once: looking them up stats them.
QIcon placeIcon(const std::string& path)
{
    static const std::vector<std::pair<QString, const char*>> places = [] {
        // Home stands first and the first match wins, so a user folder that is configured to be
        // the home folder itself still shows the home icon.
        const std::vector<std::pair<QStandardPaths::StandardLocation, const char*>> names{
            {QStandardPaths::HomeLocation, "user-home"},
            {QStandardPaths::DesktopLocation, "user-desktop"},
            {QStandardPaths::DocumentsLocation, "folder-documents"},
            {QStandardPaths::DownloadLocation, "folder-download"},
            {QStandardPaths::MusicLocation, "folder-music"},
            {QStandardPaths::PicturesLocation, "folder-pictures"},
            {QStandardPaths::MoviesLocation, "folder-videos"}};
        std::vector<std::pair<QString, const char*>> found;
        for (const auto& [place, name] : names) {
            found.emplace_back(QStandardPaths::writableLocation(place), name);
        }
        return found;
    }();
    // Paths are compared as whole strings: with music kept in /home/user/Music, that folder gets
    // "folder-music", while /home/user/Music/Old gets the plain folder icon.
    const QString shown = text(path);
    for (const auto& [place, name] : places) {
        if (place == shown) {
            return themed(QString::fromLatin1(name), folderIcon());
        }
    }
    return folderIcon();
}

// Works on the name alone and never opens the file. The result is invalid when there is no
// extension or when no type claims it, and callers test for that.
QMimeType typeForExtension(const std::string& name)
{
    static const QMimeDatabase database;
    auto extension = RemotePath::splitExtension(name).ext;
    if (!extension) {
        return {};
    }
    // The stem is replaced by "x" so that only the extension can match, not a pattern for a whole
    // file name. "Photo.JPG" is asked as "x.jpg" and gives image/jpeg.
    const auto types = database.mimeTypesForFileName(QStringLiteral("x.") + text(*extension).toLower());
    return types.isEmpty() ? QMimeType() : types.first();
}


// Runs on a background worker, so it returns plain strings and leaves making the icon to the main
// thread. "Icon=text-editor" gives a theme name, "Icon=/opt/tool/logo.png" a picture file; the
// first such line in the main group decides.
FoundIcon desktopEntryIcon(const std::string& path)
{
    QFile entry(QFile::decodeName(QByteArray::fromStdString(path)));
    if (!entry.open(QIODevice::ReadOnly) || entry.size() > desktopEntryLimit) {
        return {};
    }
    bool inMainGroup = false;
    while (!entry.atEnd()) {
        QByteArray line = entry.readLine(4096).trimmed();
        if (line.startsWith('[')) {
            // Each group header sets the flag anew, so the Icon= line of a later group, such as
            // one for a desktop action, is not taken for the entry's own.
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (inMainGroup && line.startsWith("Icon=")) {
            QString value = QString::fromUtf8(line.mid(5)).trimmed();
            if (value.startsWith(QLatin1Char('/'))) {
                return {{}, value};
            }
            return {value, {}};
        }
    }
    return {};
}

// Runs on a background worker. The name is ignored and only the bytes are looked at; an
// unrecognised content gives an empty result, which leaves the file with the icon of its type.
FoundIcon contentIcon(const std::string& path)
{
    static const QMimeDatabase database;
    QMimeType type = database.mimeTypeForFile(QFile::decodeName(QByteArray::fromStdString(path)),
                                              QMimeDatabase::MatchContent);
    if (!type.isValid() || type.name() == QLatin1String(dataType)) {
        return {};
    }
    return {QStringLiteral("mime:") + type.name(), {}};
}

// Turns a worker's strings into an icon, on the main thread. The fallback stands in when nothing
// was found, when the picture gives a null icon, or when the theme lacks the name.
QIcon iconFrom(const FoundIcon& found, const QIcon& fallback)
{
    static const QMimeDatabase database;
    if (!found.file.isEmpty()) {
        QIcon icon(found.file);
        return icon.isNull() ? fallback : icon;
    }
    if (found.themeName.startsWith(QLatin1String("mime:"))) {
        // Cuts off the five characters of "mime:". A type name the database doesn't know gives an
        // invalid type, which mimeIcon answers with the generic file icon.
        return mimeIcon(database.mimeTypeForName(found.themeName.mid(5)));
    }
    if (!found.themeName.isEmpty()) {
        return themed(found.themeName, fallback);
    }
    return fallback;
}

} // namespace

IconProvider& IconProvider::shared()
{
    // Created at the first call and never deleted, so its icons and queues are not torn down
    // during static destruction, when the application object may already be gone.
    static IconProvider* provider = new IconProvider;
    return *provider;
}

IconProvider::IconProvider()
{
    // Without a desktop's platform theme Qt looks for icon themes nowhere but in its resources, and
    // uses none; the XDG folders are where they are installed.
    QStringList paths = QIcon::themeSearchPaths();
    QStringList data = qEnvironmentVariable("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"))
                           .split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // The user's own data folder goes before the system's, so that among the folders added here
    // its icons are found first.
    data.prepend(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    for (const auto& folder : data) {
        if (!paths.contains(folder + QStringLiteral("/icons"))) {
            paths << folder + QStringLiteral("/icons");
        }
    }
    QIcon::setThemeSearchPaths(paths);
    const QString fallback = QStringLiteral("Adwaita");
    if (QIcon::themeName().isEmpty()) {
        QIcon::setThemeName(fallback);
    }
    // The hicolor theme counts as no fallback: it is the common base that mostly carries
    // applications' own icons, and many file type icons would be missing.
    if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QLatin1String("hicolor")) {
        QIcon::setFallbackThemeName(fallback);
    }
    // This has to come last, because it is handed the search paths and theme names settled above.
    HeldIcons::hold(firstDrawnIcons(), QIcon::themeSearchPaths(),
                    {QIcon::themeName(), QIcon::fallbackThemeName(), QStringLiteral("hicolor")});
}

const QStringList& IconProvider::firstDrawnIcons()
{
    static const QStringList names{QStringLiteral("folder"),
                                   QStringLiteral("inode-directory"),
                                   QStringLiteral("application-x-generic"),
                                   QStringLiteral("text-x-generic"),
                                   QStringLiteral("unknown"),
                                   QStringLiteral("view-list-details"),
                                   QStringLiteral("view-list-symbolic"),
                                   QStringLiteral("view-list-icons"),
                                   QStringLiteral("view-grid-symbolic"),
                                   QStringLiteral("dialog-error"),
                                   QStringLiteral("dialog-warning"),
                                   QStringLiteral("dialog-question"),
                                   QStringLiteral("dialog-information")};
    return names;
}

// ---- Icons

const std::vector<std::string>& IconProvider::currentNetworkMounts()
{
    // The list is kept until the watch below clears it. The reference returned points into
    // networkMounts_ and ends with the next reset, so it is for immediate use and not for storing.
    if (networkMounts_) {
        return *networkMounts_;
    }
    networkMounts_ = core::NetworkMounts::current();
    if (!observingMounts_) {
        observingMounts_ = true;
        // The kernel marks the mount table as changed (POLLPRI) whenever a volume comes or goes.
        mountsFd_ = ::open("/proc/self/mounts", O_RDONLY | O_CLOEXEC);
        if (mountsFd_ >= 0) {
            mountWatch_ = new QSocketNotifier(mountsFd_, QSocketNotifier::Exception, this);
            // The change only drops the list; it is read again when the next icon is asked for.
            // Several volumes coming at once therefore cost one read.
            connect(mountWatch_, &QSocketNotifier::activated, this, [this] { networkMounts_.reset(); });
        }
    }
    return *networkMounts_;
}

// Items with equal keys share one icon in cache_. A file that may be read has a key of its own,
// such as "/home/user/notes.txt|1700000000.5"; the others share by kind and type, as
// "remote:regular:txt".
QString IconProvider::cacheKey(const FileItem& item, const core::IconSource& source)
{
    if (source.kind == core::IconSource::Kind::file) {
        return text(item.location.path()) + QLatin1Char('|') + modificationText(item);
    }
    if (item.isNavigable()) {
        return QStringLiteral("remote:dir");
    }
    QString kind;
    switch (item.kind) {
    case FileKind::package:
        kind = QStringLiteral("package");
        break;
    case FileKind::symlink:
        kind = QStringLiteral("symlink");
        break;
    case FileKind::other:
        kind = QStringLiteral("other");
        break;
    case FileKind::regular:
    case FileKind::directory:
        kind = QStringLiteral("regular");
        break;
    }
    QString type;
    // A type identifier goes before the extension, and an empty one counts as missing. A symlink
    // named "run" with mode 0755 and neither of them ends up as "remote:symlink:+x".
    if (item.typeIdentifier && !item.typeIdentifier->empty()) {
        type = text(*item.typeIdentifier);
    } else if (auto extension = RemotePath::splitExtension(item.name).ext) {
        type = text(*extension).toLower();
    }
    // The execute bits choose the icon of a file without a type, so they belong to its key.
    if (type.isEmpty() && item.mode && (*item.mode & 0111) != 0) {
        type = QStringLiteral("+x");
    }
    return QStringLiteral("remote:") + kind + QLatin1Char(':') + type;
}

QIcon IconProvider::icon(const FileItem& item)
{
    auto source = core::IconSource::choose(item, currentNetworkMounts());
    QString key = cacheKey(item, source);
    if (QIcon* hit = cache_.object(key)) {
        // The cache owns the stored icon and may delete it at a later insert, so callers get a
        // copy.
        return *hit;
    }
    QIcon found = source.kind == core::IconSource::Kind::file ? fileIcon(item, key) : remoteIcon(item);
    // While a background read is under way its provisional icon stays out of cache_. Until the
    // result arrives, each request passes through fileIcon again, and readInBackground ignores the
    // repeat.
    if (!found.isNull() && !pendingIcons_.contains(key)) {
        cache_.insert(key, new QIcon(found));
    }
    return found;
}

// Must hold everything lookUpTypeIcon looks at; a property used there but absent here would let
// different files share a wrong icon. Unlike cacheKey it keeps both the identifier and the
// extension, since the lookup may go from one to the other. An untyped "report.TXT" gives the
// number of its kind followed by "::txt", and with mode 0755 "::txt:x".
QString IconProvider::typeIconKey(const FileItem& item)
{
    if (item.isNavigable()) {
        return QStringLiteral("dir");
    }
    QString extension;
    if (auto found = RemotePath::splitExtension(item.name).ext) {
        extension = text(*found).toLower();
    }
    const bool executable = item.mode && (*item.mode & 0111) != 0;
    return QString::number(static_cast<int>(item.kind)) + QLatin1Char(':') +
           (item.typeIdentifier ? text(*item.typeIdentifier) : QString()) + QLatin1Char(':') + extension +
           (executable ? QStringLiteral(":x") : QString());
}

// Serves local files too: fileIcon shows this icon until a background read ends, and foundIcon
// falls back on it.
QIcon IconProvider::remoteIcon(const FileItem& item)
{
    // The theme is searched on disk for every name asked: each type is looked up once.
    const QString key = typeIconKey(item);
    if (QIcon* hit = typeCache_.object(key)) {
        return *hit;
    }
    QIcon found = lookUpTypeIcon(item);
    typeCache_.insert(key, new QIcon(found));
    return found;
}

QIcon IconProvider::foundIcon(const FoundIcon& found, const FileItem& item)
{
    // A picture file belongs to one entry and an empty result to none, so neither is shared
    // through typeCache_; only names are.
    if (!found.file.isEmpty() || found.themeName.isEmpty()) {
        return iconFrom(found, remoteIcon(item));
    }
    // Many files of a folder read as one type: its theme icon is looked up once.
    const QString key = QStringLiteral("found:") + found.themeName;
    if (QIcon* hit = typeCache_.object(key)) {
        return *hit;
    }
    QIcon icon = iconFrom(found, remoteIcon(item));
    // Shares typeCache_ with remoteIcon. The "found:" prefix keeps the keys apart, as those of
    // typeIconKey are "dir" or begin with a number.
    typeCache_.insert(key, new QIcon(icon));
    return icon;
}

// Asks from the surest sign to the weakest: folder, package, type identifier, extension, execute
// bits. It runs when remoteIcon finds nothing cached under the item's type key.
QIcon IconProvider::lookUpTypeIcon(const FileItem& item)
{
    static const QMimeDatabase database;
    if (item.isNavigable()) {
        return folderIcon();
    }
    if (item.kind == FileKind::package) {
        QMimeType type = typeForExtension(item.name);
        return type.isValid() ? mimeIcon(type) : themed(QStringLiteral("package-x-generic"), folderIcon());
    }
    if (item.typeIdentifier) {
        QMimeType type = database.mimeTypeForName(text(*item.typeIdentifier));
        // An identifier that only says "data" is passed over, so "photo.png" marked
        // application/octet-stream still gets its picture icon from the extension.
        if (type.isValid() && type.name() != QLatin1String(dataType)) {
            return mimeIcon(type);
        }
    }
    if (QMimeType type = typeForExtension(item.name); type.isValid()) {
        return mimeIcon(type);
    }
    // The extension was asked first, so a "build.sh" with mode 0755 keeps the icon of a shell
    // script, while a plain "build" with the same mode shows the executable icon.
    if (item.mode && (*item.mode & 0111) != 0) {
        return executableIcon();
    }
    return genericFileIcon();
}

// Returns at once in every case. Only desktop entries and regular files without a useful type and
// without execute bits are also sent to a worker, whose result later replaces the provisional icon
// in cache_.
QIcon IconProvider::fileIcon(const FileItem& item, const QString& key)
{
    if (item.isNavigable()) {
        return placeIcon(item.location.path());
    }
    QIcon provisional = remoteIcon(item);
    const bool desktopEntry = item.typeIdentifier && *item.typeIdentifier == "application/x-desktop";
    const bool untyped = item.kind == FileKind::regular && (!item.typeIdentifier || *item.typeIdentifier == dataType) &&
                         !(item.mode && (*item.mode & 0111) != 0);
    if (desktopEntry || untyped) {
        readInBackground(item, key);
    }
    return provisional;
}

void IconProvider::readInBackground(const FileItem& item, const QString& key)
{
    if (pendingIcons_.contains(key)) {
        return;
    }
    // Marked before the job is submitted and before returning: icon() looks at this set right
    // afterwards to decide whether the icon may be cached, and a redraw in the meantime must not
    // start a second read.
    pendingIcons_.insert(key);
    const bool desktopEntry = item.typeIdentifier && *item.typeIdentifier == "application/x-desktop";
    QPointer<IconProvider> guard(this);
    // The job gets copies of all it needs and touches no member. The guard travels with it but is
    // looked at only back on the main thread, where the provider lives.
    types_.submit([guard, key, desktopEntry, path = item.location.path(), provisional = item] {
        FoundIcon found = desktopEntry ? desktopEntryIcon(path) : contentIcon(path);
        postToMain([guard, key, found, provisional] {
            if (!guard) {
                return;
            }
            guard->pendingIcons_.remove(key);
            // Stored even when the read found nothing, then with the icon of the type, so the file
            // isn't read again while its key stays in the cache. A new modification time makes a
            // new key and so a new read.
            guard->cache_.insert(key, new QIcon(guard->foundIcon(found, provisional)));
            guard->announceIcons();
        });
    });
}

void IconProvider::announceIcons()
{
    // Many icons arrive together while a folder is scrolled: one redraw for all that came in one turn.
    if (announcing_) {
        return;
    }
    announcing_ = true;
    QPointer<IconProvider> guard(this);
    postToMain([guard] {
        if (guard) {
            // Cleared before the signal, so that an icon announced from within a slot schedules
            // another signal instead of being lost. Thirty icons that arrive before this runs
            // share one signal.
            guard->announcing_ = false;
            emit guard->iconsChanged();
        }
    });
}

QIcon IconProvider::icon(const FileLocation& location)
{
    // Remote comes first, so that a server's /home/user/Music is not compared with the user
    // folders of this machine.
    if (location.isRemote()) {
        return folderIcon();
    }
    if (location.isApplications()) {
        return themed(QStringLiteral("applications-other"), folderIcon());
    }
    return placeIcon(location.path());
}

// ---- Thumbnails

QString IconProvider::thumbnailKey(const FileItem& item, qreal size)
{
    // The size is cut to whole points, so 128 and 128.7 share a thumbnail:
    // "/home/user/a.png|128|1700000000.0" for both.
    return text(item.location.path()) + QLatin1Char('|') + QString::number(static_cast<long long>(size)) +
           QLatin1Char('|') + modificationText(item);
}

std::optional<QPixmap> IconProvider::thumbnail(const FileItem& item, qreal size,
                                               std::function<void(const QPixmap&)> completion)
{
    // Checked before the key is built, because converting an infinite or undefined size to an
    // integer has no defined result.
    if (!item.location.isLocal() || !std::isfinite(size) || size <= 0) {
        return std::nullopt;
    }
    QString key = thumbnailKey(item, size);
    if (QPixmap* hit = thumbCache_.object(key)) {
        return *hit;
    }
    // A repeated request is dropped along with its completion; only the request that started the
    // work is called back. Others find the picture in thumbCache_ when they ask again.
    if (pendingThumbs_.contains(key) || noPicture_.contains(key)) {
        return std::nullopt;
    }
    pendingThumbs_.insert(key);
    QScreen* screen = QGuiApplication::primaryScreen();
    const qreal scale = screen != nullptr ? screen->devicePixelRatio() : 2.0;
    // Points become device pixels, rounded up so the picture is never too small: 33 points at a
    // scale of 1.25 are 41.25, so 42 pixels.
    const int pixels = static_cast<int>(std::ceil(size * scale));
    QPointer<IconProvider> guard(this);
    thumbs_.submit([guard, key, scale, pixels, path = item.location.path(), completion = std::move(completion)] {
        // The worker makes a QImage, which may be used on any thread; it becomes a QPixmap only on
        // the main thread, where pixmaps belong.
        QImage picture = ThumbnailFiles::thumbnail(path, pixels);
        postToMain([guard, key, scale, picture, completion] {
            if (!guard) {
                return;
            }
            guard->pendingThumbs_.remove(key);
            if (picture.isNull()) {
                // The bool means nothing; the cache serves as a set with a limit of 800 * 8 = 6400
                // keys. A key pushed out costs one more read, and a modified file has a new key
                // and is tried again.
                guard->noPicture_.insert(key, new bool(true));
                return;
            }
            QPixmap shown = QPixmap::fromImage(picture);
            // Tells the painter how many pixels make a point, so that 192 pixels at a scale of 1.5
            // are drawn 128 points wide.
            shown.setDevicePixelRatio(scale);
            guard->thumbCache_.insert(key, new QPixmap(shown));
            if (completion) {
                // Called last, when the key is no longer pending and the picture is cached, so a
                // completion that asks for the same thumbnail gets it at once.
                completion(shown);
            }
        });
    });
    return std::nullopt;
}

} // namespace sorvel::app
