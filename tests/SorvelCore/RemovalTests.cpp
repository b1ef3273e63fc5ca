// Local tree removal: counting, kept chains under denial (by the walker's fault hook, since these tests
// run as root, where permissions deny nothing), fatal answers, cancellation, links and mounts. What is
// left is compared with what find lists.
#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <set>

#include <gtest/gtest.h>

#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Issues/TransferIssue.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelCore/Local/LocalFileProvider.h"
#include "SorvelCore/Local/Removal/LocalTreeRemoval.h"
#include "SorvelLog/Transfer/TransferContext.h"
#include "tests/SorvelCore/ArchiveTestSupport.h"
#include "tests/Support/AsNobody.h"

using namespace sorvel;
using namespace sorvel::core;
using namespace sorvel::core::testing;

namespace {

// Runs LocalTreeRemoval on trees in temporary folders and checks its counts, its reported issues
// and the paths that remain. Recorder builds the TransferContext for a removal, noting plain
// issues and fatal questions apart and answering the questions from a list. Fault injectors are
// asked about a path and return an errno to make it fail, or 0 to let the removal proceed. The
// context's callbacks point back into the Recorder, so it has to stay in place until the removal
// has returned.
struct Recorder {
    std::vector<TransferIssue> issues;
    std::vector<TransferIssue> questions;
    std::vector<FatalDecision> answers;

    std::shared_ptr<TransferContext> context(bool continueOnError = true)
    {
        return TransferContext::make(
            std::make_shared<TransferControl>(), continueOnError,
            [this](const TransferIssue& issue) { issues.push_back(issue); },
            [this](const TransferIssue& issue) {
                questions.push_back(issue);
                // Answers are used up in order, one for each question. With none left the answer
                // is abort, so an unexpected question ends the removal instead of repeating it.
                const auto answer = answers.empty() ? FatalDecision::abort : answers.front();
                if (!answers.empty()) {
                    answers.erase(answers.begin());
                }
                return answer;
            });
    }
};

// root/{a.txt, docs/{one, two, locked/{x, y, deep/{z}}}, other/{w}}
void makeFixture(const std::string& root)
{
    // Five folders with the root and seven files below make the 12 entries that tests pass as the
    // expected count; a change here changes those numbers too.
    for (const char* folder : {"", "/docs", "/docs/locked", "/docs/locked/deep", "/other"}) {
        makeFolder(root + folder);
    }
    for (const char* file : {"/a.txt", "/docs/one", "/docs/two", "/docs/locked/x", "/docs/locked/y",
                             "/docs/locked/deep/z", "/other/w"}) {
        writeFile(root + file, file);
    }
}

// What a folder of mode 0555 does for a user who is not root: nothing directly inside it can be
// unlinked, while the folders below it can still be emptied.
RemovalWalk::FaultInjector denyInside(const std::string& folder)
{
    // Only direct children match. With /docs/locked as the folder, /docs/locked/deep is denied,
    // but /docs/locked/deep/z has the parent /docs/locked/deep and goes.
    return [folder](const std::string& path) { return RemotePath::parent(path) == folder ? EACCES : 0; };
}

// `denied` always fails with EACCES (not fatal); `fatal` fails once with ENOSPC (fatal), then goes.
RemovalWalk::FaultInjector deniedAndFatalOnce(const std::string& denied, const std::string& fatal)
{
    // The flag is shared by pointer because the injector may be copied: every copy must see that
    // the one fatal failure has been spent, or a retry could meet it again.
    auto failedOnce = std::make_shared<bool>(false);
    return [=](const std::string& path) {
        if (path == denied) {
            return EACCES;
        }
        if (path == fatal && !*failedOnce) {
            *failedOnce = true;
            return ENOSPC;
        }
        return 0;
    };
}

} // namespace

TEST(RemovalCount, CountsEveryEntryAndReportsInBatches)
{
    TempFolder temp;
    CancelFlag cancel;
    std::vector<std::int64_t> heard;
    writeFile(temp / "file", "x");
    EXPECT_EQ(LocalTreeRemoval::prepareRemoval(FileLocation::local(temp / "file"),
                                               [&](std::int64_t n) { heard.push_back(n); })
                  .entryCount,
              1);
    // A single file is counted without any progress report, while the empty folder below reports
    // its final count of 1.
    EXPECT_TRUE(heard.empty());

    makeFolder(temp / "empty");
    EXPECT_EQ(LocalTreeRemoval::prepareRemoval(FileLocation::local(temp / "empty"),
                                               [&](std::int64_t n) { heard.push_back(n); })
                  .entryCount,
              1);
    EXPECT_EQ(heard, std::vector<std::int64_t>{1});

    heard.clear();
    makeFolder(temp / "big");
    makeFolder(temp / "big/sub");
    // Even numbers land in big and odd ones in big/sub, so the count has to go down a level. With
    // the two folders and the link this makes 2498 + 2 + 1 = 2501 entries.
    for (int i = 0; i < 2498; ++i) {
        writeFile(temp / "big/" + (i % 2 ? "sub/" : "") + std::to_string(i), "");
    }
    // The link points to the folder that holds big, so a walk that followed it would come round to
    // big again. It counts as one entry.
    ASSERT_EQ(::symlink(temp.path().c_str(), (temp / "big/loop").c_str()), 0);
    EXPECT_EQ(
        LocalTreeRemoval::countEntries(temp / "big", cancel, [&](std::int64_t n) { heard.push_back(n); }),
        2501);
    // Reports carry the running total, not the size of a batch: one at each full thousand, then
    // the final total.
    EXPECT_EQ(heard, (std::vector<std::int64_t>{1000, 2000, 2501}));

    try {
        LocalTreeRemoval::prepareRemoval(FileLocation::local(temp / "missing"), {});
        FAIL();
    } catch (const SorvelError& error) {
        EXPECT_EQ(error, SorvelError::notFound(temp / "missing"));
    }
}

TEST(RemovalRemove, FilesAndMissingItems)
{
    TempFolder temp;
    writeFile(temp / "note.txt", "x");
    std::vector<std::string> deleted;
    Recorder recorder;
    const auto outcome = LocalTreeRemoval::remove(RemovalPlan{FileLocation::local(temp / "note.txt"), 1, {}},
                                                  [&](const std::string& path) { deleted.push_back(path); });
    EXPECT_EQ(outcome, (RemovalOutcome{1, 0, true}));
    // Reported paths start at the removed item's own name, without the folder that holds it.
    EXPECT_EQ(deleted, std::vector<std::string>{"note.txt"});

    CancelFlag cancel;
    // The file is already gone. With a context that goes on after errors, this counts as removed
    // with nothing deleted; without a context, the same call throws notFound.
    EXPECT_EQ(LocalTreeRemoval::removeSync(temp / "note.txt", 1, cancel, recorder.context(), {}),
              (RemovalOutcome{0, 0, true}));
    try {
        LocalTreeRemoval::removeSync(temp / "note.txt", 1, cancel, nullptr, {});
        FAIL();
    } catch (const SorvelError& error) {
        EXPECT_EQ(error, SorvelError::notFound(temp / "note.txt"));
    }
}

TEST(RemovalRemove, AWholeTreeFollowsNoLink)
{
    TempFolder temp;
    makeFixture(temp / "tree");
    makeFolder(temp / "outside");
    writeFile(temp / "outside/keep", "k");
    ASSERT_EQ(::symlink((temp / "outside").c_str(), (temp / "tree/docs/link").c_str()), 0);
    std::set<std::string> deleted;
    const auto plan = LocalTreeRemoval::prepareRemoval(FileLocation::local(temp / "tree"), {});
    // The 12 entries of the fixture and the link itself; outside/keep behind the link is not
    // counted.
    EXPECT_EQ(plan.entryCount, 13);
    const auto outcome =
        LocalTreeRemoval::remove(plan, [&](const std::string& path) { deleted.insert(path); });
    EXPECT_EQ(outcome, (RemovalOutcome{13, 0, true}));
    EXPECT_TRUE(deleted.contains("tree/docs/link"));
    EXPECT_TRUE(deleted.contains("tree"));
    EXPECT_EQ(findAll(temp / "outside"), (std::set<std::string>{temp / "outside", temp / "outside/keep"}));
}

// The chain the removal keeps when a folder's entries cannot be unlinked: the denied entries, the
// folder itself and every folder above it, up to the root; everything else goes, and what is left is
// exactly what find sees.
TEST(RemovalRemove, KeepsTheDeniedEntriesAndTheFoldersAboveThem)
{
    TempFolder temp;
    const auto root = temp / "tree";
    makeFixture(root);
    Recorder recorder;
    CancelFlag cancel;
    // Denied are x, y and deep, the direct children of locked. The file z inside deep can still
    // go, which leaves deep empty but in place.
    const auto outcome = LocalTreeRemoval::removeSync(root, 12, cancel, recorder.context(), {},
                                                      denyInside(root + "/docs/locked"));

    const std::set<std::string> left{root,
                                     root + "/docs",
                                     root + "/docs/locked",
                                     root + "/docs/locked/x",
                                     root + "/docs/locked/y",
                                     root + "/docs/locked/deep"};
    EXPECT_EQ(findAll(root), left);
    // Kept counts the folders that had to stay as well as the denied entries: x, y and deep, then
    // locked, docs and the root make 6, and 6 kept + 6 deleted = 12.
    EXPECT_EQ(outcome.kept, static_cast<std::int64_t>(left.size()));
    EXPECT_EQ(outcome.deleted, 6) << "a.txt, one, two, z, w, other";
    EXPECT_FALSE(outcome.itemRemoved);
    std::set<std::string> issuePaths;
    for (const auto& issue : recorder.issues) {
        EXPECT_EQ(issue.stage, TransferIssue::Stage::delete_);
        EXPECT_EQ(issue.code, EACCES);
        EXPECT_FALSE(issue.isFatal);
        issuePaths.insert(issue.sourcePath);
    }
    // Three issues for six kept entries: folders that stay only because something inside them
    // stayed are not reported.
    EXPECT_EQ(recorder.issues.size(), 3u);
    EXPECT_EQ(issuePaths, (std::set<std::string>{root + "/docs/locked/x", root + "/docs/locked/y",
                                                 root + "/docs/locked/deep"}));
}

TEST(RemovalRemove, WithoutGoingOnTheFirstFailureIsThrown)
{
    TempFolder temp;
    const auto root = temp / "tree";
    makeFixture(root);
    CancelFlag cancel;
    Recorder recorder;
    std::vector<std::string> deleted;
    try {
        LocalTreeRemoval::removeSync(
            root, 12, cancel, recorder.context(false),
            [&](const std::string& path) { deleted.push_back(path); }, denyInside(root + "/docs/locked"));
        FAIL();
    } catch (const SorvelError& error) {
        EXPECT_EQ(error.kind(), SorvelError::Kind::permissionDenied);
        // Which of x, y and deep is met first depends on the order the folder is read in, so only
        // the common start of the path is checked.
        EXPECT_TRUE(error.payload().starts_with(root + "/docs/locked/")) << error.payload();
    }
    // The failure leaves as the exception alone and is not also reported as an issue.
    EXPECT_TRUE(recorder.issues.empty());
    for (const auto& path : deleted) {
        EXPECT_FALSE(exists(temp / path)) << "what was deleted before stays deleted: " << path;
    }
    // Nothing is put back after the throw, so the entries left and the ones reported as deleted
    // add up to 12.
    EXPECT_EQ(findAll(root).size(), 12u - deleted.size());
}

// Real permissions, as an ordinary user (root removes entries of a 0555 folder).
TEST(RemovalRemove, ARealReadOnlyFolderKeepsItsChain)
{
    TempFolder temp;
    // The fixture may be made by another user than the one who owns this folder, and that user
    // needs write permission here to create the tree.
    ASSERT_EQ(::chmod(temp.path().c_str(), 0777), 0);
    const auto root = temp / "tree";
    // The body gives its verdict as a number: 1 when the mode could not be set, 2 for a wrong set
    // of paths left, 3 for a wrong kept count, 4 for a changed folder mode, 0 for success.
    auto body = [&] {
        makeFixture(root);
        if (::chmod((root + "/docs/locked").c_str(), 0555) != 0) {
            return 1;
        }
        Recorder recorder;
        CancelFlag cancel;
        const auto outcome = LocalTreeRemoval::removeSync(root, 12, cancel, recorder.context(), {});
        struct stat st {};
        ::lstat((root + "/docs/locked").c_str(), &st);
        // The removal must not loosen the folder's mode to get its way. The mode is read before
        // the chmod below, which would hide any change.
        const bool widened = (st.st_mode & 07777) != 0555;
        ::chmod((root + "/docs/locked").c_str(), 0755);
        const std::set<std::string> kept{root, root + "/docs", root + "/docs/locked", root + "/docs/locked/x",
                                         root + "/docs/locked/y", root + "/docs/locked/deep"};
        return findAll(root) != kept ? 2 : outcome.kept != 6 ? 3 : widened ? 4 : 0;
    };
    EXPECT_EQ(::geteuid() == 0 ? sorvel::testing::asNobody(body) : body(), 0);
}

TEST(RemovalRemove, FatalFailuresAskAndFollowTheAnswer)
{
    struct Case {
        const char* name;
        std::vector<FatalDecision> answers;
    };
    for (const auto& c : {Case{"skip", {FatalDecision::skip}}, Case{"retry", {FatalDecision::retry}},
                          Case{"abort", {FatalDecision::abort}}}) {
        TempFolder temp;
        const auto root = temp / "tree";
        makeFixture(root);
        Recorder recorder;
        recorder.answers = c.answers;
        CancelFlag cancel;
        // One path for each kind of failure: one is kept with a plain issue, while two raises a
        // question and can be deleted at the next attempt.
        const auto injector = deniedAndFatalOnce(root + "/docs/one", root + "/docs/two");
        std::optional<RemovalOutcome> outcome;
        try {
            outcome = LocalTreeRemoval::removeSync(root, 12, cancel, recorder.context(), {}, injector);
        } catch (const SorvelError& error) {
            // Abort comes out as a cancellation, not as the ENOSPC that led to the question; skip
            // and retry must return an outcome.
            EXPECT_EQ(std::string(c.name), "abort");
            EXPECT_EQ(error, SorvelError::cancelled()) << c.name;
        }
        ASSERT_EQ(recorder.questions.size(), 1u) << c.name;
        EXPECT_TRUE(recorder.questions[0].isFatal);
        EXPECT_EQ(recorder.questions[0].code, ENOSPC);
        const auto denied =
            std::count_if(recorder.issues.begin(), recorder.issues.end(),
                          [&](const TransferIssue& i) { return i.sourcePath == root + "/docs/one"; });
        if (std::string(c.name) == "retry") {
            ASSERT_TRUE(outcome);
            EXPECT_EQ(denied, 1) << "a kept entry is not reported again by the second pass";
            // After the retry two is gone, and one holds docs and the root in place, which makes 3
            // kept.
            EXPECT_EQ(findAll(root), (std::set<std::string>{root, root + "/docs", root + "/docs/one"}));
            EXPECT_EQ(outcome->kept, 3);
        } else if (std::string(c.name) == "skip") {
            ASSERT_TRUE(outcome);
            // Skipping gives up the rest of the removal, and a last issue on the root, no longer
            // fatal, says how many entries that leaves.
            const auto& last = recorder.issues.back();
            EXPECT_EQ(last.sourcePath, root);
            EXPECT_FALSE(last.isFatal);
            EXPECT_GE(last.affectedItemCount, 1);
            // The given-up entries are those neither deleted nor kept so far, and they count as kept.
            const auto keptBefore = outcome->kept - last.affectedItemCount;
            // With 4 deleted and 1 kept before the question, 12 - 4 - 1 = 7 are given up and the
            // outcome's kept is 8. The lower bound of 1 matches an issue that names at least one
            // entry.
            EXPECT_EQ(last.affectedItemCount, std::max<std::int64_t>(1, 12 - outcome->deleted - keptBefore));
            EXPECT_TRUE(exists(root));
            EXPECT_FALSE(outcome->itemRemoved);
        }
    }
}

TEST(RemovalRemove, CancellingStopsAndKeepsWhatIsLeft)
{
    TempFolder temp;
    const auto root = temp / "tree";
    makeFixture(root);
    CancelFlag cancel;
    int seen = 0;
    try {
        // The flag is set from inside the third deletion's callback. The removal has to notice it
        // before deleting a fourth entry, so seen stays at 3 and 9 entries are left.
        LocalTreeRemoval::removeSync(root, 12, cancel, nullptr, [&](const std::string&) {
            if (++seen == 3) {
                cancel.cancel();
            }
        });
        FAIL();
    } catch (const SorvelError& error) {
        EXPECT_EQ(error, SorvelError::cancelled());
    }
    EXPECT_EQ(seen, 3);
    EXPECT_EQ(findAll(root).size(), 12u - 3u);
}

TEST(RemovalRemove, DoesNotCrossIntoAnotherMount)
{
    TempFolder temp;
    const auto root = temp / "tree";
    makeFixture(root);
    makeFolder(root + "/mnt");
    if (runPeer("/usr/bin/mount", {"-t", "tmpfs", "-o", "size=1m", "tmpfs", root + "/mnt"}).status != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here";
    }
    writeFile(root + "/mnt/on-the-mount", "m");
    Recorder recorder;
    CancelFlag cancel;
    // 14 is the fixture's 12 with the mount point and the file on the mount.
    const auto outcome = LocalTreeRemoval::removeSync(root, 14, cancel, recorder.context(), {});
    // Checked while the mount is still there, since the file vanishes with the tmpfs. The unmount
    // then comes before the first ASSERT, which could leave the test early with the folder still
    // mounted.
    EXPECT_TRUE(exists(root + "/mnt/on-the-mount"));
    runPeer("/usr/bin/umount", {root + "/mnt"});
    ASSERT_EQ(recorder.issues.size(), 1u);
    EXPECT_EQ(recorder.issues[0].code, EXDEV);
    EXPECT_EQ(recorder.issues[0].sourcePath, root + "/mnt");
    EXPECT_EQ(findAll(root), (std::set<std::string>{root, root + "/mnt"}));
    // The mount point could not go, and it keeps the root above it.
    EXPECT_EQ(outcome.kept, 2);
}

TEST(RemovalRemove, ThroughTheLocalProvider)
{
    TempFolder temp;
    makeFixture(temp / "tree");
    // Called through the TreeRemoving interface, so this covers the provider's own route to the
    // removal, with the count from prepareRemoval carried in the plan.
    TreeRemoving& provider = LocalFileProvider::shared();
    const auto plan = provider.prepareRemoval(FileLocation::local(temp / "tree"), {});
    EXPECT_EQ(plan.entryCount, 12);
    EXPECT_EQ(provider.remove(plan, {}), (RemovalOutcome{12, 0, true}));
    try {
        provider.prepareRemoval(FileLocation::remote(QUuid::createUuid(), "/x"), {});
        FAIL();
    } catch (const SorvelError& error) {
        EXPECT_EQ(error, SorvelError::unsupported("remote location given to the local provider"));
    }
}

// A retry walks folders kept in the first pass again, so what appeared in them meanwhile goes too.
TEST(RemovalRemove, ARetryWalksKeptFoldersAgain)
{
    TempFolder temp;
    const auto root = temp / "tree";
    makeFixture(root);
    const auto injector = deniedAndFatalOnce(root + "/docs/one", root + "/other/w");
    std::vector<TransferIssue> issues;
    auto context = TransferContext::make(
        std::make_shared<TransferControl>(), true,
        [&](const TransferIssue& issue) { issues.push_back(issue); },
        [&](const TransferIssue&) {
            // Written between the two passes, while the walk waits for its answer. The file is not
            // among the 12 entries announced, yet it must be deleted too.
            writeFile(root + "/docs/new", "appeared while the question was open");
            return FatalDecision::retry;
        });
    CancelFlag cancel;
    const auto outcome = LocalTreeRemoval::removeSync(root, 12, cancel, context, {}, injector);
    EXPECT_EQ(findAll(root), (std::set<std::string>{root, root + "/docs", root + "/docs/one"}));
    EXPECT_EQ(outcome.kept, 3);
    // Only docs/one is reported, and only once although both passes can meet it; the fatal failure
    // went to the question callback instead.
    EXPECT_EQ(issues.size(), 1u);
}

// A tree far deeper than the process may hold descriptors open: counting and removing it keep only a
// bounded few open, climbing back by name.
TEST(RemovalRemove, ATreeDeeperThanTheDescriptorLimitGoesWhole)
{
    constexpr int depth = 1100;
    TempFolder temp;
    const auto root = temp / "deep";
    makeFolder(root);
    {
        // Made relative to descriptors: the path outgrows what one call may name.
        int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // Each level adds one folder d and one file f. Only the current folder's descriptor is
        // carried on, and a step that fails leaves fd negative, which ends the loop and trips the
        // check below.
        for (int level = 0; level < depth && fd >= 0; ++level) {
            ::mkdirat(fd, "d", 0755);
            int file = ::openat(fd, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            ::close(file);
            int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = next;
        }
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Only the soft limit is lowered. The hard limit stays as it was, so the saved value can be
    // set again without privileges.
    struct rlimit low = saved;
    // 128 descriptors against 1100 levels: a walk that held one open for each level would run out
    // long before the bottom.
    low.rlim_cur = 128;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    CancelFlag cancel;
    const auto entries = LocalTreeRemoval::countEntries(root, cancel, {});
    Recorder recorder;
    // Without going on after errors, so running out of descriptors would throw here instead of
    // leaving kept entries behind.
    const auto outcome = LocalTreeRemoval::removeSync(root, entries, cancel, recorder.context(false), {});
    ::setrlimit(RLIMIT_NOFILE, &saved);
    // The root and two entries for each level: 1 + 2 * 1100 = 2201, and the removal has to delete
    // exactly as many as were counted.
    EXPECT_EQ(entries, 1 + 2 * depth);
    EXPECT_TRUE(outcome.itemRemoved);
    EXPECT_EQ(outcome.deleted, 1 + 2 * depth);
    EXPECT_TRUE(recorder.issues.empty());
    EXPECT_FALSE(exists(root));
}
