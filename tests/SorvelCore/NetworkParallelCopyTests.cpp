// The parallel network copy onto a local folder standing in for a network volume (it takes a path):
// rsync as the oracle, exact modes under a creation mask, "._" files, Retry answers that retry, and
// clean-up on cancellation, abort and a first error.
#include <cerrno>
#include <mutex>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelCore/Network/NetworkParallelCopy.h"
#include "tests/SorvelCore/LocalCopyFixture.h"
#include "tests/Support/ScratchDir.h"

using namespace sorvel;
using namespace sorvel::core;
using namespace sorvel::testing;

namespace {

mode_t modeOf(const std::string& path)
{
    struct stat st{};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// Sets the creation mask for one test.
struct Umask {
    mode_t previous;
    explicit Umask(mode_t mask) : previous(::umask(mask)) {}
    ~Umask() { ::umask(previous); }
};

// A folder of plain files; the injector fails "full" with the given errno the first `failures` times.
struct FailingTree {
    ScratchDir dir;
    int failures;
    int code;
    CopyFailureInjector injector{[this](const std::string& path) -> std::optional<int> {
        if (path.ends_with("/full") && failures > 0) {
            --failures;
            return code;
        }
        return std::nullopt;
    }};

    FailingTree(int failures, int code) : failures(failures), code(code)
    {
        ::mkdir((dir / "src").c_str(), 0755);
        for (const char* name : {"a", "b", "full", "z"}) {
            writeFile(dir / "src" + "/" + name, std::string(1000, name[0]));
        }
    }
};

} // namespace

// The permission bits of every item, with no loss to the creation mask, and no set-ID or sticky bit:
// those are not the network volume's to carry.
TEST(NetworkParallelCopy, TreeMatchesSourceWithItsPermissionBits)
{
    Umask mask(022);
    ScratchDir dir;
    buildFixture(dir / "src");
    writeFile(dir / "src/private", "p", 0600);
    ::chmod((dir / "src/private").c_str(), 0600);
    writeFile(dir / "src/sub/._caf", "companion");
    writeFile(dir / "src/._", "two characters");
    ::mkdir((dir / "src/open").c_str(), 0777);
    ::chmod((dir / "src/open").c_str(), 0777);
    writeFile(dir / "src/open/shared", "s", 0666);
    ::chmod((dir / "src/open/shared").c_str(), 0666);
    writeFile(dir / "src/setuid", "#!/bin/sh\n", 0755);
    ::chmod((dir / "src/setuid").c_str(), 04755);
    ::chmod((dir / "src/sub").c_str(), 0555);

    std::mutex lock;
    std::vector<LocalCopyEvent> events;
    CancelFlag cancel;
    LocalCopyOutcome outcome = NetworkParallelCopy::copyTree(dir / "src", dir / "copy", 6, cancel, nullptr, nullptr,
                                                             [&](const LocalCopyEvent& e) {
                                                                 std::lock_guard guard(lock);
                                                                 events.push_back(e);
                                                             });
    EXPECT_EQ(rsyncDifferences(dir / "src", dir / "copy"), ".f...p..... setuid\n.d...p..... sticky/\n");
    EXPECT_EQ(outcome.method, "network-parallel");
    EXPECT_EQ(outcome.items, 17);
    EXPECT_TRUE(outcome.issues.empty());
    for (const char* path :
         {"", "/sub", "/sticky", "/open", "/private", "/open/shared", "/sub/exec.sh", "/setuid"}) {
        EXPECT_EQ(modeOf(dir / "copy" + path), modeOf(dir / "src" + path) & 0777u) << path;
    }
    EXPECT_EQ(modeOf(dir / "copy/sticky"), 0777u);
    EXPECT_EQ(modeOf(dir / "copy/setuid"), 0755u);
    EXPECT_EQ(modeOf(dir / "copy/sub"), 0555u);
    EXPECT_EQ(modeOf(dir / "copy/private"), 0600u);
    for (const char* name : {"/._a.txt", "/._lonely", "/._", "/sub/._caf"}) {
        EXPECT_EQ(readFile(dir / "copy" + name), readFile(dir / "src" + name)) << name;
    }
    EXPECT_NE(std::find(events.begin(), events.end(), LocalCopyEvent::startingFile("src/sub/exec.sh")),
              events.end());
}

TEST(NetworkParallelCopy, SingleFileAndWorkerCounts)
{
    for (int workers : {0, 1, 6}) {
        ScratchDir dir;
        writeFile(dir / "one", std::string(300000, 'x'), 0640);
        std::vector<LocalCopyEvent> events;
        CancelFlag cancel;
        auto outcome = NetworkParallelCopy::copyTree(dir / "one", dir / "copy", workers, cancel, nullptr, nullptr,
                                                     [&](const LocalCopyEvent& e) { events.push_back(e); });
        EXPECT_EQ(outcome.items, 1);
        EXPECT_EQ(outcome.bytes, 300000);
        EXPECT_EQ(readFile(dir / "copy"), readFile(dir / "one"));
        EXPECT_EQ(modeOf(dir / "copy"), 0640u);
        EXPECT_EQ(events.front(), LocalCopyEvent::startingFile("one"));
        EXPECT_EQ(events.back(), LocalCopyEvent::finishedItem());
    }
}

TEST(NetworkParallelCopy, RetryAnswerCopiesTheItemAgain)
{
    // Fails once, so the retry goes through.
    FailingTree once(1, ENOSPC);
    int asked = 0;
    auto context = continuingContext({}, [&](const TransferIssue& issue) {
        EXPECT_EQ(issue.code, ENOSPC);
        ++asked;
        return FatalDecision::retry;
    });
    CancelFlag cancel;
    auto outcome = NetworkParallelCopy::copyTree(once.dir / "src", once.dir / "dst", 2, cancel, context, &once.injector);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(outcome.issues.empty());
    EXPECT_EQ(readFile(once.dir / "dst/full"), std::string(1000, 'f'));
    EXPECT_EQ(rsyncDifferences(once.dir / "src", once.dir / "dst"), "");

    // Always fails: tried again a bounded number of times, then given up with a settled issue.
    FailingTree always(1000, ENOSPC);
    asked = 0;
    outcome = NetworkParallelCopy::copyTree(always.dir / "src", always.dir / "dst", 2, cancel, context,
                                            &always.injector);
    EXPECT_EQ(asked, NetworkParallelCopy::maxRetriesPerItem + 1);
    ASSERT_EQ(outcome.issues.size(), 1u);
    EXPECT_FALSE(outcome.issues[0].isFatal);
    EXPECT_EQ(outcome.failedSources, std::vector<std::string>{always.dir / "src/full"});
    EXPECT_FALSE(exists(always.dir / "dst/full"));
    EXPECT_EQ(readFile(always.dir / "dst/z"), std::string(1000, 'z'));
}

TEST(NetworkParallelCopy, SkipKeepsGoingAndAbortRemovesTheCopy)
{
    for (FatalDecision answer : {FatalDecision::skip, FatalDecision::abort}) {
        FailingTree tree(1, ENOSPC);
        std::vector<TransferIssue> reported;
        std::mutex lock;
        auto context = continuingContext(
            [&](const TransferIssue& issue) {
                std::lock_guard guard(lock);
                reported.push_back(issue);
            },
            [&](const TransferIssue&) { return answer; });
        CancelFlag cancel;
        try {
            auto outcome =
                NetworkParallelCopy::copyTree(tree.dir / "src", tree.dir / "dst", 3, cancel, context, &tree.injector);
            EXPECT_EQ(answer, FatalDecision::skip);
            EXPECT_EQ(outcome.failedSources, std::vector<std::string>{tree.dir / "src/full"});
            EXPECT_EQ(reported.size(), 1u);
            EXPECT_FALSE(exists(tree.dir / "dst/full"));
            EXPECT_TRUE(exists(tree.dir / "dst/a"));
        } catch (const SorvelError& e) {
            EXPECT_EQ(answer, FatalDecision::abort);
            EXPECT_EQ(e.kind(), SorvelError::Kind::cancelled);
            EXPECT_FALSE(exists(tree.dir / "dst"));
            EXPECT_TRUE(reported.empty());
        }
    }
}

TEST(NetworkParallelCopy, FirstErrorWithoutContextRemovesTheCopyAndNamesTheFailingSide)
{
    FailingTree tree(1, EIO);
    CancelFlag cancel;
    try {
        NetworkParallelCopy::copyTree(tree.dir / "src", tree.dir / "dst", 1, cancel, nullptr, &tree.injector);
        FAIL();
    } catch (const SorvelError& e) {
        EXPECT_EQ(e.path(), tree.dir / "dst/full");
    }
    EXPECT_FALSE(exists(tree.dir / "dst"));
}

TEST(NetworkParallelCopy, CancellationLeavesNoPartialTree)
{
    ScratchDir dir;
    buildFixture(dir / "src");
    for (bool duringFiles : {false, true}) {
        CancelFlag cancel;
        std::string destination = dir / (duringFiles ? "late" : "early");
        EXPECT_THROW(NetworkParallelCopy::copyTree(dir / "src", destination, 4, cancel, nullptr, nullptr,
                                                   [&](const LocalCopyEvent& e) {
                                                       bool file = e.kind == LocalCopyEvent::Kind::file;
                                                       if (file == duringFiles) {
                                                           cancel.cancel();
                                                       }
                                                   }),
                     SorvelError);
        EXPECT_FALSE(exists(destination));
    }
}

// A folder is built under a hidden working name and placed whole: while it is copied nothing stands
// under its destination's name, and a destination another writer makes meanwhile is left alone (the
// copy fails at its root with EEXIST and leaves nothing of its own, under any name).
TEST(NetworkParallelCopy, DestinationMadeMeanwhileByAnotherWriterIsLeftAlone)
{
    for (const bool theirs : {false, true}) {
        SCOPED_TRACE(theirs ? "another writer makes the destination" : "nobody else writes");
        ScratchDir dir;
        ::mkdir((dir / "src").c_str(), 0755);
        writeFile(dir / "src/a", "ours");
        writeFile(dir / "src/b", "ours");
        auto context = continuingContext();
        CancelFlag cancel;
        bool seenEarly = false;
        auto outcome = NetworkParallelCopy::copyTree(dir / "src", dir / "dst", 1, cancel, context, nullptr,
                                                     [&](const LocalCopyEvent& e) {
                                                         if (e == LocalCopyEvent::startingFile("src/b")) {
                                                             seenEarly = ::access((dir / "dst").c_str(), F_OK) == 0;
                                                             if (theirs) {
                                                                 ::mkdir((dir / "dst").c_str(), 0755);
                                                                 writeFile(dir / "dst/b", "theirs");
                                                             }
                                                         }
                                                     });
        EXPECT_FALSE(seenEarly);
        if (theirs) {
            ASSERT_EQ(outcome.issues.size(), 1u);
            EXPECT_EQ(outcome.issues[0].code, EEXIST);
            EXPECT_EQ(outcome.issues[0].stage, TransferIssue::Stage::createFolder);
            EXPECT_EQ(outcome.issues[0].destinationPath, dir / "dst");
            EXPECT_TRUE(outcome.rootFailed);
            EXPECT_EQ(outcome.items, 0);
            EXPECT_EQ(readFile(dir / "dst/b"), "theirs");
            EXPECT_NE(::access((dir / "dst/a").c_str(), F_OK), 0);
        } else {
            EXPECT_TRUE(outcome.issues.empty());
            EXPECT_EQ(readFile(dir / "dst/a"), "ours");
            EXPECT_EQ(readFile(dir / "dst/b"), "ours");
            ASSERT_EQ(outcome.arrived.size(), 3u);
            for (const auto& item : outcome.arrived) {
                EXPECT_TRUE(item.destination.starts_with(dir / "dst")) << item.destination;
            }
        }
        // Nothing under a working name stays beside it.
        std::vector<std::string> names;
        ASSERT_EQ(LocalCopy::listNames(dir.path(), names), 0);
        EXPECT_EQ(names, (std::vector<std::string>{"dst", "src"}));
    }
}
