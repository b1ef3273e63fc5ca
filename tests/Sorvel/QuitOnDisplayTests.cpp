// Quitting the program, under Xvfb, with both panes on a server and a copy between them running (the
// server answering, or frozen with SIGSTOP), and while a request of the network browser hangs: the quit
// cancels the work, closes the connections and joins every thread before the program's statics go, and
// the program ends with status 0, within the time its quit allows, having said nothing about threads
// left running (nor, in a build with AddressSanitizer, anything else), and with no thread of its own
// left as its last static goes (a library preloaded into it names them). `make test-asan` runs the same
// tests against that build's program many times (SORVEL_QUIT_PROGRAM, SORVEL_QUIT_RUNS).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <QProcess>

#include "Sorvel/App/AppDelegate.h"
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

// The longest a quit may take: the wait for cancelled transfers, then for the shared pool, then for
// each stage of the end of main, with room for a loaded machine and a sanitizer's slower run.
constexpr int quitLimitMs = app::AppDelegate::cancelledTransfersWaitMs + app::AppDelegate::poolWaitAtExitMs +
                            3 * int(app::AppDelegate::stageWaitAtExit.count()) + 15000;

// What a quit run printed says it ended well: status 0, within the limit, no report of threads left
// running or of a sanitizer, and no thread of the program's own left at the last static. The libraries'
// own threads are all the reporter may name: GLib's workers (its main context's, its D-Bus
// connection's, its thread pools'), which GLib starts for the process and never ends, and Qt's D-Bus
// thread, which Qt's own static has ended by then but, started detached, may still be leaving.
void expectCleanQuit(const std::string& output)
{
    const auto took = output.find("quit took ");
    ASSERT_NE(took, std::string::npos) << output;
    EXPECT_LE(std::stoi(output.substr(took + 10)), quitLimitMs) << output;
    EXPECT_NE(output.find("exit 0"), std::string::npos) << output;
    for (const char* report : {"threads still running", "AddressSanitizer", "runtime error:"}) {
        EXPECT_EQ(output.find(report), std::string::npos) << output;
    }
    const std::string header = "threads at exit: ";
    std::string outlived;
    for (auto at = output.find(header); at != std::string::npos; at = output.find(header, at + 1)) {
        std::istringstream names(output.substr(at + header.size(), output.find('\n', at) - at - header.size()));
        for (std::string name; std::getline(names >> std::ws, name, ',');) {
            if (name != "gmain" && name != "gdbus" && !name.starts_with("pool-") && name != "QDBusConnection") {
                outlived += (outlived.empty() ? "" : ", ") + name;
            }
        }
    }
    EXPECT_EQ(outlived, "") << "threads of the program outlived its statics:\n" << output;
}

// Quits with both panes on the loopback server and a copy between them running; with `freeze`, every
// process of the server's sessions is stopped once the copy runs.
void quitDuringCopy(bool freeze)
{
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

        QStringList command{QStringLiteral("SORVEL_PRELOAD=" SORVEL_THREADS_AT_EXIT)};
        if (freeze) {
            command << QStringLiteral("SORVEL_QUIT_FREEZE=%1").arg(sshd.pid());
        }
        command << QStringLiteral(SORVEL_PEERS_DIR "/quit_during_transfer_on_display.sh")
                << QString::fromStdString(programUnderTest()) << QStringLiteral("src") << QStringLiteral("b")
                << QString::fromStdString(destination) << QString::fromStdString(agent.socketPath());
        QProcess quit;
        startOnOwnDisplay(quit, dir.path(), QStringLiteral("/usr/bin/env"), command);
        const bool ended = quit.waitForFinished(240000);
        const std::string output = quit.readAll().toStdString();
        ASSERT_TRUE(ended) << "the run did not end within 240 s:\n" << output;
        ASSERT_EQ(quit.exitCode(), 0) << output << sshd.log();
        EXPECT_NE(output.find("copying"), std::string::npos) << output;
        EXPECT_EQ(output.find("frozen") != std::string::npos, freeze) << output;
        expectCleanQuit(output);
    }
}

TEST(QuitOnDisplay, QuittingWhileACopyBetweenTwoServerPanesRunsEndsCleanly)
{
    if (ranInAHomeOfItsOwn()) {
        return;
    }
    quitDuringCopy(false);
}

TEST(QuitOnDisplay, QuittingWhileACopyToAFrozenServerRunsEndsCleanlyWithinTheQuitsTime)
{
    if (ranInAHomeOfItsOwn()) {
        return;
    }
    quitDuringCopy(true);
}

// The network browser's request for a device's name hangs (the device, on loopback of the test's own
// network, never answers it) when the quit comes.
TEST(QuitOnDisplay, QuittingWhileARequestToADeviceHangsEndsCleanlyWithinTheQuitsTime)
{
    if (ranInAHomeOfItsOwn()) {
        return;
    }
    for (int run = 0; run < runsWanted(); ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        ScratchDir dir;
        for (auto folder : {"support", "runtime", "device"}) {
            ::mkdir((dir / folder).c_str(), 0700);
        }
        QProcess quit;
        startOnOwnDisplay(quit, dir.path(), QStringLiteral("/usr/bin/env"),
                          {QStringLiteral("SORVEL_PRELOAD=" SORVEL_THREADS_AT_EXIT),
                           QStringLiteral(SORVEL_PEERS_DIR "/quit_during_fetch_on_display.sh"),
                           QString::fromStdString(programUnderTest()), QString::fromStdString(dir / "device")});
        const bool ended = quit.waitForFinished(240000);
        const std::string output = quit.readAll().toStdString();
        ASSERT_TRUE(ended) << "the run did not end within 240 s:\n" << output;
        ASSERT_EQ(quit.exitCode(), 0) << output << readFile(dir / "device/device.log");
        EXPECT_NE(output.find("fetching"), std::string::npos) << output;
        expectCleanQuit(output);
    }
}

} // namespace
} // namespace sorvel::testing
