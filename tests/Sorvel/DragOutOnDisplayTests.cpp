// Dragging out and opening server files on a real X server beside another program that takes drops as a
// file manager does (the XDND peer): a local file dragged onto it arrives, a server file dropped on it
// arrives through the program's own copy started from the drag and answered by direct save, and a server
// file opened in the fixture editor and saved by rename there is offered for upload and copied back onto
// the server.
#include <sys/stat.h>

#include <QProcess>
#include <gtest/gtest.h>

#include "tests/Sorvel/DisplayRunSupport.h"
#include "tests/Support/ScratchDir.h"

namespace sorvel::testing {
namespace {

std::string sha256Of(const std::string& path)
{
    return runTool({"sh", "-c", "sha256sum < \"$1\"", "sh", path}).output;
}

TEST(DragOutOnDisplay, FilesDraggedOntoAnotherProgramArriveAndAnEditedServerFileIsUploaded)
{
    ScratchDir dir;
    for (auto folder : {"support", "runtime", "local", "server", "drop", "data", "data/applications", "config",
                        "cache"}) {
        ::mkdir((dir / folder).c_str(), 0700);
    }
    writeFile(dir / "local/local.txt", "a local file\n");
    ASSERT_EQ(runTool({"sh", "-c", "head -c 3000000 /dev/urandom > \"$1\"", "sh", dir / "server/server.bin"}).status, 0);
    writeFile(dir / "server/draft.txt", "as on the server\n");
    // The fixture editor is the user's application for plain text.
    writeFile(dir / "data/applications/sorvel-fixture-editor.desktop",
              "[Desktop Entry]\nType=Application\nName=Fixture Editor\nExec=" + std::string(SORVEL_PEERS_DIR) +
                  "/fixture_editor.sh %f\nMimeType=text/plain;\n");
    writeFile(dir / "config/mimeapps.list", "[Default Applications]\ntext/plain=sorvel-fixture-editor.desktop\n");
    ASSERT_EQ(runTool({"update-desktop-database", dir / "data/applications"}).status, 0);

    std::string artefacts = SORVEL_TEST_ARTEFACTS;
    ::mkdir(artefacts.c_str(), 0755);
    QProcess run;
    startOnOwnDisplay(run, dir.path(), QStringLiteral(SORVEL_PEERS_DIR "/dragout_on_display.sh"),
                      {QStringLiteral(SORVEL_DRAGOUT_HARNESS), QStringLiteral(SORVEL_XDND_PEER),
                       QString::fromStdString(dir.path()), QString::fromStdString(dir / "local"),
                       QString::fromStdString(dir / "server"), QString::fromStdString(dir / "drop"),
                       QString::fromStdString(artefacts + "/dragout.png")});
    ASSERT_TRUE(run.waitForFinished(300000)) << "the run did not end";
    const std::string output = run.readAll().toStdString();
    ASSERT_NE(output.find("exit 0"), std::string::npos) << output;

    EXPECT_EQ(readFile(dir / "drop/local.txt"), "a local file\n");
    EXPECT_EQ(sha256Of(dir / "drop/server.bin"), sha256Of(dir / "server/server.bin"));
    EXPECT_NE(output.find("copy dragOut into " + dir / "drop"), std::string::npos)
        << "the server file came through a copy started by the drag\n" << output;
    EXPECT_EQ(output.find("copy dragOut into " + dir / "server"), std::string::npos) << output;
    EXPECT_NE(output.find("peer copied " + dir / "drop/local.txt\n"), std::string::npos) << output;
    EXPECT_NE(output.find("peer xds S file://" + dir / "drop/server.bin\n"), std::string::npos)
        << "the program's copy answered the direct save\n" << output;

    const auto editor = readFile(dir / "editor.log");
    ASSERT_EQ(editor.rfind(dir / "cache/Sorvel/remote/", 0), 0u) << "the editor opened the cached copy: " << editor;
    const auto copy = editor.substr(0, editor.find('\n'));
    EXPECT_EQ(readFile(copy), "edited on the desktop\nas on the server\n");
    EXPECT_NE(output.find("edited " + copy), std::string::npos) << output;
    EXPECT_NE(output.find("copy app into " + dir / "server"), std::string::npos) << output;
    EXPECT_NE(output.find("upload succeeded"), std::string::npos) << output;
    EXPECT_EQ(sha256Of(dir / "server/draft.txt"), sha256Of(copy));
}

} // namespace
} // namespace sorvel::testing
