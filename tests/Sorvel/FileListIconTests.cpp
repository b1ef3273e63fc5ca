// Icons, thumbnails and tag dots: the cache keys, icons chosen by type and those read from files in the
// background, the first-drawn icons held in memory, thumbnails made off the UI thread through the
// shared thumbnail cache, and the dots' geometry.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <QCryptographicHash>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QSignalSpy>
#include <QThread>

#include "Sorvel/FileList/IconProvider.h"
#include "Sorvel/FileList/TagDots.h"
#include "Sorvel/FileList/ThumbnailFiles.h"
#include "Sorvel/State/AppState.h"
#include "Sorvel/Widgets/HeldIcons.h"
#include "Sorvel/Widgets/ThemedIcon.h"
#include "SorvelCore/Local/LocalFileProvider.h"
#include "tests/Sorvel/DisplayRunSupport.h"
#include "tests/Sorvel/FileListTestSupport.h"

namespace sorvel::testing {
namespace {

using app::IconProvider;

// Each call makes up a new server id, so two items with equal keys also show that the server plays
// no part in the key.
FileItem serverItem(const std::string& name, FileKind kind, std::optional<std::uint32_t> mode = std::nullopt)
{
    FileItem::Init init;
    init.location = FileLocation::remote(QUuid::createUuid(), "/srv/" + name);
    init.name = name;
    init.kind = kind;
    init.mode = mode;
    return FileItem(std::move(init));
}

// A PNG file of one colour, modified at `seconds`.
FileItem pictureFile(const std::string& path, QSize size, QColor color, long seconds)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(color);
    // Expectations and not assertions, since a fatal assertion needs a function that returns
    // nothing.
    EXPECT_TRUE(picture.save(QString::fromStdString(path), "PNG"));
    // Access and modification time are both set, to a whole second, and the item is read
    // afterwards so that it carries this time. Thumbnails are matched to their files by it.
    struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
    EXPECT_EQ(::utimes(path.c_str(), times), 0);
    return core::LocalFileProvider::shared().stat(FileLocation::local(path));
}

QString keyOf(const FileItem& item)
{
    // The key depends on the icon source chosen for the item, so the choice is made here first,
    // just as a caller of cacheKey has to do.
    return IconProvider::cacheKey(item, core::IconSource::choose(item, {}));
}

void setModified(const std::string& path, long seconds)
{
    // A failed assertion leaves this helper alone; the calling test runs on, though it is marked
    // as failed.
    struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

TEST(IconProvider, KeysShareTypesOnServersAndFollowFilesLocally)
{
    // Name, server and the case of the extension all differ, and the key is still the same: A.JPG
    // and b.jpg both end up under jpg.
    EXPECT_EQ(keyOf(serverItem("A.JPG", FileKind::regular)), keyOf(serverItem("b.jpg", FileKind::regular)));
    EXPECT_EQ(keyOf(serverItem("b.jpg", FileKind::regular)), "remote:regular:jpg");
    FileItem linkToFolder = serverItem("link", FileKind::symlink);
    // A link known to point to a folder shares the folder key; a link without that knowledge keeps
    // a key of its own kind with its extension, as link.txt shows.
    linkToFolder.symlinkPointsToDirectory = true;
    EXPECT_EQ(keyOf(linkToFolder), "remote:dir");
    EXPECT_EQ(keyOf(serverItem("link.txt", FileKind::symlink)), "remote:symlink:txt");
    // Execute bits choose the icon of a file without a type, so the two cannot share a key.
    EXPECT_NE(keyOf(serverItem("tool", FileKind::regular, 0755)), keyOf(serverItem("data", FileKind::regular, 0644)));
    // Unknown permissions count like those without an execute bit, so both items share the plain
    // file's key.
    EXPECT_EQ(keyOf(serverItem("data", FileKind::regular, 0644)), keyOf(serverItem("other", FileKind::regular)));

    ScratchDir dir;
    writeText(dir / "a.txt", "a");
    // A fixed time makes the whole key predictable: the path, a bar, and the seconds with their
    // fraction, 1700000000.0.
    setModified(dir / "a.txt", 1700000000);
    auto item = core::LocalFileProvider::shared().stat(FileLocation::local(dir / "a.txt"));
    EXPECT_EQ(keyOf(item).toStdString(), dir / "a.txt|1700000000.0");
    setModified(dir / "a.txt", 1700000001);
    // The item still holds the time it was read with, while the fresh one is a second later. The
    // key therefore changes with the file and an old icon is not found for the new contents.
    EXPECT_NE(keyOf(core::LocalFileProvider::shared().stat(item.location)), keyOf(item));
}

TEST(IconProvider, IconsByTypeAndByWhatAFileHolds)
{
    auto& icons = IconProvider::shared();
    // With no extension to go by, the mode decides: 0755 gives the icon of a program, 0644 that of
    // a plain file.
    EXPECT_EQ(icons.icon(serverItem("tool", FileKind::regular, 0755)).name(), "application-x-executable");
    EXPECT_EQ(icons.icon(serverItem("data", FileKind::regular, 0644)).name(), "application-x-generic");
    EXPECT_EQ(icons.icon(serverItem("folder", FileKind::directory)).name(), "folder");
    EXPECT_FALSE(icons.icon(FileLocation::remote(QUuid::createUuid(), "/")).isNull());

    // A local file whose name says nothing is read in the background; so is a desktop entry's icon.
    ScratchDir dir;
    // The contents are PNG although the name has no extension, so the right icon can only come
    // from reading the file.
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QString::fromStdString(dir / "picture-without-extension"), "PNG"));
    writeText(dir / "player.desktop", "[Desktop Entry]\nType=Application\nName=Player\nIcon=folder-music\n");
    auto& provider = core::LocalFileProvider::shared();
    const auto untyped = provider.stat(FileLocation::local(dir / "picture-without-extension"));
    const auto entry = provider.stat(FileLocation::local(dir / "player.desktop"));
    ASSERT_EQ(entry.typeIdentifier, "application/x-desktop");
    // Set up before the first request, so that no announcement can slip past it.
    QSignalSpy arrived(&icons, &IconProvider::iconsChanged);
    EXPECT_EQ(icons.icon(untyped).name(), "application-x-generic") << "shown until the read is done";
    // The result is dropped on purpose: asking is what starts the read of the desktop entry.
    icons.icon(entry);
    ASSERT_TRUE(runEventsUntil([&] {
        // Asking again is harmless and returns what is known by now. Both answers are awaited, as
        // the two reads may finish in either order.
        return icons.icon(untyped).name() == "image-x-generic" && icons.icon(entry).name() == "folder-music";
    }));
    // At least one, because both icons may be announced by a single signal.
    EXPECT_GE(arrived.size(), 1);
}

TEST(IconProvider, ThumbnailsAreMadeOffTheUIThreadOnceAndKeptInTheSharedCache)
{
    ScratchDir dir;
    const std::string path = dir / "photo one.png";
    auto item = pictureFile(path, QSize(300, 200), Qt::blue, 1700000000);
    auto& icons = IconProvider::shared();

    std::vector<QPixmap> delivered;
    int secondCalls = 0;
    bool onMainThread = true;
    // The first request returns nothing and starts the work; the callback delivers the result
    // later. It notes the thread it runs on, because pixmaps and widgets belong to the main thread
    // even though the picture is made elsewhere.
    EXPECT_FALSE(icons.thumbnail(item, 128, [&](const QPixmap& shown) {
        onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        delivered.push_back(shown);
    }));
    EXPECT_TRUE(icons.thumbnailPending(IconProvider::thumbnailKey(item, 128)));
    // Asked again while the first is still in progress, this neither starts a second one nor
    // registers its callback.
    EXPECT_FALSE(icons.thumbnail(item, 128, [&](const QPixmap&) { ++secondCalls; }));
    ASSERT_TRUE(runEventsUntil([&] { return !delivered.empty(); }));
    EXPECT_TRUE(onMainThread);
    // The pixmap may hold more pixels on a dense screen, so its width is divided by the device
    // pixel ratio. The 300 by 200 picture is wider than high, so its width fills the 128.
    EXPECT_EQ(delivered[0].width() / delivered[0].devicePixelRatio(), 128);
    EXPECT_EQ(delivered[0].toImage().pixelColor(10, 10), QColor(Qt::blue));
    auto cached = icons.thumbnail(item, 128, [&](const QPixmap&) { ++secondCalls; });
    ASSERT_TRUE(cached);
    // Gives a late callback the chance to arrive before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(secondCalls, 0) << "only the request that started a thumbnail is told of it";

    const std::string uri = app::ThumbnailFiles::fileURI(path);
    EXPECT_EQ(uri, "file://" + dir.path() + "/photo%20one.png");
    // The shared cache names a file by the MD5 sum of its URI in hex, so the space has to be
    // encoded as %20 exactly as other programs do, or they would look under another name.
    // Thumbnails of 128 pixels lie in the folder normal.
    const QString stored = QString::fromStdString(app::ThumbnailFiles::cacheFolder() + "/normal/") +
                           QCryptographicHash::hash(QByteArray::fromStdString(uri), QCryptographicHash::Md5).toHex() +
                           ".png";
    auto text = app::ThumbnailFiles::storedText(stored.toStdString());
    EXPECT_EQ(text["Thumb::URI"], uri);
    EXPECT_EQ(text["Thumb::MTime"], "1700000000");
    struct stat info {};
    ASSERT_EQ(::stat(stored.toLocal8Bit().constData(), &info), 0);
    // The mask leaves the permission bits without the file type. Only the owner may read the
    // stored thumbnail, as it shows what a private file contains.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A changed file is a new key; the stored thumbnail no longer counts and is made again.
    auto changed = pictureFile(path, QSize(300, 200), Qt::green, 1700000500);
    // Emptied first, or the wait below would be over at once with the blue picture. The path and
    // thus the name in the cache are unchanged; the stored time no longer matches, so the file is
    // replaced in place.
    delivered.clear();
    EXPECT_FALSE(icons.thumbnail(changed, 128, [&](const QPixmap& shown) { delivered.push_back(shown); }));
    ASSERT_TRUE(runEventsUntil([&] { return !delivered.empty(); }));
    EXPECT_EQ(delivered[0].toImage().pixelColor(10, 10), QColor(Qt::green));
    EXPECT_EQ(app::ThumbnailFiles::storedText(stored.toStdString())["Thumb::MTime"], "1700000500");
}

TEST(IconProvider, AThumbnailAnotherProgramStoredIsUsed)
{
    ScratchDir dir;
    const std::string path = dir / "shared.png";
    auto item = pictureFile(path, QSize(200, 200), Qt::blue, 1700000000);
    const std::string uri = app::ThumbnailFiles::fileURI(path);
    // A request for 200 pixels is more than normal holds, so it is looked up among the large ones
    // of 256.
    const std::string folder = app::ThumbnailFiles::cacheFolder() + "/large";
    std::filesystem::create_directories(folder);
    QImage theirs(256, 256, QImage::Format_RGB32);
    // Red against the blue of the picture itself, so the colour delivered tells which of the two
    // was used.
    theirs.fill(Qt::red);
    // Both texts have to fit the file for the thumbnail to count: the URI says whose it is, the
    // time that it is still current.
    theirs.setText("Thumb::URI", QString::fromStdString(uri));
    theirs.setText("Thumb::MTime", "1700000000");
    const QString name = QCryptographicHash::hash(QByteArray::fromStdString(uri), QCryptographicHash::Md5).toHex();
    ASSERT_TRUE(theirs.save(QString::fromStdString(folder + "/") + name + ".png", "PNG"));

    std::vector<QPixmap> delivered;
    IconProvider::shared().thumbnail(item, 200, [&](const QPixmap& shown) { delivered.push_back(shown); });
    ASSERT_TRUE(runEventsUntil([&] { return !delivered.empty(); }));
    EXPECT_EQ(delivered[0].toImage().pixelColor(5, 5), QColor(Qt::red)) << "read from the cache, not made again";
    // The stored 256 pixels are scaled down to the size that was asked for.
    EXPECT_EQ(delivered[0].width() / delivered[0].devicePixelRatio(), 200);
}

TEST(IconProvider, NoThumbnailForServerItemsOrFilesWithoutAPicture)
{
    auto& icons = IconProvider::shared();
    FileItem remote = serverItem("photo.png", FileKind::regular);
    // No request is even started for a server item, which the pending check confirms; the callback
    // fails the test should it ever run.
    EXPECT_FALSE(icons.thumbnail(remote, 128, [](const QPixmap&) { ADD_FAILURE(); }));
    EXPECT_FALSE(icons.thumbnailPending(IconProvider::thumbnailKey(remote, 128)));

    ScratchDir dir;
    // The name promises a picture, so this request does start and then fails on the contents. A
    // failure ends the pending state without calling back.
    writeText(dir / "text.png", "not a picture");
    auto item = core::LocalFileProvider::shared().stat(FileLocation::local(dir / "text.png"));
    bool called = false;
    EXPECT_FALSE(icons.thumbnail(item, 64, [&](const QPixmap&) { called = true; }));
    // The key has to name the same size as the request, 64, or the wait would look at a request
    // that never existed.
    ASSERT_TRUE(runEventsUntil([&] { return !icons.thumbnailPending(IconProvider::thumbnailKey(item, 64)); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

TEST(TagDots, DotsAndSwatches)
{
    using app::TagDots::image;
    // The names run t0, t1 and so on, taken from the length of the list before each is added.
    auto tags = [](std::vector<TagColor> colors) {
        std::vector<FinderTag> list;
        for (auto color : colors) {
            list.push_back({"t" + std::to_string(list.size()), color});
        }
        return list;
    };
    // The tag without a colour is left out and at most three dots are drawn, so orange is dropped.
    // With a dot of 9 and a margin of 1 on each side, each further dot overlaps the last by 0.45
    // of its width and adds 4.95: 2 + 9 + 2 * 4.95 = 20.9.
    auto many = image(tags({TagColor::red, TagColor::none, TagColor::blue, TagColor::green, TagColor::orange}), 9);
    ASSERT_TRUE(many);
    EXPECT_NEAR(many->size.width(), 20.9, 1e-9);
    EXPECT_EQ(many->size.height(), 11);
    ASSERT_EQ(many->dots.size(), 3u);
    EXPECT_EQ(many->dots[0].color, app::tagColor(TagColor::red));
    EXPECT_EQ(many->dots[1].color, app::tagColor(TagColor::blue));
    EXPECT_EQ(many->dots[2].color, app::tagColor(TagColor::green));
    // The second dot begins where the first ends, less the overlap: 1 + 9 - 4.05 = 5.95.
    EXPECT_NEAR(many->dots[1].rect.left(), 1 + 9 - 0.45 * 9, 1e-9);

    auto one = image(tags({TagColor::purple}), 9);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->size, QSizeF(11, 11));
    EXPECT_EQ(one->dots[0].rect, QRectF(1, 1, 9, 9));
    // Tags without a colour give no image at all, the same as no tags, so a caller has nothing to
    // make room for.
    EXPECT_FALSE(image(tags({TagColor::none, TagColor::none}), 9));
    EXPECT_FALSE(image({}, 9));

    auto centre = [](TagColor color) {
        QImage drawn = app::TagDots::swatch(color, 12).pixmap(QSize(12, 12)).toImage();
        // Two samples of a 12 pixel swatch: its middle, and the top edge where the outline runs.
        // Together they tell a disc from a ring.
        return std::make_pair(drawn.pixelColor(6, 6), drawn.pixelColor(6, 0));
    };
    EXPECT_EQ(centre(TagColor::red).first, app::tagColor(TagColor::red)) << "a filled disc";
    EXPECT_EQ(centre(TagColor::none).first.alpha(), 0) << "an empty ring";
    EXPECT_GT(centre(TagColor::none).second.alpha(), 0);
}

// The system theme's pictures of the icons a window draws first, with the themes' indexes, copied to
// the icon folder `icons`; the pictures' copies.
std::vector<std::string> copyFirstDrawnIcons(const std::string& icons)
{
    const std::string system = "/usr/share/icons";
    auto copy = [&](const std::string& file) {
        // The system folder's prefix is replaced and the rest of the path kept, so the copy is a
        // complete icon theme folder that Qt can search.
        const std::string copied = icons + file.substr(system.size());
        std::filesystem::create_directories(std::filesystem::path(copied).parent_path());
        // This throws if the copy already exists, so the target folder has to be fresh.
        std::filesystem::copy_file(file, copied);
        return copied;
    };
    std::vector<std::string> pictures;
    for (const auto& file :
         app::HeldIcons::themeFiles(IconProvider::firstDrawnIcons(), {QString::fromStdString(system)},
                                    {QStringLiteral("Adwaita"), QStringLiteral("hicolor")})) {
        pictures.push_back(copy(file));
    }
    // Qt needs a theme's index to find its pictures. The indexes are copied but not returned:
    // callers watch the pictures alone.
    for (auto theme : {"/Adwaita/index.theme", "/hicolor/index.theme"}) {
        if (std::filesystem::exists(system + theme)) {
            copy(system + theme);
        }
    }
    return pictures;
}

// The real program, its theme the copies of the first-drawn icons: after it holds them and their files
// have left memory, switching the view and Shift+Delete's question open none of them on the UI thread
// (traced by a preloaded library).
TEST(FirstIconsOnDisplay, TheUIThreadOpensNoneOfTheirFilesOnceTheyAreHeld)
{
    ScratchDir dir;
    for (auto folder :
         {"support", "runtime", "left", "left/inner", "right", "state", "config/Sorvel", "share"}) {
        std::filesystem::create_directories(dir / folder);
    }
    const auto pictures = copyFirstDrawnIcons(dir / "share/icons");
    ASSERT_GT(pictures.size(), 20u) << "the Adwaita icon theme is not installed";
    // XDG_DATA_DIRS below names this folder alone, so the system's MIME database is linked in;
    // otherwise the program would not find it there.
    std::filesystem::create_directory_symlink("/usr/share/mime", dir / "share/mime");
    writeText(dir / "left/notes.txt", "n");
    writeText(dir / "left/data", "d");
    writeText(dir / "config/Sorvel/Sorvel.conf", "[General]\nlog.level=1\n");
    app::AppState state;
    app::PaneSnapshot left;
    left.location = FileLocation::local(dir / "left");
    app::PaneSnapshot right;
    right.location = FileLocation::local(dir / "right");
    state.panes = {left, right};
    state.secondPaneVisible = true;
    // Written before the program starts, so that it opens with both panes on the scratch folders.
    // The program's own encoder keeps the document in the form it reads.
    writeText(dir / "support/state.json", app::encodeStateDocument(state));

    const std::string opens = dir / "opens";
    QProcess run;
    // env takes the leading assignments as the environment of the script that follows. The counted
    // folder is the one with the copies, the same one XDG_DATA_DIRS leads the program to, so that
    // the icons it uses are the ones watched.
    startOnOwnDisplay(run, dir.path(), QStringLiteral("/usr/bin/env"),
                      {QStringLiteral("SORVEL_PRELOAD=" SORVEL_MAIN_THREAD_OPENS),
                       QString::fromStdString("SORVEL_COUNTED_OPENS=" + dir / "share/icons"),
                       QString::fromStdString("SORVEL_COUNTED_OPENS_LOG=" + opens),
                       QString::fromStdString("XDG_DATA_DIRS=" + dir / "share"),
                       QString::fromStdString("XDG_STATE_HOME=" + dir / "state"),
                       QString::fromStdString("XDG_CONFIG_HOME=" + dir / "config"),
                       QStringLiteral(SORVEL_PEERS_DIR "/first_icons_on_display.sh"),
                       QStringLiteral(SORVEL_EXECUTABLE), QStringLiteral("left"), QStringLiteral("n"),
                       QString::fromStdString(dir / "share/icons"),
                       QString::fromStdString(dir / "state/Sorvel/logs")});
    ASSERT_TRUE(run.waitForFinished(180000)) << "the run did not end";
    const std::string output = run.readAll().toStdString();
    ASSERT_EQ(run.exitCode(), 0) << output;
    // An empty list of opens proves something only if the run really got through all its steps, so
    // each must have left its word in the output.
    for (auto step : {"held", "switched", "asked"}) {
        EXPECT_NE(output.find(step), std::string::npos) << step << "\n" << output;
    }
    // The script empties the list once the files have left memory: what the window's first drawing
    // opened before is not the question.
    EXPECT_EQ(std::filesystem::exists(opens) ? readFile(opens) : std::string(), "")
        << "opened on the UI thread";
    EXPECT_TRUE(std::filesystem::exists(dir / "left/notes.txt")) << "Cancel keeps it";
}

} // namespace
} // namespace sorvel::testing

// The icons a window draws first whatever it shows are held in memory, decoded, from the start: once
// their pictures have arrived, drawing them as the windows do (the generic file icon of a row and of
// the grid's tiles, the view buttons in every mode and state, a question's symbol) reads none of their
// files. The files are dropped from memory once held: a read would bring their pages back.
TEST(IconProviderStart, TheFirstDrawnIconsAreDrawnFromMemory)
{
    sorvel::testing::ScratchDir dir;
    const auto pictures = sorvel::testing::copyFirstDrawnIcons(dir / "share/icons");
    ASSERT_GT(pictures.size(), 20u) << "the Adwaita icon theme is not installed";
    // Maps the file and asks the kernel which of its pages are in memory. Mapping alone reads
    // nothing, so the question does not change the answer. The page count is rounded up: with
    // pages of 4096, a file of 5000 bytes needs 2. Only the lowest bit of each byte is defined by
    // mincore.
    auto anyPageInMemory = [](const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        const auto size = static_cast<std::size_t>(::lseek(fd, 0, SEEK_END));
        void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
        const long page = ::sysconf(_SC_PAGESIZE);
        std::vector<unsigned char> pages((size + page - 1) / page);
        ::mincore(mapped, size, pages.data());
        ::munmap(mapped, size);
        ::close(fd);
        return std::any_of(pages.begin(), pages.end(), [](unsigned char p) { return (p & 1) != 0; });
    };
    ::setenv("XDG_DATA_DIRS", (dir / "share").c_str(), 1);
    QIcon::setThemeName(QString());
    // The first use creates the provider, so the environment has to be set before it. If something
    // earlier in the process had already created it, its search path would lack the copies, and
    // the assertion stops the test there.
    auto& icons = sorvel::app::IconProvider::shared();
    ASSERT_TRUE(QIcon::themeSearchPaths().contains(QString::fromStdString(dir / "share/icons")))
        << "the icon provider started before this test";
    sorvel::app::HeldIcons::useInStyle(*qApp);
    // Holding the icons happens in the background. Dropping the files from memory before it is
    // finished would only have them read again, and the test would blame the drawing.
    ASSERT_TRUE(sorvel::testing::runEventsUntil([] { return sorvel::app::HeldIcons::arrived(); }));
    for (const auto& path : pictures) {
        // The copies have just been written, and the kernel does not drop pages that still wait to
        // be written out, so the data is synced first. Offset and length 0 mean the whole file. On
        // a file system that lives in memory the pages stay, and the test then stops, as it could
        // prove nothing.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
        ASSERT_FALSE(anyPageInMemory(path)) << path << " stays in memory: the test cannot tell";
    }

    // Server items, so that no local file is looked at to choose the icon.
    const QIcon generic = icons.icon(sorvel::testing::serverItem("data", sorvel::FileKind::regular));
    const QIcon folder = icons.icon(sorvel::testing::serverItem("folder", sorvel::FileKind::directory));
    for (int size : {16, 128, 256}) {
        EXPECT_FALSE(generic.pixmap(size, size).isNull());
        EXPECT_FALSE(folder.pixmap(size, size).isNull());
    }
    const QIcon views[] = {
        sorvel::app::themed({"view-list-details", "view-list-symbolic", "view-list"}),
        sorvel::app::themed({"view-list-icons", "view-grid-symbolic", "view-app-grid-symbolic"})};
    for (const auto& view : views) {
        // Four modes by two states make eight pixmaps for each button. Each combination is asked
        // for because an icon may go back to its file for one it has not drawn yet.
        for (auto mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected}) {
            for (auto state : {QIcon::Off, QIcon::On}) {
                EXPECT_FALSE(view.pixmap(QSize(24, 24), mode, state).isNull());
            }
        }
    }
    // The box is never shown; creating it is enough to fetch its symbol from the style, which has
    // been told to use the held icons.
    QMessageBox question(QMessageBox::Critical, QStringLiteral("Sorvel"), QStringLiteral("Delete?"));
    EXPECT_FALSE(question.iconPixmap().isNull());
    // Looked at after all the drawing, since a single read by one of the steps above would leave
    // pages in memory.
    for (const auto& path : pictures) {
        EXPECT_FALSE(anyPageInMemory(path)) << path << " was read again once held";
    }
}
