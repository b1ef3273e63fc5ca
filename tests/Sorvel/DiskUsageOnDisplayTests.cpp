// The program itself on a real X server (Xvfb): Ctrl+Alt+U in the main window opens the disk-usage
// window (xdotool), whose frame is then kept in the state the program saves as it quits. A screenshot
// is kept in the build tree for people to look at, not compared.
#include <sys/stat.h>

#include <string>

#include <QProcess>
#include <gtest/gtest.h>

#include "Sorvel/State/AppState.h"
#include "Sorvel/State/WindowFrame.h"
#include "tests/Sorvel/DisplayRunSupport.h"
#include "tests/Support/ScratchDir.h"

namespace sorvel::testing {
namespace {

TEST(DiskUsageOnDisplay, CtrlAltUOpensTheWindowAndItsFrameIsKept)
{
    ScratchDir dir;
    for (auto folder : {"support", "runtime", "Projects"}) {
        ::mkdir((dir / folder).c_str(), 0700);
    }
    writeFile(dir / "Projects/plan.txt", "x");
    app::AppState state;
    app::PaneSnapshot pane;
    pane.location = FileLocation::local(dir / "Projects");
    state.panes = {pane};
    writeFile(dir / "support/state.json", app::encodeStateDocument(state));

    std::string artefacts = SORVEL_TEST_ARTEFACTS;
    ::mkdir(artefacts.c_str(), 0755);
    std::string shot = artefacts + "/diskusage-from-main-window.png";
    ::unlink(shot.c_str());

    QProcess run;
    startOnOwnDisplay(run, dir.path(), QStringLiteral(SORVEL_PEERS_DIR "/diskusage_program_on_display.sh"),
                      {QStringLiteral(SORVEL_EXECUTABLE), QStringLiteral("Projects"), QString::fromStdString(shot)});
    ASSERT_TRUE(run.waitForFinished(150000)) << "the run did not end";
    std::string output = run.readAll().toStdString();
    ASSERT_EQ(run.exitCode(), 0) << output;
    EXPECT_NE(output.find("opened"), std::string::npos) << output;
    EXPECT_NE(output.find("exit 0"), std::string::npos) << output;

    struct stat st {};
    ASSERT_EQ(::stat(shot.c_str(), &st), 0) << output;
    EXPECT_GT(st.st_size, 10000) << "a screenshot of drawn windows";

    auto saved = app::decodeStateDocument(readFile(dir / "support/state.json"));
    ASSERT_TRUE(saved.diskUsageWindowFrame.has_value()) << output;
    auto size = app::WindowFrame::savedSize(*saved.diskUsageWindowFrame);
    ASSERT_TRUE(size.has_value()) << *saved.diskUsageWindowFrame;
    EXPECT_EQ(*size, QSizeF(1000, 720)) << *saved.diskUsageWindowFrame;
}

} // namespace
} // namespace sorvel::testing
