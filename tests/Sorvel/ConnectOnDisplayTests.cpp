// Connecting to a server from the window, as a user does, under Xvfb: Ctrl+K, the connect sheet typed
// into with xdotool, "Trust and Connect" on the unknown-server alert; the pane then shows the server's
// home, and the server, its host key and the pane's place survive the quit.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QProcess>

#include "Sorvel/State/AppState.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelBase/Paths/AppPaths.h"
#include "tests/Sorvel/ServerTestSupport.h"
#include "tests/Sorvel/DisplayRunSupport.h"
#include "tests/SorvelSSH/SSHAgentPeer.h"
#include "tests/Support/LoopbackSSHD.h"
#include "tests/Support/ScratchDir.h"

namespace sorvel::testing {
namespace {

// In a home of the test's own, which sshd gives the session too: the pane lists what is put there.
TEST(ConnectOnDisplay, CtrlKTheSheetAndTrustAndConnectShowTheServersHome)
{
    if (ranInAHomeOfItsOwn()) {
        return;
    }
    const std::string home = RealHome::path();
    for (auto file : {"notes.txt", "report.pdf"}) {
        writeFile(home + "/" + file, "x");
    }
    ::mkdir((home + "/Projects").c_str(), 0700);
    ScratchDir dir;
    for (auto folder : {"support", "runtime", "Start"}) {
        ::mkdir((dir / folder).c_str(), 0700);
    }
    app::AppState state;
    app::PaneSnapshot pane;
    pane.location = FileLocation::local(dir / "Start");
    state.panes = {pane};
    writeFile(dir / "support/state.json", app::encodeStateDocument(state));

    LoopbackSSHD sshd;
    ssh::test::SSHAgentPeer agent;
    agent.add(sshd.clientKeyPath());
    std::string artefacts = SORVEL_TEST_ARTEFACTS;
    ::mkdir(artefacts.c_str(), 0755);
    std::string shot = artefacts + "/connected-to-server.png";
    ::unlink(shot.c_str());

    QProcess run;
    startOnOwnDisplay(run, dir.path(), QStringLiteral(SORVEL_PEERS_DIR "/connect_on_display.sh"),
                      {QStringLiteral(SORVEL_EXECUTABLE), QStringLiteral("Start"),
                       QString::fromStdString(agent.socketPath()), QStringLiteral("127.0.0.1"),
                       QString::number(sshd.port()), QString::fromStdString(LoopbackSSHD::user()),
                       QString::fromStdString(RemotePath::lastComponent(home)), QString::fromStdString(shot)});
    ASSERT_TRUE(run.waitForFinished(280000)) << "the run did not end within 280 s";
    std::string output = run.readAll().toStdString();
    ASSERT_EQ(run.exitCode(), 0) << output << sshd.log();
    EXPECT_NE(output.find("exit 0"), std::string::npos) << output;

    auto saved = app::decodeStateDocument(readFile(dir / "support/state.json"));
    ASSERT_EQ(saved.servers.size(), 1u);
    const auto& server = saved.servers[0];
    EXPECT_EQ(server.host, "127.0.0.1");
    EXPECT_EQ(server.port, sshd.port());
    EXPECT_EQ(server.username, LoopbackSSHD::user());
    EXPECT_EQ(server.auth, SSHAuthMethod::agent());
    auto panes = saved.tabs ? (*saved.tabs)[saved.selectedTab.value_or(0)].panes : saved.panes;
    ASSERT_FALSE(panes.empty());
    EXPECT_EQ(panes[0].location, FileLocation::remote(server.id, home));
    EXPECT_NE(readFile(dir / "support/known_hosts").find("[127.0.0.1]:" + std::to_string(sshd.port()) + " "),
              std::string::npos);
    EXPECT_TRUE(sshd.logShows("Accepted publickey for " + LoopbackSSHD::user()));
}

} // namespace
} // namespace sorvel::testing
