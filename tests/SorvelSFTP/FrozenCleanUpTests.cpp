// Clean-ups against a server frozen with SIGSTOP at the point where they wait for it: the closes and the
// removal after a cancelled copy within the server, the put-back of a replaced item, and the tar pipe's
// end with the removal of its staged tree; and a copy's or an upload's new item whose creation is not
// answered (a relay keeps the answer). Each ends after the bounded wait of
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
#include "SorvelCore/Network/LateWrites.h"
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

// A relay in front of the server that keeps back the server's answer to one request, chosen by `hold`,
// until `release` is made (for ever without it), and makes `held` once it keeps it.
struct HeldAnswer {
    support::ScratchDir marks;
    std::string holds = marks / "holds";
    std::string held = marks / "held";
    std::string release = marks / "release";

    std::vector<std::string> relay() const
    {
        return {"python3", std::string(SORVEL_PEERS_DIR) + "/sftp_relay.py", "--hold", holds, "--"};
    }
    // `request`: the request's type number and a text of its first path.
    void hold(const std::string& request) const
    {
        support::writeFile(holds, "reply " + request + " " + held + " " + release + "\n");
    }
};

// What a copy or an upload makes new at its destination.
enum class NewItem { file, link, folder };

// Makes `source` as an item of that kind (a link points at "held-target") and returns the request that
// makes its copy at `destination`, as HeldAnswer::hold takes it: by its type (3 OPEN, 20 SYMLINK, 14
// MKDIR) and its first path, which for a link is its target.
std::string madeFrom(NewItem kind, const std::string& source, const std::string& destination)
{
    if (kind == NewItem::link) {
        EXPECT_EQ(::symlink("held-target", source.c_str()), 0);
        return "20 held-target";
    }
    if (kind == NewItem::folder) {
        shell("mkdir '" + source + "' && printf a > '" + source + "/a'");
        return "14 " + destination;
    }
    writeRandom(source, 1 << 20, 7);
    return "3 " + destination;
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

// A copy within the server whose new item (a file, a link, the root folder of a tree) the server made
// while its answer is kept back by the relay: the creation is settled when the copy is cancelled, or
// when its session ends under it. An answer that comes late gives the item to the copy, which removes
// it; with none, the item is named as left, never said to be gone, and the copy still ends within the
// bound.
TEST(FrozenCleanUp, ANewItemWhoseCreationWasNotAnsweredIsRemovedOrNamed)
{
    using Kind = NewItem;
    const struct {
        const char* name;
        Kind kind;
        bool cancelled; // else the session ends
        bool answered;  // the kept answer is let through after the Cancel
    } cases[] = {{"file, cancelled, never answered", Kind::file, true, false},
                 {"file, cancelled, answered late", Kind::file, true, true},
                 {"file, the session ends", Kind::file, false, false},
                 {"link, cancelled, answered late", Kind::link, true, true},
                 {"link, the session ends", Kind::link, false, false},
                 {"root folder, cancelled, answered late", Kind::folder, true, true},
                 {"root folder, the session ends", Kind::folder, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeldAnswer answer;
        TransferRig rig(answer.relay());
        const auto source = rig.remote + "/source";
        const auto destination = rig.remote + "/copy";
        const auto hold = madeFrom(c.kind, source, destination);
        const auto before = treeHash(rig.remote);
        answer.hold(hold);
        const auto id = QUuid::createUuid();
        SFTPFileProvider provider(id, rig.client);
        auto copy = spawn([&] {
            auto binding = TransferContext::bind(rig.context(true));
            provider.copy(FileLocation::remote(id, source), FileLocation::remote(id, destination), {});
        });
        ASSERT_TRUE(waitUntil([&] { return support::exists(answer.held) || copy.isFinished(); }))
            << "the creation held";
        ASSERT_TRUE(waitUntil([&] { return support::exists(destination) || copy.isFinished(); }))
            << "the server made the item";
        ASSERT_FALSE(copy.isFinished());
        if (c.cancelled) {
            copy.cancel();
        } else {
            rig.server->kill(SIGKILL);
        }
        if (c.answered) {
            // The copy has seen its Cancel by then; had it not, it would remove the file on its own way out.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            support::writeFile(answer.release, "");
        }
        EXPECT_TRUE(endsWithinTheBound(copy, [&] { rig.server->kill(SIGKILL); }));
        EXPECT_ANY_THROW(copy.get());
        std::lock_guard lock(rig.mutex);
        if (c.answered) {
            EXPECT_FALSE(support::exists(destination)) << "the copy's own new item stays at the name";
            EXPECT_EQ(treeHash(rig.remote), before);
            EXPECT_TRUE(rig.issues.empty());
            EXPECT_FALSE(rig.client->connection()->sessionFailure());
            continue;
        }
        EXPECT_TRUE(lostConnection(*rig.client->connection()));
        EXPECT_TRUE(support::exists(destination));
        EXPECT_EQ(rig.issues.size(), 1u) << "the item the server may have made is not named";
        if (rig.issues.size() != 1) {
            continue;
        }
        EXPECT_EQ(rig.issues[0].sourcePath, destination);
        EXPECT_EQ(rig.issues[0].stage, TransferIssue::Stage::writeDestination);
        EXPECT_EQ(rig.issues[0].code, static_cast<std::int64_t>(SorvelIssueCode::temporaryFolderLeftover));
    }
}

// An upload whose new item (a file at its own name or beside the one it replaces, a link, the root
// folder of a tree) the server made while its answer is kept back by the relay. A late answer gives the
// item to the upload, which removes it once it was cancelled; with none (the session ends), an item at
// its own name is named as one that may still appear (so the operation never says that nothing was
// copied), and one beside an existing file by its hidden name; the old file stays as it was.
TEST(FrozenCleanUp, AnUploadsNewItemWhoseCreationWasNotAnsweredIsRemovedOrNamed)
{
    enum class Kind { file, beside, link, folder };
    const struct {
        const char* name;
        Kind kind;
        bool answered; // cancelled and answered late; else the session ends unanswered
    } cases[] = {{"file, answered late", Kind::file, true},     {"file, unanswered", Kind::file, false},
                 {"beside, answered late", Kind::beside, true}, {"beside, unanswered", Kind::beside, false},
                 {"link, answered late", Kind::link, true},     {"link, unanswered", Kind::link, false},
                 {"folder, answered late", Kind::folder, true}, {"folder, unanswered", Kind::folder, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeldAnswer answer;
        TransferRig rig(answer.relay());
        const auto source = rig.local + "/item";
        const auto destination = rig.remote + "/item";
        const auto made = madeFrom(c.kind == Kind::link     ? NewItem::link
                                   : c.kind == Kind::folder ? NewItem::folder
                                                            : NewItem::file,
                                   source, destination);
        if (c.kind == Kind::beside) {
            support::writeFile(destination, "old");
        }
        const auto before = treeHash(rig.remote);
        // Beside an existing file, the open of its hidden sibling.
        answer.hold(c.kind == Kind::beside ? "3 .sorvel-upload-" : made);
        auto upload = spawn([&] { return rig.upload({item(source)}); });
        ASSERT_TRUE(waitUntil([&] { return support::exists(answer.held) || upload.isFinished(); }))
            << "the creation held";
        const auto stands = [&] {
            return c.kind == Kind::beside ? !rig.leftovers().empty() : support::exists(destination);
        };
        ASSERT_TRUE(waitUntil([&] { return stands() || upload.isFinished(); })) << "the server made the item";
        ASSERT_FALSE(upload.isFinished());
        if (c.answered) {
            upload.cancel();
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            support::writeFile(answer.release, "");
        } else {
            rig.server->kill(SIGKILL);
        }
        EXPECT_TRUE(endsWithinTheBound(upload, [&] { rig.server->kill(SIGKILL); }));
        EXPECT_ANY_THROW(upload.get());
        std::lock_guard lock(rig.mutex);
        if (c.kind == Kind::beside) {
            EXPECT_EQ(support::readFile(destination), "old");
        }
        if (c.answered) {
            EXPECT_EQ(treeHash(rig.remote), before) << "the upload's own new item stays";
            EXPECT_TRUE(rig.issues.empty());
            continue;
        }
        EXPECT_TRUE(stands());
        std::vector<std::string> named;
        for (const auto& issue : rig.issues) {
            if (issue.code == static_cast<std::int64_t>(SorvelIssueCode::temporaryFolderLeftover)) {
                named.push_back(issue.sourcePath);
                EXPECT_EQ(core::LateWrites::isOne(issue), c.kind != Kind::beside) << issue.message;
            }
        }
        const auto expected =
            c.kind == Kind::beside ? rig.leftovers().substr(0, rig.leftovers().size() - 1) : destination;
        EXPECT_EQ(named, std::vector<std::string>{expected})
            << "the item the server may have made is not named";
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
