// The sidebar on a real X server with another program beside it that gives folders away as a file manager
// does (the XDND peer): a folder dragged from it with xdotool becomes a favourite, and dragged onto a
// favourite with Ctrl it is copied there, with Shift moved there.
#include <sys/stat.h>

#include <QProcess>
#include <gtest/gtest.h>

#include "Sorvel/State/AppState.h"
#include "tests/Sorvel/DisplayRunSupport.h"
#include "tests/Support/ScratchDir.h"

namespace sorvel::testing {
namespace {

// Runs the program, with a second program beside it as drag source, through a shell script on its
// own display, and judges the run by what it leaves on disk. The source tree and the state file
// must exist before the script starts. The script's exit code and output are checked first, so a
// failed run reports its own text; then the saved state, the two transferred trees and the missing
// original are examined.
TEST(SidebarOnDisplay, AFolderDraggedFromAnotherProgramBecomesAFavouriteOrIsCopiedOrMoved)
{
    ScratchDir dir;
    for (auto folder : {"support", "runtime", "work", "source", "source/Holiday Photos",
                        "source/Holiday Photos/beach", "copies", "moves"}) {
        ::mkdir((dir / folder).c_str(), 0700);
    }
    writeFile(dir / "source/Holiday Photos/a.jpg", "alpha");
    writeFile(dir / "source/Holiday Photos/beach/b.jpg", std::string(70000, 'b'));
    // The reference copy is taken before the run because the Shift drag takes the source folder
    // away. Both transferred trees are compared with it afterwards.
    const auto original = runTool({"cp", "-a", dir / "source/Holiday Photos", dir / "original"});
    ASSERT_EQ(original.status, 0) << original.output;

    app::AppState state;
    state.panes[0].location = FileLocation::local(dir / "work");
    state.favorites = {app::FavoriteItem::make("copies", FileLocation::local(dir / "copies")),
                       app::FavoriteItem::make("moves", FileLocation::local(dir / "moves"))};
    writeFile(dir / "support/state.json", app::encodeStateDocument(state));

    std::string artefacts = SORVEL_TEST_ARTEFACTS;
    ::mkdir(artefacts.c_str(), 0755);
    QProcess run;
    startOnOwnDisplay(run, dir.path(), QStringLiteral(SORVEL_PEERS_DIR "/sidebar_on_display.sh"),
                      {QStringLiteral(SORVEL_EXECUTABLE), QStringLiteral(SORVEL_XDND_PEER), QStringLiteral("work"),
                       QString::fromStdString(dir / "source"), QString::fromStdString(dir / "copies"),
                       QString::fromStdString(dir / "moves"),
                       QString::fromStdString(artefacts + "/sidebar-drop.png")});
    ASSERT_TRUE(run.waitForFinished(240000)) << "the run did not end";
    const std::string output = run.readAll().toStdString();
    ASSERT_EQ(run.exitCode(), 0) << output;
    EXPECT_NE(output.find("exit 0"), std::string::npos) << output;

    const auto saved = app::decodeStateDocument(readFile(dir / "support/state.json"));
    std::vector<std::string> names;
    for (const auto& favorite : saved.favorites) {
        names.push_back(favorite.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Holiday Photos", "copies", "moves"}));
    // The favourite keeps the path it was made from, even though the later move has removed that
    // folder.
    EXPECT_EQ(saved.favorites.front().location, FileLocation::local(dir / "source/Holiday Photos"));
    for (auto copy : {"copies/Holiday Photos", "moves/Holiday Photos"}) {
        // diff -r ends with 0 only when names and contents agree throughout both trees, so a
        // missing nested photo fails as well.
        const auto same = runTool({"diff", "-r", dir / "original", dir / copy});
        EXPECT_EQ(same.status, 0) << copy << ": " << same.output;
    }
    struct stat st {};
    EXPECT_NE(::stat((dir / "source/Holiday Photos").c_str(), &st), 0) << "the move left its original";
}

} // namespace
} // namespace sorvel::testing
