// Clean-ups against a server frozen with SIGSTOP at the point where they wait for it: the closes and the
// removal after a cancelled copy within the server, the put-back of a replaced item, and the tar pipe's
// end with the removal of its staged tree; and a copy's new file whose creation is not answered (a relay
// keeps the answer). Each ends after the bounded wait of
// every clean-up, its session failed as a lost connection, and nothing that stood before is lost; the
// server runs again only after the bound, so a wait without end fails the test instead of hanging it.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Concurrency/Task.h"
#include "SorvelBase/Errors/IsCancellation.h"
#include "SorvelBase/Issues/TransferIssue.h"
#include "SorvelLog/Transfer/TransferContext.h"
#include "SorvelSFTP/Provider/SFTPFileProvider.h"
#include "SorvelSFTP/Session/SFTPConnection.h"
#include "tests/SorvelSFTP/SFTPTestSupport.h"
#include "tests/SorvelSFTP/TarPipeRig.h"
#include "tests/SorvelSFTP/TransferRig.h"
#include "tests/Support/LogRecorder.h"
#include "tests/Support/ScratchDir.h"

using namespace sorvel;
using namespace sorvel::sftp;
using namespace sorvel::sftp::test;
namespace support = sorvel::testing;

namespace {

// Every clean-up gives a server that answers nothing this long, and a little more on a loaded machine.
constexpr auto bound = SFTPConnection::tidyUpAnswerWait + std::chrono::seconds(25);

bool lostConnection(const SFTPConnection& connection)
{
    const auto failure = connection.sessionFailure();
    return failure && TransferIssue::from(failure, TransferIssue::Stage::remote, "").isConnectionLoss();
}

// Waits for `task` within the bound; when it did not end, lets the server run again (`thaw`) so that it
// ends and the test can fail rather than hang.
template <typename T, typename Thaw> bool endsWithinTheBound(Task<T>& task, Thaw thaw)
{
    const bool ended = waitUntil([&] { return task.isFinished(); }, std::chrono::duration_cast<std::chrono::seconds>(bound));
    if (!ended) {
        thaw();
        waitUntil([&] { return task.isFinished(); }, std::chrono::seconds(120));
    }
    return ended;
}

} // namespace

// A copy within the server, cancelled while the frozen server holds its data: the server's own copy
// (copy-data) and the streamed one. The server's own copy may be frozen before it answered the new
// file's creation: the file is named all the same. The partial copy is named as left behind.
TEST(FrozenCleanUp, ACancelledCopyWithinTheServerClosesAndRemovesWithinTheBound)
{
    for (const bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "streamed" : "copy-data");
        std::vector<std::string> relay;
        if (streamed) {
            relay = {"python3", std::string(SORVEL_PEERS_DIR) + "/sftp_relay.py", "--drop-extension",
                     "copy-data", "--"};
        }
        TransferRig rig(relay);
        writeRandom(rig.remote + "/big", 256 << 20, 7);
        const auto before = shell("md5sum < '" + rig.remote + "/big'");
        const auto id = QUuid::createUuid();
        SFTPFileProvider provider(id, rig.client);
        std::atomic<std::int64_t> copied{0};
        auto copy = spawn([&] {
            auto binding = TransferContext::bind(rig.context(true));
            provider.copy(FileLocation::remote(id, rig.remote + "/big"), FileLocation::remote(id, rig.remote + "/copy"),
                          [&](std::int64_t bytes) { copied = bytes; });
        });
        ASSERT_TRUE(waitUntil([&] { return support::exists(rig.remote + "/copy") || copy.isFinished(); }));
        if (streamed) {
            ASSERT_TRUE(waitUntil([&] { return copied > 0 || copy.isFinished(); }));
        }
        ASSERT_FALSE(copy.isFinished()) << "the copy ended before the server froze";
        rig.server->kill(SIGSTOP);
        copy.cancel();
        EXPECT_TRUE(endsWithinTheBound(copy, [&] { rig.server->kill(SIGCONT); }));
        EXPECT_ANY_THROW(copy.get());
        EXPECT_TRUE(lostConnection(*rig.client->connection()));
        rig.server->kill(SIGCONT);
        EXPECT_EQ(shell("md5sum < '" + rig.remote + "/big'"), before);
        // Its removal was never confirmed: the partial copy is named as left, never said to be gone.
        std::lock_guard lock(rig.mutex);
        ASSERT_EQ(rig.issues.size(), 1u);
        EXPECT_EQ(rig.issues[0].sourcePath, rig.remote + "/copy");
        EXPECT_EQ(rig.issues[0].stage, TransferIssue::Stage::writeDestination);
        EXPECT_EQ(rig.issues[0].code, static_cast<std::int64_t>(SorvelIssueCode::temporaryFolderLeftover));
    }
}

// A copy within the server whose new file the server made while its answer is kept back by the relay:
// the creation is settled when the copy is cancelled, or when its session ends under it. An answer that
// comes late gives the file to the copy, which removes it; with none, the file is named as left, never
// said to be gone, and the copy still ends within the bound.
TEST(FrozenCleanUp, ANewFileWhoseCreationWasNotAnsweredIsRemovedOrNamed)
{
    const struct {
        const char* name;
        bool cancelled; // else the session ends
        bool answered;  // the kept answer is let through after the Cancel
    } cases[] = {{"cancelled, never answered", true, false},
                 {"cancelled, answered late", true, true},
                 {"the session ends", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        support::ScratchDir marks;
        const auto holds = marks / "holds";
        const auto held = marks / "held";
        const auto release = marks / "release";
        TransferRig rig({"python3", std::string(SORVEL_PEERS_DIR) + "/sftp_relay.py", "--hold", holds, "--"});
        writeRandom(rig.remote + "/big", 1 << 20, 7);
        const auto before = shell("md5sum < '" + rig.remote + "/big'");
        const auto destination = rig.remote + "/copy";
        // Type 3: OPEN.
        support::writeFile(holds, "reply 3 " + destination + " " + held + " " + release + "\n");
        const auto id = QUuid::createUuid();
        SFTPFileProvider provider(id, rig.client);
        auto copy = spawn([&] {
            auto binding = TransferContext::bind(rig.context(true));
            provider.copy(FileLocation::remote(id, rig.remote + "/big"),
                          FileLocation::remote(id, destination), {});
        });
        ASSERT_TRUE(waitUntil([&] { return support::exists(held) || copy.isFinished(); })) << "the open held";
        ASSERT_TRUE(waitUntil([&] { return support::exists(destination) || copy.isFinished(); }))
            << "the server made the file";
        ASSERT_FALSE(copy.isFinished());
        if (c.cancelled) {
            copy.cancel();
        } else {
            rig.server->kill(SIGKILL);
        }
        if (c.answered) {
            // The copy has seen its Cancel by then; had it not, it would remove the file on its own way out.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            support::writeFile(release, "");
        }
        EXPECT_TRUE(endsWithinTheBound(copy, [&] { rig.server->kill(SIGKILL); }));
        EXPECT_ANY_THROW(copy.get());
        EXPECT_EQ(shell("md5sum < '" + rig.remote + "/big'"), before);
        std::lock_guard lock(rig.mutex);
        if (c.answered) {
            EXPECT_FALSE(support::exists(destination)) << "the copy's own empty file stays at the name";
            EXPECT_TRUE(rig.issues.empty());
            EXPECT_FALSE(rig.client->connection()->sessionFailure());
            continue;
        }
        EXPECT_TRUE(lostConnection(*rig.client->connection()));
        EXPECT_TRUE(support::exists(destination));
        ASSERT_EQ(rig.issues.size(), 1u) << "the file the server may have made is not named";
        EXPECT_EQ(rig.issues[0].sourcePath, destination);
        EXPECT_EQ(rig.issues[0].stage, TransferIssue::Stage::writeDestination);
        EXPECT_EQ(rig.issues[0].code, static_cast<std::int64_t>(SorvelIssueCode::temporaryFolderLeftover));
    }
}

// An upload that replaces a folder, whose new tree cannot go in and whose old one is on its way back
// when the server freezes: the put-back is given up within the bound, the old tree waits under its
// parked name (named by the transfer) and nothing of it is lost.
TEST(FrozenCleanUp, APutBackThatTheServerNeverAnswersLeavesTheOldItemParkedAndNamed)
{
    support::ScratchDir marks;
    const auto held = marks / "held";
    TransferRig rig({"python3", std::string(SORVEL_PEERS_DIR) + "/sftp_relay.py", "--refuse-renames-from",
                     ".sorvel-tmp-", "--hold-renames-from", ".sorvel-old-", held, "--"});
    shell("mkdir -p '" + rig.local + "/tree' '" + rig.remote + "/tree/old' && printf new > '" + rig.local +
          "/tree/a' && printf old > '" + rig.remote + "/tree/old/f'");
    auto upload = spawn([&] { return rig.upload({item(rig.local + "/tree")}); });
    ASSERT_TRUE(waitUntil([&] { return support::exists(held) || upload.isFinished(); })) << "the put-back sent";
    ASSERT_FALSE(upload.isFinished());
    rig.server->kill(SIGSTOP);
    // The relay never passes the put-back on: one that waits without end ends only with the relay.
    EXPECT_TRUE(endsWithinTheBound(upload, [&] { rig.server->kill(SIGKILL); }));
    EXPECT_ANY_THROW(upload.get());
    EXPECT_TRUE(lostConnection(*rig.client->connection()));
    rig.server->kill(SIGCONT);
    const auto parked = shell("find '" + rig.remote + "' -maxdepth 1 -name '.sorvel-old-*'");
    ASSERT_EQ(std::count(parked.begin(), parked.end(), '\n'), 1) << parked;
    const auto parkedPath = parked.substr(0, parked.size() - 1);
    EXPECT_EQ(support::readFile(parkedPath + "/old/f"), "old");
    bool named = false;
    for (const auto& issue : rig.issues) {
        named = named || issue.sourcePath == parkedPath;
    }
    EXPECT_TRUE(named) << "the parked old item is not named";
}

// A tar pipe upload cancelled with its server frozen in the middle of the archive: the channel closes
// at once, the wait for the remote tar's end with it, and the removal of the staged folder is given up
// within the bound; the destination holds what it held.
TEST(FrozenCleanUp, ACancelledTarPipeWithAFrozenServerEndsWithinTheBoundAndKeepsTheDestination)
{
    TarPipeServer server;
    support::ScratchDir dir;
    const auto source = dir / "tree";
    ::mkdir(source.c_str(), 0755);
    shell("head -c " + std::to_string(512 << 20) + " /dev/urandom > '" + source + "/data.bin'");
    const auto destination = dir / "remote";
    ::mkdir(destination.c_str(), 0755);
    shell("printf kept > '" + destination + "/kept.txt'");
    UploaderRig rig(server);
    auto plan = rig.plan({item(source)}, destination);
    auto uploader = rig.uploader();
    auto upload = spawn([&] {
        auto binding = TransferContext::bind(rig.context);
        uploader.run(plan);
    });
    ASSERT_TRUE(waitUntil([&] { return rig.reporter.snapshot().bytesDone > 0 || upload.isFinished(); }));
    ASSERT_FALSE(upload.isFinished()) << "the upload ended before the server froze";
    server.sshd().freezeSessions();
    upload.cancel();
    EXPECT_TRUE(endsWithinTheBound(upload, [&] { server.sshd().thawSessions(); }));
    EXPECT_ANY_THROW(upload.get());
    server.sshd().thawSessions();
    EXPECT_TRUE(lostConnection(*rig.client->connection()));
    EXPECT_EQ(support::readFile(destination + "/kept.txt"), "kept");
}
