// The Get Info window: a folder's totals against what find(1) counts, the texts of its rows, one window
// per item, where new windows go, and the keys that close it.
#include <numeric>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QLocale>
#include <QTest>

#include "Sorvel/FileList/InfoModel.h"
#include "Sorvel/FileList/InfoWindow.h"
#include "SorvelBase/Format/Format.h"
#include "SorvelCore/Local/LocalFileProvider.h"
#include "tests/Sorvel/FileListTestSupport.h"

namespace sorvel::testing {
namespace {

using app::InfoModel;
using app::InfoWindowController;

std::int64_t sumOfLines(const std::string& text, std::int64_t factor = 1)
{
    std::istringstream lines(text);
    std::int64_t total = 0;
    for (std::string line; std::getline(lines, line);) {
        total += std::stoll(line) * factor;
    }
    return total;
}

std::map<std::string, QString> rowsOf(const InfoModel& model)
{
    std::map<std::string, QString> rows;
    for (const auto& section : model.sections()) {
        rows["section " + section.title.toStdString()] = QString();
        for (const auto& row : section.rows) {
            rows[row.label.toStdString()] = row.value;
        }
    }
    return rows;
}

class InfoWindowTest : public ::testing::Test {
protected:
    InfoWindowTest() : locale_(QLocale()) { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~InfoWindowTest() override
    {
        for (auto* window : QApplication::topLevelWidgets()) {
            if (qobject_cast<InfoWindowController*>(window) != nullptr) {
                window->close();
            }
        }
        QCoreApplication::processEvents();
        QLocale::setDefault(locale_);
    }
    FileItem stat(const std::string& path) { return core::LocalFileProvider::shared().stat(FileLocation::local(path)); }

    ScratchDir dir;
    LogRecorder log;
    QLocale locale_;
};

TEST_F(InfoWindowTest, AFoldersTotalsAreWhatFindCounts)
{
    ::mkdir((dir / "tree").c_str(), 0755);
    ::mkdir((dir / "tree/sub").c_str(), 0755);
    ::mkdir((dir / "tree/sub/deeper").c_str(), 0755);
    ::mkdir((dir / "tree/empty").c_str(), 0755);
    writeText(dir / "tree/a.txt", std::string(1234, 'a'));
    writeText(dir / "tree/sub/b.bin", std::string(70000, 'b'));
    writeText(dir / "tree/sub/deeper/c", "");
    ASSERT_EQ(::symlink("a.txt", (dir / "tree/link").c_str()), 0);
    // A sparse file: its size and its allocated bytes differ.
    int sparse = ::open((dir / "tree/sparse").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(sparse, 0);
    ASSERT_EQ(::ftruncate(sparse, 10 * 1024 * 1024), 0);
    ::close(sparse);

    InfoModel model(stat(dir / "tree"));
    ASSERT_TRUE(model.countsContent());
    model.load();
    EXPECT_TRUE(model.counting());
    EXPECT_EQ(model.sizeText(), "Calculating…");
    EXPECT_FALSE(model.shortSize()) << "no size under the name until the count ends";
    ASSERT_TRUE(runEventsUntil([&] { return !model.counting(); }));
    ASSERT_TRUE(model.folderTotal());

    const std::string tree = dir / "tree";
    auto sizes = runTool({"find", tree, "-mindepth", "1", "!", "-type", "d", "-printf", "%s\n"});
    auto blocks = runTool({"find", tree, "-mindepth", "1", "!", "-type", "d", "-printf", "%b\n"});
    auto all = runTool({"find", tree, "-mindepth", "1"});
    ASSERT_EQ(sizes.status, 0);
    const auto& total = *model.folderTotal();
    EXPECT_EQ(total.bytes, sumOfLines(sizes.output));
    EXPECT_EQ(total.allocatedBytes, sumOfLines(blocks.output, 512));
    const auto entries = std::count(all.output.begin(), all.output.end(), '\n');
    EXPECT_EQ(total.files + total.folders, entries);
    EXPECT_EQ(model.sizeText(), QStringLiteral("%1 bytes (%2 on disk)\n%3 items")
                                    .arg(QLocale().toString(static_cast<qlonglong>(total.bytes)),
                                         QString::fromStdString(Format::bytes(total.allocatedBytes)),
                                         QLocale().toString(static_cast<qlonglong>(entries))));
    EXPECT_EQ(model.shortSize(), QString::fromStdString(Format::bytes(total.bytes)));
}

TEST_F(InfoWindowTest, AStoppedCountLeavesNoTotal)
{
    ::mkdir((dir / "tree").c_str(), 0755);
    for (int i = 0; i < 200; ++i) {
        writeText(dir / ("tree/f" + std::to_string(i)), "x");
    }
    InfoModel model(stat(dir / "tree"));
    model.load();
    ASSERT_TRUE(model.counting());
    // What closing the window does: whether the counter had finished or not, nothing of it is shown.
    model.stop();
    ASSERT_TRUE(runEventsUntil([&] { return !model.counting(); }));
    EXPECT_FALSE(model.folderTotal());
    EXPECT_EQ(model.sizeText(), QStringLiteral("\u2014"));
    EXPECT_FALSE(model.shortSize());
}

TEST_F(InfoWindowTest, TheRowsOfAFileAndOfItemsWithAndWithoutExtras)
{
    writeText(dir / "file.txt", std::string(1234, 'x'));
    ::chmod((dir / "file.txt").c_str(), 0644);
    FileItem file = stat(dir / "file.txt");
    file.allocatedSize = 4096;
    InfoModel model(file);
    auto rows = rowsOf(model);
    EXPECT_EQ(rows["Size"], QString("1,234 bytes (%1 on disk)").arg(QString::fromStdString(Format::bytes(4096))));
    EXPECT_EQ(rows["Permissions"], "rw-r--r--  (644)");
    EXPECT_EQ(rows["Name"], "file.txt");
    EXPECT_EQ(rows["Path"].toStdString(), dir / "file.txt");
    EXPECT_TRUE(rows.contains("section Sharing & Permissions"));
    EXPECT_FALSE(rows.contains("section More Info"));
    EXPECT_FALSE(rows.contains("Tags"));
    file.allocatedSize.reset();
    EXPECT_EQ(InfoModel(file).sizeText(), "1,234 bytes");

    FileItem::Init init;
    init.location = FileLocation::local("/nowhere/download.zip");
    init.kindDescription = std::string();
    init.tags = {{"Plain", TagColor::none}, {"Red", TagColor::red}};
    init.origin = FileOrigin{{"https://example.org/a.zip", "https://example.org/"}, std::string("q"),
                             std::string("Firefox"), std::nullopt};
    InfoModel downloaded{FileItem(init)};
    rows = rowsOf(downloaded);
    EXPECT_EQ(rows["Kind"], "Document") << "an empty kind description gives the kind's word";
    EXPECT_EQ(rows["Where from"], "https://example.org/a.zip\nhttps://example.org/");
    EXPECT_EQ(rows["Quarantine"], "Quarantined by Firefox");
    EXPECT_EQ(rows["Tags"], "Plain, Red");
    EXPECT_EQ(rows["Owner"], QStringLiteral("\u2014"));
    EXPECT_FALSE(rows.contains("Permissions"));
    init.origin = FileOrigin{};
    EXPECT_FALSE(rowsOf(InfoModel(FileItem(init))).contains("section More Info"));

    FileItem::Init folder;
    folder.location = FileLocation::remote(QUuid::createUuid(), "/srv/folder");
    folder.kind = FileKind::directory;
    folder.size = 4096;
    InfoModel onServer{FileItem(folder)};
    EXPECT_FALSE(onServer.countsContent());
    EXPECT_EQ(onServer.sizeText(), QStringLiteral("\u2014"));
    EXPECT_EQ(onServer.shortSize(), QString::fromStdString(Format::bytes(4096)));
    onServer.load();
    EXPECT_FALSE(onServer.counting()) << "folders on servers are never counted";

    FileItem::Init applications;
    applications.location = FileLocation::applications();
    applications.kind = FileKind::directory;
    InfoModel view{FileItem(applications)};
    EXPECT_TRUE(view.countsContent());
    EXPECT_EQ(rowsOf(view)["Path"], "/Applications");
}

TEST_F(InfoWindowTest, OneWindowPerItemCascadingFromTheKeyWindow)
{
    ::mkdir((dir / "a").c_str(), 0755);
    writeText(dir / "b", "b");
    QWidget main;
    main.setGeometry(100, 100, 800, 600);
    main.show();
    auto activateMain = [&] {
        main.activateWindow();
        return runEventsUntil([&] { return QApplication::activeWindow() == &main; });
    };
    ASSERT_TRUE(activateMain());
    auto* first = InfoWindowController::show(stat(dir / "a"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->windowTitle(), "a Info");
    EXPECT_EQ(first->objectName(), "info-window");
    EXPECT_EQ(first->pos(), main.frameGeometry().topLeft() + QPoint(40, 40));
    ASSERT_TRUE(runEventsUntil([&] { return !first->model()->counting(); }));

    EXPECT_EQ(InfoWindowController::show(stat(dir / "a")), first) << "the same item brings its window forward";
    EXPECT_FALSE(first->model()->counting()) << "and nothing is counted again";
    EXPECT_EQ(log.withMessage("Get Info").size(), 1u);

    ASSERT_TRUE(activateMain());
    auto* second = InfoWindowController::show(stat(dir / "b"));
    EXPECT_NE(second, first);
    EXPECT_EQ(second->pos(), main.frameGeometry().topLeft() + QPoint(62, 62));
    EXPECT_EQ(InfoWindowController::openCount(), 2u);
    auto logged = log.withMessage("Get Info");
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[1].params->at("path"), dir / "b");
    EXPECT_EQ(logged[1].params->at("remote"), "false");

    first->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(InfoWindowController::openCount(), 1u);
    EXPECT_EQ(InfoWindowController::window(FileLocation::local(dir / "a")), nullptr);
    auto* again = InfoWindowController::show(stat(dir / "a"));
    EXPECT_TRUE(again->model()->counting()) << "a reopened window counts afresh";
}

// The window only shows facts: Ctrl+W closes it as it closes a browser window, and Escape as it closes a
// panel, whichever of its texts has the keyboard.
TEST_F(InfoWindowTest, CtrlWAndEscapeCloseTheWindow)
{
    const std::pair<const char*, QKeyCombination> keys[] = {{"Ctrl+W", Qt::ControlModifier | Qt::Key_W},
                                                            {"Escape", QKeyCombination(Qt::Key_Escape)}};
    for (const auto& [name, key] : keys) {
        writeText(dir / "c", "c");
        auto* window = InfoWindowController::show(stat(dir / "c"));
        ASSERT_NE(window, nullptr);
        window->activateWindow();
        ASSERT_TRUE(runEventsUntil([&] { return QApplication::activeWindow() == window; })) << name;
        QWidget* focused = QApplication::focusWidget();
        QTest::keyClick(focused != nullptr && focused->window() == window ? focused : window, key.key(),
                        key.keyboardModifiers());
        QCoreApplication::processEvents();
        EXPECT_EQ(InfoWindowController::window(FileLocation::local(dir / "c")), nullptr) << name;
    }
}

} // namespace
} // namespace sorvel::testing
