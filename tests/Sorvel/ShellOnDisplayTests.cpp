// The program itself on a real X server (Xvfb) with a session bus of its own: it restores a saved set of
// three tabs with two panes, shows it (a screenshot is kept in the build tree for people to look at,
// not compared), quits on the quit signal and saves the same set again; and in a window of two panes it
// copies a tree to the other pane with F5 and undoes and redoes the copy with the keys.
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include <QProcess>
#include <gtest/gtest.h>

#include "Sorvel/State/AppState.h"
#include "tests/Sorvel/DisplayRunSupport.h"
#include "tests/Support/ScratchDir.h"

namespace sorvel::testing {
namespace {

app::TabSnapshot twoPanes(const std::string& left, const std::string& right, bool primary)
{
    app::TabSnapshot tab;
    app::PaneSnapshot first;
    first.location = FileLocation::local(left);
    app::PaneSnapshot second;
    second.location = FileLocation::local(right);
    tab.panes = {first, second};
    tab.secondPaneVisible = true;
    tab.isSavedWindow = primary;
    return tab;
}

TEST(ShellOnDisplay, TheRestoredTwoPaneWindowShowsAndItsTabsSurviveTheQuit)
{
    ScratchDir dir;
    for (auto folder : {"support", "runtime", "Projects", "Photos", "Reports", "Music", "Archive"}) {
        ::mkdir((dir / folder).c_str(), 0700);
    }
    for (auto file : {"Projects/plan.txt", "Projects/budget.ods", "Photos/beach.jpg", "Photos/city.png",
                      "Reports/q1.pdf", "Reports/q2.pdf", "Music/song.ogg"}) {
        writeFile(dir / file, "x");
    }
    ::mkdir((dir / "Reports/2024").c_str(), 0700);

    app::AppState state;
    state.panes = twoPanes(dir / "Projects", dir / "Photos", true).panes;
    state.secondPaneVisible = true;
    state.tabs = std::vector<app::TabSnapshot>{twoPanes(dir / "Projects", dir / "Photos", true),
                                               twoPanes(dir / "Reports", dir / "Music", false),
                                               twoPanes(dir / "Archive", dir / "Music", false)};
    state.selectedTab = 1;
    writeFile(dir / "support/state.json", app::encodeStateDocument(state));

    std::string artefacts = SORVEL_TEST_ARTEFACTS;
    ::mkdir(artefacts.c_str(), 0755);
    std::string shot = artefacts + "/restored-two-pane-window.png";
    ::unlink(shot.c_str());

    QProcess run;
    startOnOwnDisplay(run, dir.path(), QStringLiteral(SORVEL_PEERS_DIR "/shell_on_display.sh"),
                      {QStringLiteral(SORVEL_EXECUTABLE), QStringLiteral("Reports"), QString::fromStdString(shot)});
    ASSERT_TRUE(run.waitForFinished(150000)) << "the run did not end";
    std::string output = run.readAll().toStdString();
    ASSERT_EQ(run.exitCode(), 0) << output;
    EXPECT_NE(output.find("exit 0"), std::string::npos) << output;

    struct stat st {};
    ASSERT_EQ(::stat(shot.c_str(), &st), 0) << output;
    EXPECT_GT(st.st_size, 10000) << "a screenshot of a drawn window";

    auto saved = app::decodeStateDocument(readFile(dir / "support/state.json"));
    ASSERT_TRUE(saved.tabs.has_value());
    ASSERT_EQ(saved.tabs->size(), 3u);
    EXPECT_EQ(saved.selectedTab, 1);
    EXPECT_EQ((*saved.tabs)[1].panes[0].location, FileLocation::local(dir / "Reports"));
    EXPECT_TRUE((*saved.tabs)[1].secondPaneVisible);
    EXPECT_TRUE(saved.secondPaneVisible);
}

TEST(ShellOnDisplay, F5CopiesATreeToTheOtherPaneAndTheKeysUndoAndRedoIt)
{
    ScratchDir dir;
    for (auto folder : {"support", "runtime", "src", "src/tree", "src/tree/sub", "src/tree/sub/deep", "dst"}) {
        ::mkdir((dir / folder).c_str(), 0700);
    }
    const std::vector<std::pair<std::string, std::string>> files{
        {"tree/a.txt", "first"}, {"tree/sub/b.txt", "second"}, {"tree/sub/deep/c.txt", "third"}};
    for (const auto& [name, contents] : files) {
        writeFile(dir / ("src/" + name), contents);
    }
    app::AppState state;
    state.panes = twoPanes(dir / "src", dir / "dst", true).panes;
    state.secondPaneVisible = true;
    writeFile(dir / "support/state.json", app::encodeStateDocument(state));

    std::string artefacts = SORVEL_TEST_ARTEFACTS;
    ::mkdir(artefacts.c_str(), 0755);
    std::string shot = artefacts + "/copied-to-other-pane.png";

    QProcess run;
    startOnOwnDisplay(run, dir.path(), QStringLiteral(SORVEL_PEERS_DIR "/copy_to_other_pane_on_display.sh"),
                      {QStringLiteral(SORVEL_EXECUTABLE), QStringLiteral("src"), QStringLiteral("t"),
                       QString::fromStdString(dir / "dst"), QStringLiteral("tree"), QStringLiteral("sub/deep/c.txt"),
                       QString::fromStdString(shot)});
    ASSERT_TRUE(run.waitForFinished(200000)) << "the run did not end";
    std::string output = run.readAll().toStdString();
    ASSERT_EQ(run.exitCode(), 0) << output;
    for (auto step : {"copied", "undone", "redone", "exit 0"}) {
        EXPECT_NE(output.find(step), std::string::npos) << step << "\n" << output;
    }
    // The redone copy is the whole tree again, and the original stays.
    for (const auto& [name, contents] : files) {
        EXPECT_EQ(readFile(dir / ("dst/" + name)), contents) << name;
        EXPECT_EQ(readFile(dir / ("src/" + name)), contents) << name;
    }
}

} // namespace
} // namespace sorvel::testing
