// Channel flow control against Dropbear's server on loopback, with small receive windows on either
// side: what is written through `cat` on the server comes back byte for byte while the writer waits for
// the server's window adjusts and the reader gives the client's window back, all of it answered on the
// socket's reader thread. Dropbear ends a connection whose client sends past its window or maximum
// packet, so a complete echo and exit status 0 also show that neither was passed.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "SorvelBase/Concurrency/Task.h"
#include "SorvelSSH/Channels/SSHSessionChannel.h"
#include "SorvelSSH/Transport/SSHClient.h"
#include "tests/SorvelSSH/SSHClientTestSupport.h"
#include "tests/SorvelSSH/SSHTestSupport.h"
#include "tests/Support/LogRecorder.h"
#include "tests/Support/LoopbackDropbear.h"

namespace sorvel::ssh {
namespace {

struct WindowCase {
    const char* name;
    // Dropbear's arguments: "-W" sets the window it grants.
    std::vector<std::string> dropbearArguments;
    // The window the client grants; 0 for the connection's default.
    std::uint32_t clientWindow;
};

class DropbearWindows : public ::testing::TestWithParam<WindowCase> {};

TEST_P(DropbearWindows, WhatCatEchoesArrivesByteForByte)
{
    const auto& c = GetParam();
    testing::LoopbackDropbear dropbear(c.dropbearArguments);
    dropbear.authorizeKey(test::loginKey()->openSSHLine());
    test::PrivateKnownHosts knownHosts;
    auto options = test::loopbackOptions(dropbear.port(), knownHosts.store(), testing::LoopbackDropbear::user());
    if (c.clientWindow != 0) {
        options.localWindowSize = c.clientWindow;
    }
    testing::LogRecorder log;
    auto client = SSHClient::connect(options, std::make_shared<test::RecordingVerifier>(), nullptr, test::testLogin());
    auto channel = client->openExec("cat", 20);

    std::mt19937 random(11);
    Bytes payload(3 * 1024 * 1024 + 17);
    for (auto& b : payload) {
        b = static_cast<std::uint8_t>(random());
    }
    auto reader = spawn([&] { return test::readAll(*channel); });
    // Writes of sizes that fit no window or packet evenly, one byte among them.
    const std::size_t sizes[] = {1, 4'099, 65'537, 300'001, 7};
    std::size_t offset = 0;
    for (std::size_t i = 0; offset < payload.size(); ++i) {
        const std::size_t n = std::min(sizes[i % std::size(sizes)], payload.size() - offset);
        channel->write(ByteView(payload).subspan(offset, n));
        offset += n;
    }
    channel->sendEOF();
    const Bytes echoed = reader.get();
    EXPECT_EQ(echoed.size(), payload.size());
    EXPECT_TRUE(echoed == payload);
    EXPECT_EQ(channel->exitStatus(), 0);
    channel->close();
    client->disconnect();
    EXPECT_TRUE(log.withMessage("server exceeded channel window").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DropbearWindows,
    ::testing::Values(WindowCase{"ServerWindow2048ClientWindow16KiB", {"-W", "2048"}, 16'384},
                      WindowCase{"ServerWindow8192", {"-W", "8192"}, 0},
                      WindowCase{"DefaultWindows", {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace sorvel::ssh
