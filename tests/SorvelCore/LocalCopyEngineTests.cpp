// The local copy engine, with rsync as the oracle of a faithful copy, and the failure paths: existing
// destinations, per-object issues, cancellation, fatal questions and clean-up of what the copy made.
#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>

#include <gtest/gtest.h>

#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelCore/Local/Copy/LocalCopy.h"
#include "tests/SorvelCore/LocalCopyFixture.h"
#include "tests/Support/ScratchDir.h"

using namespace sorvel;
using namespace sorvel::core;
using namespace sorvel::testing;

TEST(LocalCopyEngine, TreeCopyMatchesSourceForRsync)
{
    ScratchDir here;
    ScratchDir other("/dev/shm");
    buildFixture(here / "src");
    for (const std::string& destination : {here / "copy", other / "copy"}) {
        CancelFlag cancel;
        std::vector<LocalCopyEvent> events;
        LocalCopyOutcome outcome = LocalCopy::copySync(here / "src", destination, true, cancel, nullptr, nullptr,
                                                       [&](const LocalCopyEvent& e) { events.push_back(e); });
        EXPECT_EQ(rsyncDifferences(here / "src", destination), "") << destination;
        EXPECT_TRUE(exists(destination + "/._a.txt"));
        EXPECT_EQ(outcome.items, 11);
        EXPECT_GE(outcome.bytes, 100000);
        EXPECT_TRUE(outcome.issues.empty());
        std::int64_t last = 0;
        for (const auto& e : events) {
            if (e.kind == LocalCopyEvent::Kind::bytes) {
                EXPECT_GE(e.bytes, last);
                last = e.bytes;
            }
        }
        EXPECT_NE(std::find(events.begin(), events.end(), LocalCopyEvent::startingFile("src/sub/exec.sh")),
                  events.end());
    }
}

TEST(LocalCopyEngine, ExistingDestinationAndMissingSource)
{
    ScratchDir dir;
    writeFile(dir / "src", "new");
    writeFile(dir / "dst", "old");
    CancelFlag cancel;
    try {
        LocalCopy::copySync(dir / "src", dir / "dst", true, cancel);
        FAIL();
    } catch (const SorvelError& e) {
        EXPECT_EQ(e, SorvelError::alreadyExists("dst"));
    }
    EXPECT_EQ(readFile(dir / "dst"), "old");
    try {
        LocalCopy::copySync(dir / "missing", dir / "other", true, cancel);
        FAIL();
    } catch (const SorvelError& e) {
        EXPECT_EQ(e, SorvelError::notFound(dir / "missing"));
    }
}

TEST(LocalCopyEngine, WithoutCloningReportsTheDataMethod)
{
    ScratchDir dir;
    writeFile(dir / "src", "data");
    CancelFlag cancel;
    LocalCopyOutcome outcome = LocalCopy::copySync(dir / "src", dir / "dst", false, cancel);
    EXPECT_TRUE(outcome.method == "copy_file_range" || outcome.method == "read/write") << outcome.method;
    EXPECT_EQ(outcome.bytes, 4);
    EXPECT_EQ(outcome.items, 1);
}

TEST(LocalCopyEngine, ContinueOnErrorGivesOneIssuePerFailedSource)
{
    ScratchDir dir;
    ::mkdir((dir / "src").c_str(), 0755);
    writeFile(dir / "src/good", "g");
    writeFile(dir / "src/bad", "b");
    writeFile(dir / "src/worse", "w");
    CopyFailureInjector injector([](const std::string& path) -> std::optional<int> {
        return path.ends_with("/bad") || path.ends_with("/worse") ? std::optional<int>(EIO) : std::nullopt;
    });
    std::vector<TransferIssue> reported;
    auto transfer = continuingContext([&](const TransferIssue& i) { reported.push_back(i); });
    CancelFlag cancel;
    LocalCopyOutcome outcome = LocalCopy::copySync(dir / "src", dir / "dst", true, cancel, transfer, &injector);
    EXPECT_EQ(outcome.failedSources, (std::vector<std::string>{dir / "src/bad", dir / "src/worse"}));
    ASSERT_EQ(outcome.issues.size(), 2u);
    EXPECT_EQ(outcome.issues[0].stage, TransferIssue::Stage::writeDestination);
    EXPECT_EQ(outcome.issues[0].code, EIO);
    EXPECT_EQ(reported.size(), 2u);
    EXPECT_FALSE(outcome.rootFailed);
    EXPECT_EQ(readFile(dir / "dst/good"), "g");
    EXPECT_FALSE(exists(dir / "dst/bad"));
    EXPECT_EQ(injector.count.get(), 2);
}

TEST(LocalCopyEngine, StoppingAtFirstErrorRemovesDestinationAndNamesFailingSide)
{
    ScratchDir dir;
    ::mkdir((dir / "src").c_str(), 0755);
    writeFile(dir / "src/a", "a");
    writeFile(dir / "src/b", "b");
    CopyFailureInjector injector([](const std::string& path) -> std::optional<int> {
        return path.ends_with("/b") ? std::optional<int>(ENOSPC) : std::nullopt;
    });
    CancelFlag cancel;
    try {
        LocalCopy::copySync(dir / "src", dir / "dst", true, cancel, nullptr, &injector);
        FAIL();
    } catch (const SorvelError& e) {
        EXPECT_EQ(e.path(), dir / "dst/b");
    }
    EXPECT_FALSE(exists(dir / "dst"));
}

TEST(LocalCopyEngine, UnreadableRootWithContinueOnError)
{
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads every file";
    }
    ScratchDir dir;
    writeFile(dir / "src", "secret", 0000);
    auto transfer = continuingContext();
    CancelFlag cancel;
    LocalCopyOutcome outcome = LocalCopy::copySync(dir / "src", dir / "dst", true, cancel, transfer);
    EXPECT_TRUE(outcome.rootFailed);
    EXPECT_EQ(outcome.issues.at(0).stage, TransferIssue::Stage::readSource);
    EXPECT_FALSE(exists(dir / "dst"));
}

TEST(LocalCopyEngine, CancellationRemovesPartialCopy)
{
    ScratchDir dir;
    buildFixture(dir / "src");
    CancelFlag cancel;
    try {
        LocalCopy::copySync(dir / "src", dir / "dst", true, cancel, nullptr, nullptr, [&](const LocalCopyEvent& e) {
            if (e.kind == LocalCopyEvent::Kind::itemFinished) {
                cancel.cancel();
            }
        });
        FAIL();
    } catch (const SorvelError& e) {
        EXPECT_EQ(e.kind(), SorvelError::Kind::cancelled);
    }
    EXPECT_FALSE(exists(dir / "dst"));
}

TEST(LocalCopyEngine, FatalQuestionRetrySkipAndAbort)
{
    using Answer = FatalDecision;
    for (Answer answer : {Answer::retry, Answer::skip, Answer::abort}) {
        ScratchDir dir;
        ::mkdir((dir / "src").c_str(), 0755);
        writeFile(dir / "src/a", "a");
        writeFile(dir / "src/full", "f");
        int failures = 0;
        CopyFailureInjector injector([&](const std::string& path) -> std::optional<int> {
            // Fails once; the retry then goes through.
            return path.ends_with("/full") && failures++ == 0 ? std::optional<int>(ENOSPC) : std::nullopt;
        });
        int asked = 0;
        auto transfer = continuingContext({}, [&](const TransferIssue& issue) {
            EXPECT_TRUE(issue.isFatal);
            ++asked;
            return answer;
        });
        CancelFlag cancel;
        try {
            LocalCopyOutcome outcome = LocalCopy::copySync(dir / "src", dir / "dst", true, cancel, transfer, &injector);
            EXPECT_NE(answer, Answer::abort);
            if (answer == Answer::retry) {
                EXPECT_TRUE(outcome.issues.empty());
                EXPECT_EQ(readFile(dir / "dst/full"), "f");
            } else {
                ASSERT_EQ(outcome.issues.size(), 1u);
                EXPECT_FALSE(outcome.issues[0].isFatal);
                EXPECT_FALSE(exists(dir / "dst/full"));
            }
        } catch (const SorvelError& e) {
            EXPECT_EQ(answer, Answer::abort);
            EXPECT_EQ(e.kind(), SorvelError::Kind::cancelled);
            EXPECT_FALSE(exists(dir / "dst"));
        }
        EXPECT_EQ(asked, 1);
    }
}

// A destination volume that goes read-only in the middle of a copy: a tmpfs in a private mount
// namespace, in a forked child that reports through its exit status.
TEST(LocalCopyEngine, DestinationTurnedReadOnlyAsksTheFatalQuestion)
{
    ScratchDir dir;
    buildFixture(dir / "src");
    std::string volume = dir / "volume";
    ::mkdir(volume.c_str(), 0755);
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || runTool({"mount", "--make-rprivate", "/"}).status != 0 ||
            runTool({"mount", "-t", "tmpfs", "none", volume}).status != 0) {
            ::_exit(90);
        }
        std::optional<TransferIssue> asked;
        auto transfer = continuingContext({}, [&](const TransferIssue& issue) {
            asked = issue;
            return FatalDecision::abort;
        });
        bool turned = false;
        CancelFlag cancel;
        try {
            LocalCopy::copySync(dir / "src", volume + "/copy", true, cancel, transfer, nullptr,
                                [&](const LocalCopyEvent& e) {
                                    if (e.kind == LocalCopyEvent::Kind::itemFinished && !turned) {
                                        turned = runTool({"mount", "-o", "remount,ro", volume}).status == 0;
                                    }
                                });
            ::_exit(10);
        } catch (const SorvelError& e) {
            if (e.kind() != SorvelError::Kind::cancelled) {
                ::_exit(11);
            }
        }
        if (!turned || !asked || asked->code != EROFS || !asked->isFatal) {
            ::_exit(12);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(LocalCopyEngine, DestinationAppearingDuringCopyIsLeftAlone)
{
    ScratchDir dir;
    writeFile(dir / "src", std::string(1000, 's'));
    CancelFlag cancel;
    // The destination is created by someone else after the copy checked it and before it opened it.
    CopyFailureInjector injector([](const std::string&) -> std::optional<int> { return std::nullopt; });
    LocalCopyListener listener = [&](const LocalCopyEvent& e) {
        if (e.kind == LocalCopyEvent::Kind::file) {
            writeFile(dir / "dst", "theirs");
        }
    };
    EXPECT_THROW(LocalCopy::copySync(dir / "src", dir / "dst", true, cancel, nullptr, &injector, listener),
                 SorvelError);
    EXPECT_EQ(readFile(dir / "dst"), "theirs");
}

// The copy's own file went with its failure; what someone else put under the name before the retry
// is theirs, and a cancellation afterwards leaves it alone.
TEST(LocalCopyEngine, CleanUpLeavesADestinationMadeByOthersAfterOursWent)
{
    ScratchDir dir;
    writeFile(dir / "src", "data");
    int failures = 0;
    CopyFailureInjector injector([&](const std::string&) -> std::optional<int> {
        return failures++ == 0 ? std::optional<int>(ENOSPC) : std::nullopt;
    });
    CancelFlag cancel;
    auto transfer = continuingContext([&](const TransferIssue&) { cancel.cancel(); },
                                      [&](const TransferIssue&) {
                                          ::mkdir((dir / "dst").c_str(), 0755);
                                          writeFile(dir / "dst/theirs", "keep");
                                          return FatalDecision::retry;
                                      });
    try {
        LocalCopy::copySync(dir / "src", dir / "dst", true, cancel, transfer, &injector);
        FAIL();
    } catch (const SorvelError& e) {
        EXPECT_EQ(e.kind(), SorvelError::Kind::cancelled);
    }
    EXPECT_EQ(readFile(dir / "dst/theirs"), "keep");
    EXPECT_EQ(readFile(dir / "src"), "data");
}

TEST(LocalCopyEngine, CleanUpRemovalFollowsNoLinkAndOpensClosedFolders)
{
    std::string base = ::testing::TempDir() + "/cleanup-" + std::to_string(::getpid());
    std::string outside = base + "/outside";
    std::string tree = base + "/tree";
    ASSERT_EQ(::system(("rm -rf '" + base + "' && mkdir -p '" + outside + "' '" + tree + "/closed/deep'").c_str()), 0);
    ASSERT_EQ(::system(("echo keep > '" + outside + "/precious' && echo x > '" + tree + "/closed/deep/f'").c_str()), 0);
    ASSERT_EQ(::symlink(outside.c_str(), (tree + "/link").c_str()), 0);
    ASSERT_EQ(::chmod((tree + "/closed").c_str(), 0), 0);

    LocalCopy::removeTree(tree);

    struct stat st {};
    EXPECT_NE(::lstat(tree.c_str(), &st), 0) << "the tree is gone";
    EXPECT_EQ(::stat((outside + "/precious").c_str(), &st), 0) << "what a link inside pointed to is untouched";
    EXPECT_EQ(::system(("rm -rf '" + base + "'").c_str()), 0);
}
