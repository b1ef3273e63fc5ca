// tests/peers/offline.sh, which the tests that launch the program run it under: the command sees only
// loopback, up, reaches no other address, and runs as the same user, for root and for an ordinary user
// (nobody, running a copy of the script from a folder every user may enter).
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/Support/AsNobody.h"
#include "tests/Support/ScratchDir.h"

using namespace sorvel::testing;

TEST(OfflineRun, TheCommandSeesOnlyLoopbackAndRunsAsTheSameUser)
{
    ScratchDir reachable;
    ::chmod(reachable.path().c_str(), 0755);
    const std::string script = reachable / "offline.sh";
    writeFile(script, readFile(SORVEL_PEERS_DIR "/offline.sh"), 0755);
    const std::string probe = "id -u; ip -o link show; ip route get 192.0.2.1 2>&1; ip route get 127.0.0.1 >/dev/null && echo loopback";
    for (uid_t user : {::geteuid(), nobody}) {
        SCOPED_TRACE("as " + std::to_string(user));
        std::vector<std::string> command;
        if (user != ::geteuid()) {
            command = asUserPrefix(user);
        }
        for (const std::string& part : {script, std::string("sh"), std::string("-c"), probe}) {
            command.push_back(part);
        }
        const ToolResult result = runTool(command);
        ASSERT_EQ(result.status, 0) << result.output;
        EXPECT_TRUE(result.output.starts_with(std::to_string(user) + "\n")) << result.output;
        EXPECT_NE(result.output.find("1: lo: <LOOPBACK,UP"), std::string::npos) << result.output;
        EXPECT_EQ(result.output.find("2: "), std::string::npos) << "no interface but loopback\n" << result.output;
        EXPECT_NE(result.output.find("Network is unreachable"), std::string::npos) << result.output;
        EXPECT_TRUE(result.output.ends_with("loopback\n")) << result.output;
    }
}
