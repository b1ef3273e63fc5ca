// The shared thumbnail cache: look-up, validation and storing.
#include "Sorvel/FileList/ThumbnailFiles.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QImageReader>

#include "SorvelBase/Paths/AtomicFile.h"

namespace sorvel::app::ThumbnailFiles {

namespace {

struct Bucket {
    const char* folder;
    int pixels;
};
constexpr std::array<Bucket, 4> buckets{{{"normal", 128}, {"large", 256}, {"x-large", 512}, {"xx-large", 1024}}};

// The cache's folders are private to the user, as the specification asks.
bool makeFolder(const std::string& path)
{
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

QImage fitted(QImage image, int pixels)
{
    if (image.width() > pixels || image.height() > pixels) {
        image = image.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

// A stored thumbnail counts only for the same URI and modification time; anything else is stale.
QImage stored(const std::string& file, const std::string& uri, const std::string& mtime)
{
    QImageReader reader(QString::fromStdString(file), "png");
    if (!reader.canRead() || reader.text(QStringLiteral("Thumb::URI")).toStdString() != uri ||
        reader.text(QStringLiteral("Thumb::MTime")).toStdString() != mtime) {
        return {};
    }
    return reader.read();
}

QImage readPicture(const std::string& path, int pixels)
{
    QImageReader reader(QString::fromStdString(path));
    reader.setAutoTransform(true);
    if (!reader.canRead()) {
        return {};
    }
    QSize size = reader.size();
    if (size.isValid() && (size.width() > pixels || size.height() > pixels)) {
        reader.setScaledSize(size.scaled(pixels, pixels, Qt::KeepAspectRatio));
    }
    QImage image = reader.read();
    return image.isNull() ? image : fitted(std::move(image), pixels);
}

void store(const QImage& picture, const std::string& target, const std::string& uri, const std::string& mtime,
           std::int64_t size)
{
    QImage image = picture;
    image.setText(QStringLiteral("Thumb::URI"), QString::fromStdString(uri));
    image.setText(QStringLiteral("Thumb::MTime"), QString::fromStdString(mtime));
    image.setText(QStringLiteral("Thumb::Size"), QString::number(size));
    image.setText(QStringLiteral("Software"), QStringLiteral("Sorvel"));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
        return;
    }
    try {
        AtomicFile::write(target, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), 0600);
    } catch (...) {
        // The cache is a courtesy: a thumbnail that cannot be stored is made again next time.
    }
}

} // namespace

std::string fileURI(const std::string& path)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : path) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     std::string_view("-._~!$&'()*+,;=:@/").find(static_cast<char>(c)) != std::string_view::npos;
        if (plain) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 0xF];
        }
    }
    return uri;
}

std::string cacheFolder()
{
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && cache[0] == '/') {
        return std::string(cache) + "/thumbnails";
    }
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.cache/thumbnails";
}

QImage thumbnail(const std::string& path, int pixels)
{
    struct stat info {};
    if (pixels <= 0 || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return {};
    }
    const std::string folder = cacheFolder();
    const std::string uri = fileURI(path);
    const std::string mtime = std::to_string(static_cast<long long>(info.st_mtim.tv_sec));
    const std::string name =
        QCryptographicHash::hash(QByteArray::fromStdString(uri), QCryptographicHash::Md5).toHex().toStdString() +
        ".png";
    // The smallest size of the cache that is big enough, then the bigger ones.
    std::size_t first = 0;
    while (first + 1 < buckets.size() && buckets[first].pixels < pixels) {
        ++first;
    }
    for (std::size_t i = first; i < buckets.size(); ++i) {
        QImage found = stored(folder + "/" + buckets[i].folder + "/" + name, uri, mtime);
        if (!found.isNull()) {
            return fitted(std::move(found), pixels);
        }
    }
    const Bucket& bucket = buckets[first];
    QImage made = readPicture(path, std::max(bucket.pixels, pixels));
    if (made.isNull()) {
        return made;
    }
    // Thumbnails of the cache's own files would feed on themselves.
    if (!path.starts_with(folder + "/") && makeFolder(folder) && makeFolder(folder + "/" + bucket.folder)) {
        store(fitted(made, bucket.pixels), folder + "/" + bucket.folder + "/" + name, uri, mtime,
              static_cast<std::int64_t>(info.st_size));
    }
    return fitted(std::move(made), pixels);
}

} // namespace sorvel::app::ThumbnailFiles
