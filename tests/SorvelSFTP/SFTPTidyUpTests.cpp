// The clean-up requests of a failed or cancelled transfer against a server that answers slowly and one
// that answers nothing: the slow one is waited for, the frozen one is given up after the bounded wait,
// its session failing as a lost connection so that every other wait on it ends too.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>

#include "SorvelBase/Concurrency/Task.h"
#include "SorvelBase/Issues/TransferIssue.h"
#include "SorvelSFTP/Session/SFTPConnection.h"
#include "tests/SorvelSFTP/SFTPTestSupport.h"
#include "tests/SorvelSFTP/TransferRig.h"

using namespace sorvel;
using namespace sorvel::sftp;
using namespace sorvel::sftp::test;

TEST(SFTPTidyUp, ASlowServerIsWaitedForAndAFrozenOneGivenUpAsALostConnection)
{
    const struct {
        const char* name;
        std::vector<std::string> wrapper;
        bool freeze;
    } cases[] = {
        // Every reply held 2 s: slower than any clean-up wants, but an answer.
        {"slow", {"python3", std::string(SORVEL_PEERS_DIR) + "/sftp_relay.py", "--delay-replies", "2", "--"}, false},
        {"frozen", {}, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        TransferRig rig(test.wrapper);
        writeRandom(rig.remote + "/file", 1000, 1);
        auto& conn = *rig.client->connection();
        const auto handle = conn.open(rig.remote + "/file", SFTPOpenFlags::read);
        if (test.freeze) {
            rig.server->kill(SIGSTOP);
        }
        // A read left waiting, as a cancelled download leaves its reads.
        auto waiting = conn.start(SFTPRequest::read(handle, 0, 1000));
        auto closed = conn.tidyUp(SFTPRequest::close(handle));
        if (test.freeze) {
            rig.server->kill(SIGCONT);
            EXPECT_FALSE(closed);
            ASSERT_NE(conn.sessionFailure(), nullptr);
            EXPECT_TRUE(TransferIssue::from(conn.sessionFailure(), TransferIssue::Stage::remote, "").isConnectionLoss());
            // The read waiting meanwhile has ended with the session.
            EXPECT_TRUE(waiting->isFulfilled());
            EXPECT_ANY_THROW(waiting->value());
            EXPECT_FALSE(conn.tidyUp(SFTPRequest::stat(rig.remote + "/file")));
        } else {
            ASSERT_TRUE(closed);
            EXPECT_EQ(closed->statusCode(), SFTPStatusCode::ok);
            EXPECT_EQ(conn.sessionFailure(), nullptr);
            EXPECT_NO_THROW(waiting->value());
        }
    }
}

// Two clean-ups of the same session overlap: the first ends while the second still runs, and only
// then the server freezes. The second is watched all the same and given up within the bound, as it is
// alone; a watch that ended with the first clean-up would leave it waiting for the keepalive.
TEST(SFTPTidyUp, AnOverlappingCleanUpKeepsItsBoundAfterTheFirstOneEnds)
{
    TransferRig rig;
    writeRandom(rig.remote + "/file", 1000, 1);
    auto& conn = *rig.client->connection();
    std::atomic<int> running{0};
    std::atomic<bool> firstMayEnd{false};
    std::atomic<bool> secondMaySend{false};
    auto first = spawn([&] {
        conn.tidyingUp([&] {
            ++running;
            waitUntil([&] { return firstMayEnd.load(); });
        });
    });
    // The first is under way before the second starts.
    ASSERT_TRUE(waitUntil([&] { return running == 1; }));
    auto second = spawn([&] {
        return conn.tidyingUp([&] {
            ++running;
            waitUntil([&] { return secondMaySend.load(); });
            // A clean-up's own wait: no bound of its own but the watch's.
            return conn.start(SFTPRequest::stat(rig.remote + "/file"))->takeValue().statusCode();
        });
    });
    // Both run before the first ends.
    ASSERT_TRUE(waitUntil([&] { return running == 2; }));
    firstMayEnd = true;
    ASSERT_TRUE(waitUntil([&] { return first.isFinished(); }));
    rig.server->kill(SIGSTOP);
    secondMaySend = true;
    const auto bound = SFTPConnection::tidyUpAnswerWait + std::chrono::seconds(25);
    const bool ended = waitUntil([&] { return second.isFinished(); }, bound);
    rig.server->kill(SIGCONT);
    ASSERT_TRUE(waitUntil([&] { return second.isFinished(); }, std::chrono::seconds(120)));
    EXPECT_TRUE(ended) << "the second clean-up waited beyond its bound";
    EXPECT_ANY_THROW(second.get());
    ASSERT_NE(conn.sessionFailure(), nullptr);
    EXPECT_TRUE(
        TransferIssue::from(conn.sessionFailure(), TransferIssue::Stage::remote, "").isConnectionLoss());
}
