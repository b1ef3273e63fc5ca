// The session set-up against a scripted server on loopback (tests/peers/smb2_fake_server.py), for
// what smbd cannot be made to do (SMB2SmbdTests.cpp holds the rest): a one-step set-up, short and
// malformed replies, replies that answer another request than their own, interim replies and their
// credits, the credit and write-size bounds, forged and missing reply signatures, a silent server and
// a closed connection.
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "SorvelBase/Concurrency/Task.h"
#include "SorvelCore/Network/SMB2/SMB2Client.h"
#include "SorvelCore/Network/SMB2/SMB2Error.h"
#include "tests/SorvelCore/TestSupport/SMB2FakeServer.h"
#include "tests/SorvelCore/TestSupport/SMB2Failure.h"
#include "tests/Support/PeerProcess.h"
#include "tests/Support/ScratchDir.h"

using namespace sorvel::core;
using sorvel::testing::smb2Failure;

namespace {

using FakeServer = sorvel::testing::SMB2FakeServer;

const SMBCredential alice{"", "alice", "secret"};

} // namespace

TEST(SMB2ClientFakeServer, OneStepSetUpGivesTheTreeConnectMessageTwo)
{
    FakeServer server({"--one-step"});
    auto client = SMB2Client::connect(server.mount(), std::nullopt, 3);
    EXPECT_EQ(client->nextMessageId(), 3u);
    client.reset();
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2]["command"], 3);
    EXPECT_EQ(requests[2]["messageId"], 2);
}

TEST(SMB2ClientFakeServer, CreditsAndWriteSizeAreBounded)
{
    {
        FakeServer server({"--credits", "1"});
        EXPECT_EQ(SMB2Client::connect(server.mount(), std::nullopt, 3)->availableCredits(), 1);
    }
    {
        FakeServer server({"--credits", "1000", "--max-write", "4096"});
        auto client = SMB2Client::connect(server.mount(), std::nullopt, 3);
        EXPECT_EQ(client->availableCredits(), 512);
        EXPECT_EQ(client->maxWriteSize(), 65'536u);
    }
    {
        // An interim reply before the NEGOTIATE reply is skipped, and its credits count.
        FakeServer server({"--interim", "--credits", "10"});
        EXPECT_EQ(SMB2Client::connect(server.mount(), std::nullopt, 3)->availableCredits(), 5 * 10 - 3);
    }
}

TEST(SMB2ClientFakeServer, RefusedReplies)
{
    struct Case {
        std::vector<std::string> options;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{"--pending-no-async"}, "ntStatus(0x00000103)"},
        {{"--short", "frame63"}, "protocolError(Invalid NBSS frame length: 63)"},
        {{"--short", "negotiate"}, "ntStatus(0x00000000)"},
        {{"--short", "challenge"}, "protocolError(Short SESSION_SETUP challenge)"},
        {{"--short", "tree"}, "ntStatus(0x00000000)"},
        {{"--close"}, "connectionFailed(EOF)"},
        // A reply is the answer only to the request of its own command and message id.
        {{"--wrong-reply", "negotiate:id"},
         "protocolError(Reply of command 0x0000 for message 1 to a request of command 0x0000 for message 0)"},
        {{"--wrong-reply", "interim:id"},
         "protocolError(Reply of command 0x0000 for message 5 to a request of command 0x0000 for message 0)"},
        {{"--wrong-reply", "session:id"},
         "protocolError(Reply of command 0x0001 for message 2 to a request of command 0x0001 for message 1)"},
        {{"--wrong-reply", "session:command"},
         "protocolError(Reply of command 0x0003 for message 1 to a request of command 0x0001 for message 1)"},
        {{"--wrong-reply", "tree:id"},
         "protocolError(Reply of command 0x0003 for message 4 to a request of command 0x0003 for message 3)"},
        {{"--wrong-reply", "tree:command"},
         "protocolError(Reply of command 0x0001 for message 3 to a request of command 0x0003 for message 3)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.front());
        FakeServer server(c.options);
        EXPECT_EQ(smb2Failure([&] { SMB2Client::connect(server.mount(true), alice, 3); }), c.expected);
    }
    FakeServer server({"--short", "secbuf"});
    EXPECT_EQ(smb2Failure([&] { SMB2Client::connect(server.mount(true), alice, 3); }).rfind("protocolError(Invalid security buffer", 0), 0u);
    // Only a dialect the NEGOTIATE offered is one the client speaks, whoever logs in.
    for (const char* dialect : {"0x0311", "0xFFFF"}) {
        for (const bool guest : {true, false}) {
            SCOPED_TRACE(std::string(dialect) + (guest ? " guest" : " user"));
            FakeServer chooser({"--dialect", dialect});
            EXPECT_EQ(smb2Failure([&] {
                          SMB2Client::connect(chooser.mount(!guest), guest ? std::nullopt : std::optional(alice), 3);
                      }),
                      std::string("protocolError(Dialect ") + dialect + " was not offered)");
        }
    }
}

TEST(SMB2ClientFakeServer, SignedSessionRefusesUnverifiedReplies)
{
    for (const char* kind : {"forged", "missing"}) {
        SCOPED_TRACE(kind);
        FakeServer server({"--security-mode", "0x3", "--tree-signature", kind});
        EXPECT_EQ(smb2Failure([&] { SMB2Client::connect(server.mount(true), alice, 3); }),
                  "protocolError(Missing or invalid SMB2 reply signature)");
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 4u);
        EXPECT_EQ(requests[3]["command"], 3);
        EXPECT_EQ(requests[3]["signed"], true);
        EXPECT_EQ(requests[3]["flags"].get<int>() & 0x8, 0x8);
    }
}

TEST(SMB2ClientFakeServer, UserWithoutCredentialOpensNothing)
{
    SMBMountInfo mount;
    mount.host = "127.0.0.1";
    mount.port = 9; // nothing is opened, so nothing needs to listen
    mount.share = "share";
    mount.username = "alice";
    EXPECT_EQ(smb2Failure([&] { SMB2Client::connect(mount, std::nullopt, 3); }), "unsupported");
}

TEST(SMB2ClientFakeServer, SilentServerEndsAtTheLimitAndCancellationEndsAtOnce)
{
    {
        FakeServer server({"--silent"});
        SMB2Client::Limits limits;
        limits.setupReply = std::chrono::milliseconds(300);
        EXPECT_EQ(smb2Failure([&] { SMB2Client::connect(server.mount(), std::nullopt, 3, limits); }),
                  "connectionFailed(receive timeout)");
    }
    FakeServer server({"--silent"});
    auto task = sorvel::spawn([&] {
        try {
            SMB2Client::connect(server.mount(), std::nullopt, 3);
        } catch (const sorvel::CancellationError&) {
            return true;
        }
        return false;
    });
    server.awaitRequest(); // the client now waits for the NEGOTIATE reply
    task.cancel();
    EXPECT_TRUE(task.get());
}
