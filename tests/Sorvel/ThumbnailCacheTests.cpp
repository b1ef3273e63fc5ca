// The shared thumbnail cache as other programs fill it: a thumbnail that gdk-pixbuf-thumbnailer made and
// the desktop stored under the file's URI is used as it is, without the file being read; one whose
// recorded modification time no longer matches is not.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/time.h>

#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <gtest/gtest.h>

#include "Sorvel/FileList/ThumbnailFiles.h"
#include "tests/Sorvel/DisplayRunSupport.h"
#include "tests/Support/ScratchDir.h"

namespace sorvel::testing {
namespace {

namespace ThumbnailFiles = app::ThumbnailFiles;

std::uint32_t crc32(const QByteArray& bytes)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

QByteArray bigEndian(std::uint32_t value)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
    }
    return bytes;
}

// The thumbnailer's PNG with the two text chunks the desktop's thumbnail store adds after the header,
// its picture data left byte for byte as the thumbnailer wrote it.
QByteArray withCacheKeys(const QByteArray& png, const std::string& uri, const std::string& mtime)
{
    QByteArray chunks;
    for (const auto& [key, value] : {std::pair{std::string("Thumb::URI"), uri}, std::pair{std::string("Thumb::MTime"), mtime}}) {
        QByteArray body = QByteArray("tEXt") + QByteArray::fromStdString(key) + '\0' + QByteArray::fromStdString(value);
        chunks += bigEndian(static_cast<std::uint32_t>(body.size() - 4)) + body + bigEndian(crc32(body));
    }
    const int afterHeader = 8 + 12 + 13; // signature, then IHDR's length, type, 13 bytes and CRC
    return png.left(afterHeader) + chunks + png.mid(afterHeader);
}

QByteArray readAll(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void setModified(const std::string& path, long seconds)
{
    struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

class ThumbnailCacheTest : public ::testing::Test {
protected:
    ThumbnailCacheTest()
    {
        const char* old = std::getenv("XDG_CACHE_HOME");
        saved_ = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    }
    ~ThumbnailCacheTest() override
    {
        if (saved_) {
            ::setenv("XDG_CACHE_HOME", saved_->c_str(), 1);
        } else {
            ::unsetenv("XDG_CACHE_HOME");
        }
    }
    ScratchDir dir;

private:
    std::optional<std::string> saved_;
};

TEST_F(ThumbnailCacheTest, AThumbnailThatGdkPixbufMadeIsUsedWithoutReadingTheFile)
{
    const std::string photo = dir / "holiday photo.jpg";
    QImage original(400, 300, QImage::Format_RGB32);
    original.fill(QColor(200, 30, 30));
    ASSERT_TRUE(original.save(QString::fromStdString(photo), "JPG"));
    setModified(photo, 1700000000);

    // The thumbnailer as the desktop runs it, then stored as the desktop stores it.
    const std::string made = dir / "made.png";
    QProcess thumbnailer;
    startPeer(thumbnailer, QStringLiteral("gdk-pixbuf-thumbnailer"),
              {QStringLiteral("-s"), QStringLiteral("256"), QString::fromStdString(photo), QString::fromStdString(made)});
    ASSERT_TRUE(thumbnailer.waitForFinished(60000));
    ASSERT_EQ(thumbnailer.exitCode(), 0) << thumbnailer.readAllStandardError().toStdString();
    const std::string uri = ThumbnailFiles::fileURI(photo);
    const std::string folder = ThumbnailFiles::cacheFolder() + "/large";
    ASSERT_EQ(ThumbnailFiles::cacheFolder(), dir / "cache/thumbnails");
    std::filesystem::create_directories(folder);
    const std::string stored =
        folder + "/" +
        QCryptographicHash::hash(QByteArray::fromStdString(uri), QCryptographicHash::Md5).toHex().toStdString() + ".png";
    {
        std::ofstream out(stored, std::ios::binary);
        const QByteArray bytes = withCacheKeys(readAll(made), uri, "1700000000");
        out.write(bytes.constData(), bytes.size());
    }
    const QByteArray storedBytes = readAll(stored);

    // The photo no longer holds a picture, yet its time is what the thumbnail recorded: a thumbnail
    // can only come from the cache.
    {
        std::ofstream out(photo, std::ios::binary | std::ios::trunc);
        out << "no longer a picture";
    }
    setModified(photo, 1700000000);
    for (const auto& [pixels, size] : {std::pair{256, QSize(256, 192)}, std::pair{128, QSize(128, 96)}}) {
        QImage found = ThumbnailFiles::thumbnail(photo, pixels);
        ASSERT_FALSE(found.isNull()) << pixels;
        EXPECT_EQ(found.size(), size);
        const QColor centre = found.pixelColor(found.width() / 2, found.height() / 2);
        EXPECT_GT(centre.red(), 150) << "the thumbnailer's picture";
        EXPECT_LT(centre.green(), 80);
    }
    EXPECT_EQ(readAll(stored), storedBytes) << "a valid thumbnail is not written again";
    EXPECT_FALSE(std::filesystem::exists(ThumbnailFiles::cacheFolder() + "/normal")) << "nor a smaller one made";

    // Once the file changes, the recorded time no longer matches: the thumbnail is stale.
    setModified(photo, 1700000100);
    EXPECT_TRUE(ThumbnailFiles::thumbnail(photo, 256).isNull());
}

} // namespace
} // namespace sorvel::testing
