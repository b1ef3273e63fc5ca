// The local copy engine, with rsync as the oracle of a faithful copy, and the failure paths: existing
// destinations, per-object issues, cancellation, fatal questions and clean-up of what the copy made.
#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <functional>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>

#include <gtest/gtest.h>

#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelCore/Local/Copy/LocalCopy.h"
#include "SorvelCore/Local/Removal/RemovalWalk.h"
#include "SorvelCore/Local/StaleSetAsides.h"
#include "SorvelCore/Network/NetworkParallelCopy.h"
#include "SorvelPlatform/Copy/UniqueFd.h"
#include "SorvelPlatform/Write/LocalWrite.h"
#include "tests/SorvelCore/LocalCopyFixture.h"
#include "tests/Support/AsNobody.h"
#include "tests/Support/FuseVolume.h"
#include "tests/Support/ScratchDir.h"

using namespace sorvel;
using namespace sorvel::core;
using namespace sorvel::testing;

// Copies real trees and single files, compares them with their source through rsync, cp and direct
// reads, and then makes copies fail on purpose. Failures come from an injector asked by path, from
// file modes, from a volume turned read-only, or from a listener that acts in the middle of a
// copy. Without a transfer context a copy throws at its first error and removes what it made; a
// continuing context collects issues and can answer a question about fatal ones. Later tests run
// the same expectations over a table of copiers. Bodies that run as another user or in a child
// process report through numbers, which the test compares with zero.
TEST(LocalCopyEngine, TreeCopyMatchesSourceForRsync)
{
    ScratchDir here;
    // /dev/shm is normally a tmpfs of its own, so the loop copies the tree once near its source
    // and once onto another file system.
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
        // Byte events carry a running total. It may stand still between two events but must not
        // fall.
        std::int64_t last = 0;
        for (const auto& e : events) {
            if (e.kind == LocalCopyEvent::Kind::bytes) {
                EXPECT_GE(e.bytes, last);
                last = e.bytes;
            }
        }
        // Files are named in events relative to the parent of the copied root, so the path starts
        // with "src" and is not absolute.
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
        // This error carries the bare name of the destination, while the one for a missing source
        // below carries its full path.
        EXPECT_EQ(e, SorvelError::alreadyExists("dst"));
    }
    // The refusal must not touch the file that was there, neither by writing to it nor by cleaning
    // it up.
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
    // Which of the two methods is used depends on the system the test runs on, so both are
    // accepted; a clone is not.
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
    // Two of the three files fail, with good lying between them in name order. The copy therefore
    // has to go on after the first failure to bring good across.
    CopyFailureInjector injector([](const std::string& path) -> std::optional<int> {
        return path.ends_with("/bad") || path.ends_with("/worse") ? std::optional<int>(EIO) : std::nullopt;
    });
    std::vector<TransferIssue> reported;
    auto transfer = continuingContext([&](const TransferIssue& i) { reported.push_back(i); });
    CancelFlag cancel;
    LocalCopyOutcome outcome = LocalCopy::copySync(dir / "src", dir / "dst", true, cancel, transfer, &injector);
    EXPECT_EQ(outcome.failedSources, (std::vector<std::string>{dir / "src/bad", dir / "src/worse"}));
    ASSERT_EQ(outcome.issues.size(), 2u);
    // An injected error counts as a failure on the writing side.
    EXPECT_EQ(outcome.issues[0].stage, TransferIssue::Stage::writeDestination);
    EXPECT_EQ(outcome.issues[0].code, EIO);
    // Issues reach the callback as well as the outcome, so a caller can show them while the copy
    // is still running.
    EXPECT_EQ(reported.size(), 2u);
    EXPECT_FALSE(outcome.rootFailed);
    EXPECT_EQ(readFile(dir / "dst/good"), "g");
    EXPECT_FALSE(exists(dir / "dst/bad"));
    // The counter holds injected failures, not questions asked: good was let through and is not
    // counted.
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
        // The failing side is the full destination, so the error names dst/b and not src/b.
        EXPECT_EQ(e.path(), dir / "dst/b");
    }
    // The removal takes the whole destination folder, including whatever had been copied before b
    // failed.
    EXPECT_FALSE(exists(dir / "dst"));
}

// As an ordinary user (root reads every file).
TEST(LocalCopyEngine, UnreadableRootWithContinueOnError)
{
    ScratchDir dir;
    // The body may run as another user, who needs write permission in this folder to create the
    // source and the destination.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    auto body = [&] {
        // The body creates the file itself and so owns it. Mode 0000 shuts out an ordinary owner
        // too, which makes the read fail without an injector.
        writeFile(dir / "src", "secret", 0000);
        ::chmod((dir / "src").c_str(), 0000);
        auto transfer = continuingContext();
        CancelFlag cancel;
        LocalCopyOutcome outcome = LocalCopy::copySync(dir / "src", dir / "dst", true, cancel, transfer);
        // The result tells what went wrong: 1 for a root not marked as failed or a wrong number of
        // issues, 2 for an issue not blamed on reading the source, 3 for a destination left
        // behind, 0 when the copy behaved as expected.
        if (!outcome.rootFailed || outcome.issues.size() != 1) {
            return 1;
        }
        return outcome.issues.at(0).stage != TransferIssue::Stage::readSource ? 2 : exists(dir / "dst") ? 3 : 0;
    };
    EXPECT_EQ(::geteuid() == 0 ? asNobody(body) : body(), 0);
}

TEST(LocalCopyEngine, CancellationRemovesPartialCopy)
{
    ScratchDir dir;
    buildFixture(dir / "src");
    CancelFlag cancel;
    try {
        LocalCopy::copySync(dir / "src", dir / "dst", true, cancel, nullptr, nullptr, [&](const LocalCopyEvent& e) {
            // Cancelling once an item is finished means something already exists at the
            // destination, so the clean-up has work to do.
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
        // Counts how often the injector was asked about full. The path is tested before the
        // counter moves, so src/a does not use up the single failure.
        int failures = 0;
        CopyFailureInjector injector([&](const std::string& path) -> std::optional<int> {
            // Fails once; the retry then goes through.
            return path.ends_with("/full") && failures++ == 0 ? std::optional<int>(ENOSPC) : std::nullopt;
        });
        int asked = 0;
        // The first argument would report issues and is left empty; the second answers the
        // question that a fatal error raises.
        auto transfer = continuingContext({}, [&](const TransferIssue& issue) {
            EXPECT_TRUE(issue.isFatal);
            ++asked;
            return answer;
        });
        CancelFlag cancel;
        try {
            LocalCopyOutcome outcome = LocalCopy::copySync(dir / "src", dir / "dst", true, cancel, transfer, &injector);
            // An abort ends in an exception, so reaching this line means the answer was retry or
            // skip.
            EXPECT_NE(answer, Answer::abort);
            if (answer == Answer::retry) {
                EXPECT_TRUE(outcome.issues.empty());
                EXPECT_EQ(readFile(dir / "dst/full"), "f");
            } else {
                ASSERT_EQ(outcome.issues.size(), 1u);
                // The question was put with isFatal set, but once the file is skipped it is
                // recorded as an ordinary issue, because the copy went on.
                EXPECT_FALSE(outcome.issues[0].isFatal);
                EXPECT_FALSE(exists(dir / "dst/full"));
            }
        } catch (const SorvelError& e) {
            // An abort reaches the caller as a cancellation and not as the ENOSPC that led to it.
            // The destination is removed as for other cancellations.
            EXPECT_EQ(answer, Answer::abort);
            EXPECT_EQ(e.kind(), SorvelError::Kind::cancelled);
            EXPECT_FALSE(exists(dir / "dst"));
        }
        // The retry succeeded, a skip moves on and an abort ends the copy, so none of the answers
        // leads to a second question.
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
    // The child leaves through _exit on its way out of each branch, so it does not run on into the
    // parent's part of the test. Its status tells where it stopped: 90 in the set-up, 10 when the
    // copy returned, 11 for another kind of error, 12 when the question was not the expected one.
    pid_t pid = ::fork();
    if (pid == 0) {
        // The new mount namespace belongs to the child alone. Mounts can still spread between
        // namespaces while they are shared, so they are made private before the tmpfs is mounted.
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
                                    // The flag is set when the remount succeeded. A remount to
                                    // read-only is refused while a file on the volume is open for
                                    // writing, so a failed attempt is repeated at the next
                                    // finished item.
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
        // No injector is used here, so EROFS comes from the kernel, and it has to be treated as
        // fatal like a full volume.
        if (!turned || !asked || asked->code != EROFS || !asked->isFatal) {
            ::_exit(12);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The exit status has a meaning when the child ended by itself and not through a signal, so
    // that is settled first.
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
    // The failed copy must not remove the file as if it were its own: the clean-up takes what this
    // copy created, not whatever lies under the destination name.
    EXPECT_EQ(readFile(dir / "dst"), "theirs");
}

// The copy's own file went with its failure; what someone else put under the name before the retry
// is theirs, and a cancellation afterwards leaves it alone.
TEST(LocalCopyEngine, CleanUpLeavesADestinationMadeByOthersAfterOursWent)
{
    ScratchDir dir;
    writeFile(dir / "src", "data");
    int failures = 0;
    // The first question gets ENOSPC and later ones pass, so the retry is not stopped by the
    // injector.
    CopyFailureInjector injector([&](const std::string&) -> std::optional<int> {
        return failures++ == 0 ? std::optional<int>(ENOSPC) : std::nullopt;
    });
    CancelFlag cancel;
    // The steps run in this order: the first attempt fails with ENOSPC, the question handler puts
    // a folder with a file under the destination name and answers retry, the retry finds the name
    // taken, and the issue callback raises the cancel flag. The clean-up then finds a dst that
    // this copy did not make.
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

// A tree an operation made itself (an extraction's staging folder, a relay) may hold folders closed
// inside it: its removal opens those, and follows no link out of the tree.
TEST(LocalCopyEngine, OwnTreeRemovalFollowsNoLinkAndOpensClosedFolders)
{
    // The process id keeps test processes that run at the same time apart, and the rm -rf below
    // clears what an earlier process with the same id may have left.
    std::string base = ::testing::TempDir() + "/cleanup-" + std::to_string(::getpid());
    std::string outside = base + "/outside";
    std::string tree = base + "/tree";
    ASSERT_EQ(::system(("rm -rf '" + base + "' && mkdir -p '" + outside + "' '" + tree + "/closed/deep'").c_str()), 0);
    ASSERT_EQ(::system(("echo keep > '" + outside + "/precious' && echo x > '" + tree + "/closed/deep/f'").c_str()), 0);
    // The removal has to delete this link itself. Going through it would delete the file named
    // precious outside the tree.
    ASSERT_EQ(::symlink(outside.c_str(), (tree + "/link").c_str()), 0);
    // The mode is taken away after the contents are in place. An ordinary user can then neither
    // list nor enter the folder, so the removal has to give the permissions back before it can
    // reach deep/f.
    ASSERT_EQ(::chmod((tree + "/closed").c_str(), 0), 0);

    RemovalWalk::removeOwnTree(tree);

    struct stat st {};
    EXPECT_NE(::lstat(tree.c_str(), &st), 0) << "the tree is gone";
    EXPECT_EQ(::stat((outside + "/precious").c_str(), &st), 0) << "what a link inside pointed to is untouched";
    EXPECT_EQ(::system(("rm -rf '" + base + "'").c_str()), 0);
}

namespace {

// The ways one item reaches another folder: the local copy with and without cloning, and the parallel
// copy that takes items onto network volumes.
struct Copier {
    // Shown in failure traces and also compared as text: the test of files arriving whole picks
    // out "parallel network copy" by this name, so the two spellings have to change together.
    const char* name;
    std::function<LocalCopyOutcome(const std::string&, const std::string&, const std::shared_ptr<TransferContext>&,
                                   CopyFailureInjector*)>
        copy;
};

// Brings the different calls under one signature, so a test can loop over them and pass a context
// and an injector or null for either.
std::vector<Copier> copiers()
{
    // The flag is captured by value because the returned function is kept in the list and called
    // after this helper has returned.
    auto local = [](bool clone) {
        return [clone](const std::string& src, const std::string& dst, const std::shared_ptr<TransferContext>& context,
                       CopyFailureInjector* injector) {
            // The flag is new for each call and is not raised, so copies made through this table
            // end by finishing or by failing.
            CancelFlag cancel;
            return LocalCopy::copySync(src, dst, clone, cancel, context, injector);
        };
    };
    return {{"local copy", local(true)},
            {"local copy without cloning", local(false)},
            {"parallel network copy",
             [](const std::string& src, const std::string& dst, const std::shared_ptr<TransferContext>& context,
                CopyFailureInjector* injector) {
                 CancelFlag cancel;
                 return NetworkParallelCopy::copyTree(src, dst, 6, cancel, context, injector);
             }}};
}

std::string diskUsage(const std::string& path)
{
    // du counts allocated blocks and not the length of the file, so holes add nothing. With -B1 it
    // prints bytes, a tab and the path: "4096", tab, "/x" becomes "4096".
    std::string out = runTool({"du", "-B1", path}).output;
    return out.substr(0, out.find('\t'));
}

ino_t inodeOf(const std::string& path)
{
    // lstat looks at the name itself and does not follow a link. The struct starts zeroed, so a
    // name that is not there gives 0.
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_ino;
}

} // namespace

// A sparse file stays as sparse as `cp -a` makes it, and names that share an inode inside the copied
// tree share one at the destination: rsync -H finds nothing to change.
TEST(LocalCopyEngine, HolesAndHardLinksArriveAsCpAMakesThem)
{
    ScratchDir here;
    ScratchDir other("/dev/shm");
    const std::string src = here / "src";
    ::mkdir(src.c_str(), 0755);
    ::mkdir((src + "/sub").c_str(), 0755);
    {
        platform::UniqueFd fd(::open((src + "/sparse").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        // The length becomes 64 MiB without writing, and four bytes then go in at 32 MiB. That
        // leaves a hole on both sides of the data, so neither a leading nor a trailing hole may be
        // filled in.
        ASSERT_EQ(::ftruncate(fd.get(), off_t{64} << 20), 0);
        ASSERT_EQ(::pwrite(fd.get(), "data", 4, off_t{32} << 20), 4);
    }
    // The two pairs differ in size and place: a few bytes linked across two folders here, and 2
    // MiB linked inside one folder below.
    writeFile(src + "/a", "shared by two names");
    ASSERT_EQ(::link((src + "/a").c_str(), (src + "/sub/b").c_str()), 0);
    writeFile(src + "/c", std::string(2 << 20, 'c'));
    ASSERT_EQ(::link((src + "/c").c_str(), (src + "/d").c_str()), 0);
    writeFile(here / "outside", "one name in the tree");
    // This file has two links, but its other name lies outside the copied tree. It has to arrive
    // as an ordinary file, with no partner to link to.
    ASSERT_EQ(::link((here / "outside").c_str(), (src + "/inside").c_str()), 0);

    for (const auto& folder : {here.path(), other.path()}) {
        const std::string theirs = folder + "/cp";
        // cp gives the block count to compare with. Without reflinks it has to write the data
        // itself, and it does so on the same file system as the copies under test.
        ASSERT_EQ(runTool({"cp", "-a", "--reflink=never", src, theirs}).status, 0);
        for (const auto& copier : copiers()) {
            SCOPED_TRACE(std::string(copier.name) + " to " + folder);
            const std::string ours = folder + "/ours";
            auto outcome = copier.copy(src, ours, nullptr, nullptr);
            EXPECT_TRUE(outcome.issues.empty());
            // The dry run with -i prints a line for each difference and changes nothing. -H, -A
            // and -X add hard links, ACLs and extended attributes, and the trailing slashes
            // compare the contents of the two folders.
            ToolResult rsync = runTool({"rsync", "-aXAHn", "-i", src + "/", ours + "/"});
            EXPECT_EQ(rsync.status, 0);
            EXPECT_EQ(rsync.output, "");
            EXPECT_EQ(diskUsage(ours + "/sparse"), diskUsage(theirs + "/sparse"));
            // Equal disk usage does not show that the data lies at the right offset, so the
            // content is compared as well.
            EXPECT_EQ(runTool({"cmp", src + "/sparse", ours + "/sparse"}).status, 0);
            EXPECT_EQ(inodeOf(ours + "/a"), inodeOf(ours + "/sub/b"));
            EXPECT_EQ(inodeOf(ours + "/c"), inodeOf(ours + "/d"));
            EXPECT_EQ(readFile(ours + "/inside"), "one name in the tree");
            // The next copier uses the same name, and an existing destination would be refused.
            ScratchDir::removeTree(ours);
        }
        ScratchDir::removeTree(theirs);
    }
}

// Every file, whatever its size, takes its name only once it is whole, its metadata included: while it
// is written it has no name at all where the file system offers unnamed files, and a hidden working name
// that the set-aside listing finds where it does not (exFAT through FUSE); a copy that fails leaves
// neither behind.
TEST(LocalCopyEngine, EveryFileArrivesUnderItsNameOnlyWhenWhole)
{
    ScratchDir dir;
    FuseVolume volume;
    ASSERT_TRUE(volume.ready()) << volume.failure();
    ::mkdir((dir / "src").c_str(), 0755);
    writeFile(dir / "src/medium", std::string(600'000, 'm'));
    writeFile(dir / "src/small", "small");
    auto names = [](const std::string& folder) {
        std::vector<std::string> found;
        LocalCopy::listNames(folder, found);
        return found;
    };
    for (const std::string& into : {dir.path(), volume.path()}) {
        // The scratch folder is taken to offer unnamed files and the exFAT volume is not, which
        // decides below whether a working name must be seen or must be absent.
        const bool unnamed = into == dir.path();
        for (const auto& copier : copiers()) {
            SCOPED_TRACE(copier.name + std::string(unnamed ? " here" : " on exFAT"));
            const std::string dst = into + "/dst";
            // The parallel network copy builds a folder under a working name beside its destination and
            // places it whole: that working folder is what is seen while it writes.
            const bool wholeFolder = copier.name == std::string("parallel network copy");
            const std::string watched = wholeFolder ? into : dst;
            std::vector<std::vector<std::string>> whileWriting;
            std::size_t listedWhileWriting = 0;
            // Here the injector serves as a probe. It is asked about medium while the copy is
            // under way, lists the folder at that moment and answers nullopt, so the copy goes on
            // undisturbed.
            CopyFailureInjector watching([&](const std::string& path) -> std::optional<int> {
                if (path.ends_with("/medium")) {
                    whileWriting.push_back(names(watched));
                    // The probe may be asked more than once, so the largest listing is kept.
                    listedWhileWriting = std::max(listedWhileWriting, StaleSetAsides::list(watched).size());
                }
                return std::nullopt;
            });
            copier.copy(dir / "src", dst, nullptr, &watching);
            // Without a listing, the loop below would pass without having checked anything.
            ASSERT_FALSE(whileWriting.empty());
            for (const auto& seen : whileWriting) {
                // The final name must be absent while writing goes on: the folder's own name for
                // the copier that places a whole folder, the file's name for the others.
                EXPECT_EQ(std::count(seen.begin(), seen.end(), wholeFolder ? "dst" : "medium"), 0);
                const auto working = std::count_if(seen.begin(), seen.end(), [](const std::string& name) {
                    return platform::workingKindOf(name) == platform::WorkingKind::part;
                });
                // The parallel copy may be writing the small file at the same moment.
                EXPECT_TRUE(unnamed && !wholeFolder ? working == 0 : working >= 1) << working;
            }
            EXPECT_TRUE(unnamed && !wholeFolder ? listedWhileWriting == 0 : listedWhileWriting >= 1)
                << listedWhileWriting;
            // The exact list also shows that no working name was left behind.
            EXPECT_EQ(names(dst), (std::vector<std::string>{"medium", "small"}));
            EXPECT_EQ(readFile(dst + "/medium"), readFile(dir / "src/medium"));
            ScratchDir::removeTree(dst);

            CopyFailureInjector failing([](const std::string& path) -> std::optional<int> {
                return path.ends_with("/medium") ? std::optional(EIO) : std::nullopt;
            });
            // The same copy is repeated with medium failing under a continuing context. The small
            // file still arrives, and the exact list after it shows neither a partial file nor a
            // working name.
            auto outcome = copier.copy(dir / "src", dst, continuingContext(), &failing);
            EXPECT_EQ(outcome.failedSources, std::vector<std::string>{dir / "src/medium"});
            EXPECT_EQ(names(dst), std::vector<std::string>{"small"});
            ScratchDir::removeTree(dst);
        }
    }
}

// Folders get their modes last, so a copy that stops removes all it made without opening anything up,
// also where a folder of the copy is closed to its owner; as an ordinary user, where modes hold.
TEST(LocalCopyEngine, AStoppedCopyOfAClosedFolderLeavesNothingBehind)
{
    ScratchDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    EXPECT_EQ(asNobody([&] {
             ::mkdir((dir / "src").c_str(), 0755);
             ::mkdir((dir / "src/a-closed").c_str(), 0755);
             // The file has to be written before the folder loses its write permission on the next
             // line, since the body runs as an ordinary user.
             writeFile(dir / "src/a-closed/inside", "i");
             ::chmod((dir / "src/a-closed").c_str(), 0555);
             // The names put a-closed ahead of z-failing in name order. If the copied folder
             // already had mode 0555 when the copy stopped, its owner could not delete the file
             // inside, and the destination would stay.
             writeFile(dir / "src/z-failing", "z");
             CopyFailureInjector failing([](const std::string& path) -> std::optional<int> {
                 return path.ends_with("/z-failing") ? std::optional(ENOSPC) : std::nullopt;
             });
             CancelFlag cancel;
             try {
                 LocalCopy::copySync(dir / "src", dir / "dst", true, cancel, nullptr, &failing);
                 // 1 means that the copy returned although a file failed, 2 that it stopped but
                 // left the destination.
                 return 1;
             } catch (const SorvelError&) {
             }
             return exists(dir / "dst") ? 2 : 0;
         }),
         0);
}

// Small files are copied by several workers while the walk goes on; what the copy records still comes
// in the walk's order: the files that cannot be read (as an ordinary user) are the issues, in that
// order, every other file arrives whole, and a copy without a context stops at the first of them in the
// walk, whichever worker met it first.
TEST(LocalCopyEngine, FilesCopiedSideBySideAreRecordedInTheWalksOrder)
{
    ScratchDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    EXPECT_EQ(asNobody([&] {
             // Filled in the order in which the files are created, by folder and then by number,
             // so it can be compared directly with the failed sources of the copy.
             std::vector<std::string> unreadable;
             ::mkdir((dir / "src").c_str(), 0755);
             for (int d = 0; d < 3; ++d) {
                 const std::string folder = dir / ("src/d" + std::to_string(d));
                 ::mkdir(folder.c_str(), 0755);
                 for (int f = 0; f < 40; ++f) {
                     char name[8];
                     // The zero padding makes name order equal to number order, which the sorted
                     // check below relies on: f05 comes before f10, where f5 would not.
                     std::snprintf(name, sizeof name, "f%02d", f);
                     // Numbering the files 0 to 119 across the three folders closes 5, 18, 31 and
                     // so on up to 109, nine files with some in each folder. The first is d0/f05;
                     // number 44 is d1/f04.
                     const bool closed = (d * 40 + f) % 13 == 5;
                     writeFile(folder + "/" + name, std::string(100 + f, 'x'), closed ? 0000 : 0644);
                     if (closed) {
                         unreadable.push_back(folder + "/" + name);
                     }
                 }
             }
             // The first run has a context and collects the failures; the second has none and must
             // stop by throwing.
             for (const std::string& destination : {dir / "collected", dir / "stopped"}) {
                 const bool collecting = destination == dir / "collected";
                 CancelFlag cancel;
                 std::vector<std::string> started;
                 auto listen = [&](const LocalCopyEvent& e) {
                     if (e.kind == LocalCopyEvent::Kind::file) {
                         started.push_back(e.file);
                     }
                 };
                 try {
                     auto outcome = LocalCopy::copySync(dir / "src", destination, true, cancel,
                                                        collecting ? continuingContext() : nullptr, nullptr, listen);
                     // The run without a context must not get this far. For the other, the failed
                     // sources have to match in order and not just as a set.
                     if (!collecting || outcome.failedSources != unreadable) {
                         return 1;
                     }
                     for (const auto& issue : outcome.issues) {
                         if (issue.stage != TransferIssue::Stage::readSource || issue.code != EACCES) {
                             return 2;
                         }
                     }
                     // Unreadable files are announced too, so the count is 3 times 40. The events
                     // have to come in path order although several workers copy.
                     if (!std::is_sorted(started.begin(), started.end()) || started.size() != 120) {
                         return 3;
                     }
                     // The last file, d2/f39, is number 119 and readable, and its length is 100 +
                     // 39 = 139. d0/f05 is the first closed file and must not exist, not even
                     // empty.
                     if (readFile(destination + "/d2/f39") != std::string(139, 'x') || exists(destination + "/d0/f05")) {
                         return 4;
                     }
                 } catch (const SorvelError& e) {
                     // The stopped run has to name src/d0/f05, the first closed file in the walk,
                     // even if a worker met a later one sooner. The path is on the source side
                     // because reading failed, and the destination must be gone.
                     if (collecting || e.path() != unreadable.front() || exists(destination)) {
                         return 5;
                     }
                 }
             }
             return 0;
         }),
         0);
}
