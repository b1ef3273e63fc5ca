// The shared thumbnail cache: look-up, validation and storing.
#include "Sorvel/FileList/ThumbnailFiles.h"

#include "SorvelPlatform/Write/LocalWrite.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <filesystem>
#include <sys/stat.h>

#include <QBuffer>
#include <QFile>
#include <QCryptographicHash>
#include <QImageReader>

namespace sorvel::app::ThumbnailFiles {

namespace {

struct Bucket {
    const char* folder;
    int pixels;
};
// A cached thumbnail is a few hundred kilobytes at most; anything far bigger is not one.
constexpr qint64 storedLimit = 32 * 1024 * 1024;
constexpr std::array<Bucket, 4> buckets{{{"normal", 128}, {"large", 256}, {"x-large", 512}, {"xx-large", 1024}}};

// The cache's folders are private to the user (0700), as the freedesktop thumbnail cache asks.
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

// The text chunks of a PNG file (tEXt, zTXt, iTXt). Qt's own reader splits a text's key at its first
// colon, and the keys of the thumbnail cache ("Thumb::URI") hold two.
std::map<std::string, std::string> pngText(const QByteArray& file)
{
    std::map<std::string, std::string> found;
    static constexpr char signature[] = "\x89PNG\r\n\x1a\n";
    if (file.size() < 8 || std::memcmp(file.constData(), signature, 8) != 0) {
        return found;
    }
    auto bigEndian = [&](qsizetype at) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(file.constData() + at);
        return (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8) |
               std::uint32_t(bytes[3]);
    };
    qsizetype at = 8;
    while (at + 12 <= file.size()) {
        const std::uint32_t length = bigEndian(at);
        if (length > static_cast<std::uint64_t>(file.size() - at - 12)) {
            break;
        }
        const QByteArray type = file.mid(at + 4, 4);
        const QByteArray data = file.mid(at + 8, length);
        at += 12 + static_cast<qsizetype>(length);
        if (type == "IEND") {
            break;
        }
        const qsizetype end = data.indexOf('\0');
        if (end <= 0 || (type != "tEXt" && type != "zTXt" && type != "iTXt")) {
            continue;
        }
        const std::string key = data.left(end).toStdString();
        QByteArray value;
        if (type == "tEXt") {
            value = data.mid(end + 1);
        } else if (type == "zTXt") {
            // qUncompress wants the expected size in front of the zlib stream; it grows past a low guess.
            value = qUncompress(QByteArray("\x00\x00\x10\x00", 4) + data.mid(end + 2));
        } else {
            // iTXt: compression flag and method, then a language tag and a translated key, each ended by NUL.
            if (end + 3 > data.size()) {
                continue;
            }
            const bool compressed = data[end + 1] != 0;
            qsizetype language = data.indexOf('\0', end + 3);
            qsizetype translated = language < 0 ? -1 : data.indexOf('\0', language + 1);
            if (translated < 0) {
                continue;
            }
            value = data.mid(translated + 1);
            if (compressed) {
                value = qUncompress(QByteArray("\x00\x00\x10\x00", 4) + value);
            }
        }
        found.emplace(key, value.toStdString());
    }
    return found;
}

// A stored thumbnail counts only for the same URI and modification time; anything else is stale.
QImage stored(const std::string& file, const std::string& uri, const std::string& mtime)
{
    QFile thumbnail(QString::fromStdString(file));
    if (!thumbnail.open(QIODevice::ReadOnly) || thumbnail.size() > storedLimit) {
        return {};
    }
    const QByteArray bytes = thumbnail.readAll();
    auto text = pngText(bytes);
    if (text["Thumb::URI"] != uri || text["Thumb::MTime"] != mtime) {
        return {};
    }
    return QImage::fromData(bytes, "PNG");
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
        platform::writeDocument(target,
                                std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                                0600, platform::Durability::unsynced);
    } catch (...) {
        // The cache is a courtesy: a thumbnail that cannot be stored is made again next time.
    }
}

} // namespace

std::map<std::string, std::string> storedText(const std::string& file)
{
    QFile thumbnail(QString::fromStdString(file));
    if (!thumbnail.open(QIODevice::ReadOnly) || thumbnail.size() > storedLimit) {
        return {};
    }
    return pngText(thumbnail.readAll());
}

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
