// The disk-usage window in a process of its own on an X server, driven with xdotool
// (tests/peers/diskusage_on_display.sh): Ctrl+R scans a folder whose top rows must hold what
// `du -x -B1 -d1` counts less the folders' own blocks, a loop-mounted ext4 image joins the volume picker
// and leaves it when unmounted, and Escape cancels a first scan back to idle.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

#include <QProcess>
#include <gtest/gtest.h>

#include "tests/Sorvel/DisplayRunSupport.h"
#include "tests/SorvelDiskUsageUI/UITestSupport.h"
#include "tests/Support/ScratchDir.h"

namespace sorvel::testing {
namespace {

std::vector<std::string> linesOf(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(prefix, 0) == 0) {
            found.push_back(line.substr(prefix.size()));
        }
    }
    return found;
}

TEST(WindowOnDisplay, CtrlRScansAFolderAMountJoinsThePickerAndEscapeCancels)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting the ext4 image needs root, as CI has";
    }
    ScratchDir dir;
    for (auto folder : {"support", "runtime", "work", "tree", "tree/photos", "tree/photos/raw", "tree/music",
                        "tree/music/a", "tree/music/a/b", "tree/notes"}) {
        ::mkdir((dir / folder).c_str(), 0700);
    }
    writeFile(dir / "tree/photos/one.jpg", std::string(200000, 'p'));
    writeFile(dir / "tree/photos/two.jpg", std::string(3000, 'q'));
    writeFile(dir / "tree/photos/raw/three.raw", std::string(50000, 'r'));
    writeFile(dir / "tree/music/a/b/song.flac", std::string(700000, 's'));
    writeFile(dir / "tree/notes/list.txt", std::string(90000, 'n'));
    writeFile(dir / "tree/top.txt", "hello");

    std::string artefacts = SORVEL_TEST_ARTEFACTS;
    ::mkdir(artefacts.c_str(), 0755);
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("SORVEL_APP_SUPPORT"), QString::fromStdString(dir / "support"));
    extra.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(dir / "runtime"));
    QProcess run;
    startOnDisplay(run, DisplayKind::x11,
                   {QStringLiteral(SORVEL_PEERS_DIR "/diskusage_on_display.sh"), QStringLiteral(SORVEL_DISKUSAGE_HARNESS),
                    QString::fromStdString(dir / "tree"), QString::fromStdString(dir / "work"),
                    QString::fromStdString(artefacts + "/diskusage")},
                   extra);
    ASSERT_TRUE(run.waitForFinished(240000)) << "the run did not end";
    const std::string output = run.readAll().toStdString();
    ASSERT_NE(output.find("exit 0"), std::string::npos) << output;

    // The top rows against du: each folder's bytes without the blocks of the folders themselves.
    const auto du = runTool({"du", "-x", "-B1", "-d1", dir / "tree"});
    ASSERT_EQ(du.status, 0) << du.output;
    std::map<std::string, std::int64_t> expected;
    std::istringstream duLines(du.output);
    for (std::string line; std::getline(duLines, line);) {
        const auto tab = line.find('\t');
        const std::filesystem::path path = line.substr(tab + 1);
        if (path != std::filesystem::path(dir / "tree")) {
            expected[path.filename()] = std::stoll(line.substr(0, tab)) - diskusage::testing::folderBlocks(path);
        }
    }
    std::map<std::string, std::int64_t> shown;
    std::vector<std::int64_t> order;
    for (const auto& row : linesOf(output, "row: 1 ")) {
        const auto space = row.find(' ');
        const std::int64_t bytes = std::stoll(row.substr(0, space));
        order.push_back(bytes);
        const std::string name = row.substr(space + 1);
        if (expected.contains(name)) {
            shown[name] = bytes;
        }
    }
    EXPECT_EQ(shown, expected) << output;
    EXPECT_TRUE(std::is_sorted(order.rbegin(), order.rend())) << "largest first: " << output;

    // The picker's list gained the mount point and lost it again.
    const auto volumes = linesOf(output, "volume: ");
    const std::string mountPoint = dir / "work/mnt";
    EXPECT_NE(std::find(volumes.begin(), volumes.end(), mountPoint), volumes.end()) << output;
    const auto afterUnmount = output.substr(output.rfind("volume: " + mountPoint));
    EXPECT_GE(linesOf(afterUnmount, "volumes: ").size(), 2u)
        << "no new list after the unmount: " << output;
    EXPECT_EQ(afterUnmount.find("volume: " + mountPoint + "\n", 1), std::string::npos) << output;

    // Escape in a first scan: back to idle, and no result.
    const auto preview = linesOf(output, "preview phase: ");
    EXPECT_EQ(preview, (std::vector<std::string>{"idle", "scanning", "idle"})) << output;
    // The longest stall of the UI thread is in the output for whoever looks; timing is not asserted here.
    EXPECT_EQ(linesOf(output, "longest stall: ").size(), 1u) << output;
}

// Copy Path on a folder whose name is not UTF-8: the clipboard's text/uri-list holds its exact bytes,
// percent-encoded, and its text the name with the bad bytes shown replaced.
TEST(WindowOnDisplay, CopyPathPutsTheFoldersExactBytesOnTheClipboard)
{
    ScratchDir dir;
    const std::string odd = std::string("caf\xE9-") + "\xFF" + "name";
    for (const std::string& folder : {std::string("support"), std::string("runtime"), std::string("work"),
                                     std::string("tree"), "tree/" + odd}) {
        ::mkdir((dir / folder).c_str(), 0700);
    }
    writeFile(dir / ("tree/" + odd + "/big.bin"), std::string(300000, 'b'));
    writeFile(dir / "tree/small.txt", "x");

    QProcessEnvironment extra;
    extra.insert(QStringLiteral("SORVEL_APP_SUPPORT"), QString::fromStdString(dir / "support"));
    extra.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(dir / "runtime"));
    QProcess run;
    startOnDisplay(run, DisplayKind::x11,
                   {QStringLiteral(SORVEL_PEERS_DIR "/diskusage_copy_path_on_display.sh"),
                    QStringLiteral(SORVEL_DISKUSAGE_HARNESS), QString::fromStdString(dir / "tree"), QStringLiteral("1"),
                    QString::fromStdString(dir / "work"), QString::fromStdString(dir / "work/uris"),
                    QString::fromStdString(dir / "work/text")},
                   extra);
    ASSERT_TRUE(run.waitForFinished(120000)) << "the run did not end";
    const std::string output = run.readAll().toStdString();
    ASSERT_NE(output.find("exit 0"), std::string::npos) << output;
    EXPECT_EQ(readFile(dir / "work/uris"), "file://" + dir.path() + "/tree/caf%E9-%FFname\r\n");
    EXPECT_EQ(readFile(dir / "work/text"), dir.path() + "/tree/caf\uFFFD-\uFFFDname");
}

} // namespace
} // namespace sorvel::testing
