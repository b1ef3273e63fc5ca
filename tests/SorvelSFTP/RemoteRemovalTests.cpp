// The two-step removal of the server provider against OpenSSH's sftp-server: counted first, the plan
// carrying the listed tree, then removed entry by entry. Refusals come from a server run as nobody (as
// root nothing is refused), a lost session from killing the server; `find` says what is left.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

#include "SorvelBase/Concurrency/Task.h"
#include "SorvelBase/Errors/IsCancellation.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelLog/Transfer/TransferContext.h"
#include "SorvelSFTP/Client/SFTPClient.h"
#include "SorvelSFTP/Provider/SFTPFileProvider.h"
#include "SorvelSFTP/Removal/RemoteRemoval.h"
#include "tests/SorvelSFTP/ProviderFixture.h"
#include "tests/Support/AsNobody.h"
#include "tests/Support/LogRecorder.h"
#include "tests/Support/ScratchDir.h"

using namespace sorvel;
using namespace sorvel::sftp;
using namespace sorvel::sftp::test;
using sorvel::testing::ScratchDir;
namespace tools = sorvel::testing;

namespace {

// Prints each path relative to the root, which -mindepth 1 itself leaves out, so an empty string
// means the root has nothing left in it. find runs in the test's own process, not through the
// server, and so does not depend on what the server may see.
std::string remaining(const std::string& root)
{
    return tools::runTool({"find", root, "-mindepth", "1", "-printf", "%P\n"}).output;
}

// The issues a context that goes on after errors gathers.
struct Issues {
    std::mutex mutex;
    std::vector<TransferIssue> list;

    // The callbacks keep a pointer to this object, so the Issues must outlive the context; the
    // tests declare it before the binding, which is then destroyed first. Only the first callback
    // fills the list. The second answers a fatal issue with skip and records nothing, so a fatal
    // issue found in the list came through the first one.
    std::shared_ptr<TransferContext> context(bool continueOnError)
    {
        return TransferContext::make(
            std::make_shared<TransferControl>(), continueOnError,
            [this](const TransferIssue& issue) {
                std::lock_guard lock(mutex);
                list.push_back(issue);
            },
            [](const TransferIssue&) { return FatalDecision::skip; });
    }
    // Hands out a copy taken under the lock, so a test can look through it without holding the
    // mutex.
    std::vector<TransferIssue> all()
    {
        std::lock_guard lock(mutex);
        return list;
    }
};

// Collects the paths the removal reports as deleted. The handler points back to this object, which
// therefore has to live until remove() has returned; after that the tests read paths without the
// lock.
struct Deleted {
    std::mutex mutex;
    std::vector<std::string> paths;
    TreeRemoving::DeletedHandler handler()
    {
        return [this](const std::string& path) {
            std::lock_guard lock(mutex);
            paths.push_back(path);
        };
    }
};

// The inherited constructors let the suite that runs its server as nobody pass its own server
// settings through this class.
class RemoteRemovalTest : public ProviderFixture {
protected:
    using ProviderFixture::ProviderFixture;

    // t/1, t/a/2, t/a/b/3, t/a/b/c/4, t/e/5, t/e/f (empty), t/link -> t/e.
    void makeTree()
    {
        // Parents come before their children, because mkdir creates one level only.
        for (auto folder : {"t", "t/a", "t/a/b", "t/a/b/c", "t/e", "t/e/f"}) {
            ::mkdir((dir / folder).c_str(), 0755);
        }
        for (auto file : {"t/1", "t/a/2", "t/a/b/3", "t/a/b/c/4", "t/e/5"}) {
            tools::writeFile(dir / file, file);
        }
        ::symlink((dir / "t/e").c_str(), (dir / "t/link").c_str());
    }
};

} // namespace

TEST_P(RemoteRemovalTest, APlanCarriesItsTreeSoTheRemovalListsNothingAgain)
{
    makeTree();
    tools::LogRecorder log;
    std::vector<std::int64_t> counts;
    auto plan = provider->prepareRemoval(at("t"), [&](std::int64_t n) { counts.push_back(n); });
    // Six folders, five files and the link make 12. The link counts as one entry; following it
    // would count the content of t/e a second time.
    EXPECT_EQ(plan.entryCount, 12);
    ASSERT_FALSE(counts.empty());
    // Progress starts with the item itself and its last call carries the total.
    EXPECT_EQ(counts.front(), 1);
    EXPECT_EQ(counts.back(), 12);
    auto listed = log.withMessage("listed for deletion");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].params->at("entries"), "12");
    EXPECT_EQ(listed[0].params->at("unlisted"), "0");
    // No context is bound in this test, and the removal is then logged as one that does not go on
    // after errors.
    EXPECT_EQ(log.withAction("provider.prepareRemoval").front().params->at("continueOnError"), "false");

    // Gone since the listing: counted as deleted, no issue.
    ::unlink((dir / "t/e/5").c_str());
    Deleted deleted;
    auto outcome = provider->remove(plan, deleted.handler());
    // The three values are the entries deleted, the entries kept and whether the item itself went.
    // The file unlinked above is among the 12, and the handler hears of it too, hence 12 paths.
    EXPECT_EQ(outcome, (RemovalOutcome{12, 0, true}));
    EXPECT_EQ(remaining(dir.path()), "");
    EXPECT_EQ(deleted.paths.size(), 12u);
    EXPECT_NE(std::find(deleted.paths.begin(), deleted.paths.end(), "t/a/b/c/4"), deleted.paths.end());
    // A folder can go only once it is empty, so the item itself is reported last.
    EXPECT_EQ(deleted.paths.back(), "t");
    EXPECT_TRUE(log.withMessage("plan without a listing, listing again").empty());
    auto done = log.withMessage("deleted entry by entry");
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].params->at("alreadyGone"), "1");
    EXPECT_EQ(done[0].params->at("kept"), "0");
    EXPECT_EQ(done[0].params->at("itemRemoved"), "true");
    // The link went as a link: what it pointed to was in the tree anyway, and a file beside it stays.
}

TEST_P(RemoteRemovalTest, APlanWithoutItsTreeIsListedAgainAndASingleItemIsOneEntry)
{
    makeTree();
    tools::writeFile(dir / "single", "s");
    ::symlink((dir / "t").c_str(), (dir / "to-t").c_str());
    struct Case {
        std::string name;
        std::any payload;
        std::int64_t entries;
    };
    // The order matters: the link to-t is removed while t still stands, and the 12 entries counted
    // for t afterwards show that removing the link left its target whole. The payloads cover both
    // ways of having no tree: an empty one and one of a foreign type.
    for (const Case& c : {Case{"to-t", {}, 1}, Case{"single", std::string("foreign"), 1}, Case{"t", {}, 12}}) {
        tools::LogRecorder log;
        auto planned = provider->prepareRemoval(at(c.name), {});
        EXPECT_EQ(planned.entryCount, c.entries) << c.name;
        // Keeps the location and the count of the real plan but swaps its payload, so remove() has
        // to list again.
        RemovalPlan plan{at(c.name), planned.entryCount, c.payload};
        Deleted deleted;
        EXPECT_EQ(provider->remove(plan, deleted.handler()), (RemovalOutcome{c.entries, 0, true})) << c.name;
        EXPECT_EQ(log.withMessage("plan without a listing, listing again").size(), 1u) << c.name;
        EXPECT_FALSE(tools::exists(dir / c.name)) << c.name;
    }
    // A tree planned for another path is not used for this one.
    ::mkdir((dir / "x").c_str(), 0755);
    tools::writeFile(dir / "x/in", "");
    ::mkdir((dir / "y").c_str(), 0755);
    auto other = provider->prepareRemoval(at("x"), {});
    tools::LogRecorder log;
    // The plan claims two entries and carries the tree of x, yet y is a single empty folder. The
    // outcome of 1 comes from the new listing, not from the plan's count, and x stays untouched.
    EXPECT_EQ(provider->remove(RemovalPlan{at("y"), 2, other.payload}, {}), (RemovalOutcome{1, 0, true}));
    EXPECT_EQ(log.withMessage("plan without a listing, listing again").size(), 1u);
    EXPECT_EQ(remaining(dir.path()), "x\nx/in\n");

    // A local location is refused by both steps, and the listing below shows that the local folder
    // was not removed.
    for (auto operation : std::vector<std::function<void()>>{
             [&] { provider->prepareRemoval(FileLocation::local(dir / "x"), {}); },
             [&] { provider->remove(RemovalPlan{FileLocation::local(dir / "x"), 1, {}}, {}); }}) {
        EXPECT_THROW(operation(), SorvelError);
    }
    EXPECT_EQ(remaining(dir.path()), "x\nx/in\n");
}

TEST_P(RemoteRemovalTest, ACancelledRemovalEndsAsCancelledWithoutIssueOrOutcome)
{
    ::mkdir((dir / "t").c_str(), 0755);
    for (int i = 0; i < 400; ++i) {
        tools::writeFile(dir / ("t/f" + std::to_string(i)), "");
    }
    Issues issues;
    // The context goes on after errors, so the test also shows that a cancellation is not taken
    // for an error to go on after.
    auto binding = TransferContext::bind(issues.context(true));
    auto plan = provider->prepareRemoval(at("t"), {});
    tools::LogRecorder log;
    std::atomic<bool> go{false};
    std::atomic<int> seen{0};
    Task<RemovalOutcome>* self = nullptr;
    auto removal = spawn([&] {
        // The task may start before spawn() has returned, when self is still null. It waits for
        // go, which is set after self, so the handler never sees the null pointer.
        while (!go) {
            std::this_thread::yield();
        }
        return provider->remove(plan, [&](const std::string&) {
            // Comparing for equality cancels exactly once, at the tenth of 401 entries, with most
            // of the work still ahead.
            if (++seen == 10) {
                self->cancel();
            }
        });
    });
    self = &removal;
    go = true;
    try {
        removal.get();
        ADD_FAILURE() << "the removal ran to its end";
    } catch (...) {
        EXPECT_TRUE(isCancellation(std::current_exception()));
    }
    EXPECT_TRUE(issues.all().empty());
    EXPECT_TRUE(log.withMessage("deleted entry by entry").empty());
    EXPECT_EQ(log.withAction("provider.remove").back().outcome, "cancelled");
    // The folder would go last, so it is still there after a removal cut short.
    EXPECT_TRUE(tools::exists(dir / "t"));
}

INSTANTIATE_TEST_SUITE_P(, RemoteRemovalTest, ::testing::Values(Transport::pipes, Transport::sshd), transportName);

namespace {

// The server runs as nobody over pipes; the tree belongs to nobody, except what a case makes unreadable.
class RemoteRemovalAsNobody : public RemoteRemovalTest {
protected:
    RemoteRemovalAsNobody() : RemoteRemovalTest(Server{.asNobody = true, .maxInFlight = 4}) {}

    // Needs root. With -h the link itself changes owner instead of the folder it points to. It has
    // to run before a case gives single folders to someone else, since -R would overwrite that.
    void giveToNobody()
    {
        tools::runTool({"chown", "-R", "-h", "65534:65534", dir / "t"});
    }
};

} // namespace

TEST_P(RemoteRemovalAsNobody, AnUnlistableFolderStaysWithItsAncestorsAndEverythingElseGoes)
{
    makeTree();
    giveToNobody();
    ::chmod((dir / "t/a/b").c_str(), 0);
    Issues issues;
    auto binding = TransferContext::bind(issues.context(true));
    auto plan = provider->prepareRemoval(at("t"), {});
    // t/a/b counts once; what is inside it could not be seen.
    EXPECT_EQ(plan.entryCount, 9);
    Deleted deleted;
    auto outcome = provider->remove(plan, deleted.handler());
    EXPECT_EQ(outcome, (RemovalOutcome{6, 3, false}));
    EXPECT_EQ(remaining(dir.path()), "t\nt/a\nt/a/b\nt/a/b/3\nt/a/b/c\nt/a/b/c/4\n");
    auto reported = issues.all();
    // Three entries are kept but one issue is reported: t/a and t stay only because t/a/b does.
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].sourcePath, dir / "t/a/b");
    EXPECT_EQ(reported[0].stage, TransferIssue::Stage::delete_);
    EXPECT_FALSE(reported[0].isFatal);
    EXPECT_TRUE(reported[0].sourceIsRemote);
    // The server's refusal, looked into: the folder that holds t/a/b.
    EXPECT_EQ(reported[0].facts.at(IssueFact::remotePath), dir / "t/a");
    EXPECT_EQ(reported[0].facts.at(IssueFact::remoteOwner), "nobody");
    EXPECT_EQ(reported[0].facts.at(IssueFact::remoteFolderWritable), "1");
    ::chmod((dir / "t/a/b").c_str(), 0755);
}

TEST_P(RemoteRemovalAsNobody, ARefusedFileIsAnIssueUnderAContextThatGoesOnAndEndsTheRunOtherwise)
{
    makeTree();
    giveToNobody();
    // nobody may not remove entries of a folder it cannot write.
    ::chown((dir / "t/e").c_str(), 0, 0);
    // The first round empties t except for the four refused entries, and the second works on that
    // remainder. Each round therefore prepares a plan of its own and binds a context of its own.
    for (bool continueOnError : {true, false}) {
        SCOPED_TRACE(continueOnError);
        Issues issues;
        auto binding = TransferContext::bind(issues.context(continueOnError));
        auto plan = provider->prepareRemoval(at("t"), {});
        if (continueOnError) {
            auto outcome = provider->remove(plan, {});
            // t/e/5 and t/e/f refused; t/e and t stay without issues of their own.
            EXPECT_EQ(outcome.kept, 4);
            EXPECT_FALSE(outcome.itemRemoved);
            EXPECT_EQ(remaining(dir.path()), "t\nt/e\nt/e/5\nt/e/f\n");
            auto reported = issues.all();
            ASSERT_EQ(reported.size(), 2u);
            for (const auto& issue : reported) {
                EXPECT_FALSE(issue.isFatal);
                EXPECT_EQ(issue.affectedItemCount, 1);
                EXPECT_EQ(issue.facts.at(IssueFact::remoteFolderWritable), "0") << issue.sourcePath;
                EXPECT_EQ(issue.facts.at(IssueFact::remoteOwner), "root");
            }
        } else {
            // Without going on, the refusal leaves remove() as an exception and is not reported as
            // an issue as well.
            EXPECT_THROW(provider->remove(plan, {}), SorvelError);
            EXPECT_TRUE(issues.all().empty());
            EXPECT_TRUE(tools::exists(dir / "t/e/5"));
        }
    }
}

TEST_P(RemoteRemovalAsNobody, AKilledServerIsOneFatalIssueForWhatWasLeft)
{
    ::mkdir((dir / "t").c_str(), 0755);
    for (int i = 0; i < 300; ++i) {
        tools::writeFile(dir / ("t/f" + std::to_string(i)), "");
    }
    giveToNobody();
    Issues issues;
    auto binding = TransferContext::bind(issues.context(true));
    auto plan = provider->prepareRemoval(at("t"), {});
    ASSERT_EQ(plan.entryCount, 301);
    std::atomic<int> seen{0};
    auto& child = peer.lastChild();
    try {
        provider->remove(plan, [&](const std::string&) {
            // Kills the server once, after the twentieth deletion, while the rest of the 301
            // entries is still to do.
            if (++seen == 20) {
                child.kill(SIGKILL);
            }
        });
        ADD_FAILURE() << "the removal went on without its server";
    } catch (...) {
        EXPECT_FALSE(isCancellation(std::current_exception()));
    }
    auto reported = issues.all();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_TRUE(reported[0].isFatal);
    EXPECT_TRUE(reported[0].isConnectionLoss()) << reported[0].technicalCode();
    // What was not reported deleted counts as affected. Answers already on their way at the kill
    // can raise seen above 20: with 23 seen, the count must lie between 278 and 281.
    EXPECT_GE(reported[0].affectedItemCount, 301 - seen.load());
    EXPECT_LE(reported[0].affectedItemCount, 301 - 20);
    EXPECT_TRUE(tools::exists(dir / "t"));
    // The next step on the dead session is one more loss of its own, counted by what it had found; it
    // throws what ended the session (the channel's error, whichever side saw the end first).
    try {
        provider->prepareRemoval(at("t"), {});
        ADD_FAILURE() << "listed on a dead session";
    } catch (...) {
        EXPECT_FALSE(isCancellation(std::current_exception()));
    }
    reported = issues.all();
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_TRUE(reported[1].isFatal);
    EXPECT_EQ(reported[1].affectedItemCount, 1);
}

// Only the tests written for this suite run here; those of the base class stay with
// RemoteRemovalTest.
INSTANTIATE_TEST_SUITE_P(, RemoteRemovalAsNobody, ::testing::Values(Transport::pipes), transportName);

