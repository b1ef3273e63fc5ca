// Quitting the program, under Xvfb, with both panes on a server and a copy between them running: the
// quit cancels the copy, closes the connections and joins every thread before the program's statics go,
// and the program ends with status 0 having said nothing about threads left running (nor, in a build
// with AddressSanitizer, anything else). `make test-asan` runs the same test against that build's
// program many times (SORVEL_QUIT_PROGRAM, SORVEL_QUIT_RUNS).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include <QProcess>

#include "Sorvel/State/AppState.h"
#include "SorvelBase/Paths/AppPaths.h"
#include "tests/Sorvel/DisplayRunSupport.h"
#include "tests/Sorvel/ServerTestSupport.h"
#include "tests/SorvelSSH/SSHAgentPeer.h"
#include "tests/Support/LoopbackSSHD.h"
#include "tests/Support/ScratchDir.h"

namespace sorvel::testing {
namespace {

std::string programUnderTest()
{
    const char* chosen = std::getenv("SORVEL_QUIT_PROGRAM");
    return chosen != nullptr && *chosen != '\0' ? chosen : SORVEL_EXECUTABLE;
}

int runsWanted()
{
    const char* chosen = std::getenv("SORVEL_QUIT_RUNS");
    return chosen != nullptr ? std::max(1, std::atoi(chosen)) : 1;
}

TEST(QuitOnDisplay, QuittingWhileACopyBetweenTwoServerPanesRunsEndsCleanly)
{
    if (ranInAHomeOfItsOwn()) {
        return;
    }
    const std::string home = RealHome::path();
    const std::string source = home + "/src";
    const std::string destination = home + "/dst";
    LoopbackSSHD sshd;
    ssh::test::SSHAgentPeer agent;
    agent.add(sshd.clientKeyPath());

    for (int run = 0; run < runsWanted(); ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        ScratchDir::removeTree(source);
        ScratchDir::removeTree(destination);
        ::mkdir(source.c_str(), 0700);
        ::mkdir(destination.c_str(), 0700);
        // Large enough that the copy still runs when the quit comes, sparse so that it costs no disk.
        std::ofstream(source + "/big.bin").close();
        ASSERT_EQ(::truncate((source + "/big.bin").c_str(), 4LL << 30), 0);

        ScratchDir dir;
        for (auto folder : {"support", "runtime"}) {
            ::mkdir((dir / folder).c_str(), 0700);
        }
        ServerConfig server{QUuid::createUuid(), "Loopback", "127.0.0.1", sshd.port(), LoopbackSSHD::user(),
                            SSHAuthMethod::agent(), std::nullopt};
        app::AppState state;
        state.servers = {server};
        app::PaneSnapshot left;
        left.location = FileLocation::remote(server.id, source);
        app::PaneSnapshot right;
        right.location = FileLocation::remote(server.id, destination);
        state.panes = {left, right};
        state.secondPaneVisible = true;
        writeFile(dir / "support/state.json", app::encodeStateDocument(state));
        writeFile(dir / "support/known_hosts",
                  "[127.0.0.1]:" + std::to_string(sshd.port()) + " " + sshd.hostPublicKey("ed25519") + "\n");

        QProcess quit;
        startOnOwnDisplay(quit, dir.path(), QStringLiteral(SORVEL_PEERS_DIR "/quit_during_transfer_on_display.sh"),
                          {QString::fromStdString(programUnderTest()), QStringLiteral("src"), QStringLiteral("b"),
                           QString::fromStdString(destination), QString::fromStdString(agent.socketPath())});
        const bool ended = quit.waitForFinished(240000);
        const std::string output = quit.readAll().toStdString();
        ASSERT_TRUE(ended) << "the run did not end within 240 s:\n" << output;
        ASSERT_EQ(quit.exitCode(), 0) << output << sshd.log();
        EXPECT_NE(output.find("copying"), std::string::npos) << output;
        EXPECT_NE(output.find("exit 0"), std::string::npos) << output;
        for (const char* report : {"threads still running", "AddressSanitizer", "runtime error:"}) {
            EXPECT_EQ(output.find(report), std::string::npos) << output;
        }
    }
}

} // namespace
} // namespace sorvel::testing
