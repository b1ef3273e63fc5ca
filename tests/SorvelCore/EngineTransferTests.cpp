// Transfers on real trees: moves across two devices against mv and diff -r, partial moves that keep
// exactly what failed (find on both sides), replacements put back from the Trash, relocation, uploads
// and downloads with replacement over sftp-server, the relay between two servers, and the SMB batch.
#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <map>
#include <system_error>

#include <set>

#include <gtest/gtest.h>

#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Model/Coding/UuidText.h"
#include "SorvelCore/Engine/Helpers/RelayFolder.h"
#include "SorvelCore/Engine/Model/OperationError.h"
#include "SorvelCore/Local/Removal/ArrivedOriginals.h"
#include "SorvelCore/Local/StaleSetAsides.h"
#include "SorvelCore/Operations/OperationFailure.h"
#include "SorvelCore/Util/SorvelErrors.h"
#include "SorvelLog/Transfer/TransferContext.h"
#include "SorvelPlatform/Trash/Trash.h"
#include "SorvelPlatform/Write/LocalWrite.h"
#include "tests/SorvelCore/TestSupport/EngineSFTPServer.h"
#include "tests/SorvelCore/TestSupport/EngineTestSupport.h"
#include "tests/SorvelCore/TestSupport/WatchedLocalProvider.h"

using namespace sorvel;
using namespace sorvel::core;
using namespace sorvel::testing;

namespace {

// Fails the data of exactly one source path with `code`.
std::function<std::optional<int>(const std::string&)> failingOnly(std::string path, int code)
{
    // The path is held by value, so the returned function stays valid after this call ends. It
    // matches the whole path: naming a folder does not fail the files in it.
    return [path = std::move(path), code](const std::string& p) -> std::optional<int> {
        return p == path ? std::optional(code) : std::nullopt;
    };
}

using R = ConflictResolution;

// A folder on /dev/shm, a tmpfs of its own: another device than the temporary folder.
class ShmFolder {
public:
    ShmFolder()
    {
        // mkdtemp replaces the X characters in the string itself, so the buffer holds the real
        // path afterwards. If it fails, path_ stays empty, and onOtherDeviceThan then answers
        // false.
        std::string pattern = "/dev/shm/SorvelEngineTest-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    // The error_code form keeps a failed cleanup from throwing out of the destructor. An empty
    // path means that no folder was made, so nothing is removed.
    ~ShmFolder()
    {
        if (!path_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(path_, ec);
        }
    }
    // A copy would share the path, and the first of the two to be destroyed would delete the
    // folder under the other.
    ShmFolder(const ShmFolder&) = delete;
    ShmFolder& operator=(const ShmFolder&) = delete;
    const std::string& path() const { return path_; }
    // Compares the device numbers of both folders. A folder that was never made or a failing stat
    // also gives false, so the tests that assert this stop early instead of passing on a move
    // within one device, which would not exercise copy and removal.
    bool onOtherDeviceThan(const std::string& other) const
    {
        struct stat a {
        }, b{};
        return !path_.empty() && ::stat(path_.c_str(), &a) == 0 && ::stat(other.c_str(), &b) == 0 &&
               a.st_dev != b.st_dev;
    }

private:
    std::string path_;
};

// Builds a context that goes on after errors and answers a fatal one with skip. Reported issues
// are appended to `seen` when it is given; the pointer is captured as it is, so the vector has to
// outlive the context.
std::shared_ptr<TransferContext> lenient(std::vector<TransferIssue>* seen = nullptr)
{
    return TransferContext::make(
        std::make_shared<TransferControl>(), true,
        [seen](const TransferIssue& issue) {
            if (seen) {
                seen->push_back(issue);
            }
        },
        [](const TransferIssue&) { return FatalDecision::skip; });
}

// `find` below a folder, relative to it, sorted.
std::string listing(const std::string& folder)
{
    // The folder itself is listed as ".", so an existing empty folder gives ".\n". Hidden entries
    // are listed as well, which lets these comparisons notice leftover working files.
    return shell("cd " + quoted(folder) + " && find . | sort");
}

class EngineSameProvider : public ::testing::Test {
protected:
    FileLocation at(const std::string& relative) const { return FileLocation::local(tree / relative); }
    // Covers the shapes a tree move can lose: nested folders, a hidden file, an empty folder and a
    // relative link. bad.txt is an ordinary readable file here; it fails just where a test injects
    // the failure.
    void buildSource()
    {
        tree.file("src/top.txt", "top");
        tree.file("src/a/c.txt", "cee");
        tree.file("src/a/b/ok.txt", "fine");
        tree.file("src/a/b/bad.txt", "unreadable");
        tree.file("src/e/.hidden", "h");
        tree.folder("src/empty");
        tree.link("src/a/link", "../top.txt");
    }

    EngineTree tree;
    ShmFolder shm;
};

TEST_F(EngineSameProvider, MoveBetweenTwoDevicesEndsLikeMv)
{
    ASSERT_TRUE(shm.onOtherDeviceThan(tree.root())) << "no second device at /dev/shm";
    // Through the local provider's own copy with its outcome, and through a provider that only copies.
    for (bool copyEngine : {true, false}) {
        SCOPED_TRACE(copyEngine ? "local provider" : "plain copy");
        // Both passes have to begin from the same state, so the sources and both destinations of
        // the pass before are cleared first.
        std::filesystem::remove_all(tree / "src");
        std::filesystem::remove_all(tree / "mv-src");
        std::filesystem::remove_all(shm.path() + "/dst");
        std::filesystem::remove_all(shm.path() + "/mv");
        buildSource();
        // mv uses up its source, so it gets a twin. The twin is made before either move runs,
        // which makes mv's result a fair reference for the engine's.
        tree.copyTree("src", "mv-src");
        std::filesystem::create_directories(shm.path() + "/dst");
        std::filesystem::create_directories(shm.path() + "/mv");
        shell("mv " + quoted(tree / "mv-src") + " " + quoted(shm.path() + "/mv/src"));

        // The branches have different pointer types; the explicit conversion of the first gives
        // the conditional one common type.
        std::shared_ptr<FileProvider> provider =
            copyEngine ? std::shared_ptr<FileProvider>(WatchedLocalProvider::make()) : TestFileProvider::local();
        auto engine = TestEngine(provider).engine();
        OperationRequest request{FileOperationKind::move,
                                 {provider->stat(at("src"))},
                                 FileLocation::local(shm.path() + "/dst"),
                                 {}};
        auto result = engine.execute(engine.plan(request), {}, nullptr, {});

        // Equal trees print nothing. Error output is merged in, so a missing folder shows up as
        // text and fails the comparison instead of passing as empty. Links are compared as links,
        // not by what they point to.
        EXPECT_EQ(shell("diff -r --no-dereference " + quoted(shm.path() + "/mv/src") + " " +
                        quoted(shm.path() + "/dst/src") + " 2>&1"),
                  "");
        EXPECT_FALSE(tree.exists("src"));
        // The link text has to arrive unchanged. It is relative to the folder of the link, so it
        // still leads to top.txt inside the moved tree.
        EXPECT_EQ(std::filesystem::read_symlink(shm.path() + "/dst/src/a/link"), "../top.txt");
        ASSERT_TRUE(result.undo);
        // The record holds one pair for the requested item, not one for each file below it,
        // although the move crossed devices.
        EXPECT_EQ(result.undo->movePairs,
                  (std::vector<MovePair>{{at("src"), FileLocation::local(shm.path() + "/dst/src")}}));
    }
}

TEST_F(EngineSameProvider, MoveWithOneUnreadableFileLeavesExactlyThatFileAndItsFolders)
{
    ASSERT_TRUE(shm.onOtherDeviceThan(tree.root())) << "no second device at /dev/shm";
    buildSource();
    // The reference is the source without the file that will fail. It has to be taken before the
    // move, which empties the source.
    tree.copyTree("src", "expected");
    std::filesystem::remove(tree / "expected/a/b/bad.txt");
    auto provider = WatchedLocalProvider::make();
    const auto bad = tree / "src/a/b/bad.txt";
    // The refusal is injected through the provider and not set as file permissions, so it does not
    // depend on which user runs the tests.
    provider->failData(failingOnly(bad, EACCES));
    std::filesystem::create_directories(shm.path() + "/dst");
    auto engine = TestEngine(provider).engine();
    OperationRequest request{
        FileOperationKind::move, {provider->stat(at("src"))}, FileLocation::local(shm.path() + "/dst"), {}};
    std::vector<TransferIssue> seen;
    auto result = engine.execute(engine.plan(request), {}, lenient(&seen), {});

    // The folders a and a/b stay because they still hold bad.txt. The rest of the tree, including
    // the empty folder and the link, has left the source.
    EXPECT_EQ(listing(tree / "src"), ".\n./a\n./a/b\n./a/b/bad.txt\n");
    EXPECT_EQ(listing(shm.path() + "/dst/src"), listing(tree / "expected"));
    EXPECT_EQ(shell("diff -r --no-dereference " + quoted(tree / "expected") + " " +
                    quoted(shm.path() + "/dst/src") + " 2>&1"),
              "");
    ASSERT_FALSE(result.issues.empty());
    EXPECT_EQ(result.issues.front().sourcePath, bad);
    ASSERT_TRUE(result.undo);
    // The folder is still recorded as one moved pair, although one file below it stayed behind.
    EXPECT_EQ(result.undo->movePairs.size(), 1u);
}

TEST_F(EngineSameProvider, AMoveWhoseCopyDoesNotMatchKeepsItsOriginal)
{
    // The copy has the name but not the size: the original is no copy's twin and must stay.
    tree.file("src/f.txt", "abcdef");
    tree.file("dst/f.txt", "abc");
    // The folder case fails for another reason than the file: src/d holds x and dst/d is empty, so
    // an entry of the original has no counterpart.
    tree.folder("src/d/x");
    tree.folder("dst/d");
    auto provider = WatchedLocalProvider::make();
    auto engine = TestEngine(provider).engine();
    std::vector<TransferIssue> seen;
    // removeTransferredOriginals takes no context argument, so its reports reach `seen` through
    // this binding. The variable keeps the binding in force until the end of the test.
    auto binding = TransferContext::bind(lenient(&seen));
    ExecState state;
    // False means that the original was kept. Six bytes against three are enough to refuse, and
    // the name alone proves nothing.
    EXPECT_FALSE(engine.removeTransferredOriginals(at("src/f.txt"), at("dst/f.txt"), {}, state));
    EXPECT_FALSE(engine.removeTransferredOriginals(at("src/d"), at("dst/d"), {}, state));
    EXPECT_EQ(tree.read("src/f.txt"), "abcdef");
    EXPECT_TRUE(tree.exists("src/d/x"));
    // Each refused call reported one issue, for the requested item, so the caller can tell why an
    // original is still there.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].stage, TransferIssue::Stage::removeSource);

    // A true copy lets it go.
    std::filesystem::remove(tree / "dst/f.txt");
    tree.copyTree("src/f.txt", "dst/f.txt");
    EXPECT_TRUE(engine.removeTransferredOriginals(at("src/f.txt"), at("dst/f.txt"), {}, state));
    EXPECT_FALSE(tree.exists("src/f.txt"));
}

// A program that rewrites a file in place while its folder moves to another device changes the original
// after it was copied: it stays where it is with the new data and is told, and the move counts as a copy
// (undoing it removes only the copy). Without going on after errors the move fails, and the copy it made
// is in the partial result for undo.
TEST_F(EngineSameProvider, AnOriginalRewrittenDuringTheMoveStaysAndIsTold)
{
    ASSERT_TRUE(shm.onOtherDeviceThan(tree.root())) << "no second device at /dev/shm";
    for (bool goesOn : {true, false}) {
        SCOPED_TRACE(goesOn ? "continue on error" : "stop at the first error");
        // The pass before leaves a-small in the source and a copy at the destination. Both go, or
        // the second pass would meet a name conflict.
        std::filesystem::remove_all(tree / "src");
        std::filesystem::remove_all(shm.path() + "/dst");
        // The names set the order the test relies on: a-small has to be copied before z-big,
        // because the hook rewrites the first while the second is being read.
        tree.file("src/a-small", std::string(64 * 1024, 'a'));
        tree.file("src/z-big", std::string(3 << 20, 'z'));
        std::filesystem::create_directories(shm.path() + "/dst");
        auto provider = WatchedLocalProvider::make();
        // The hook may be asked more than once, and the flag limits the rewrite to the first time.
        // It also proves below that the hook ran at all, without which the remaining checks would
        // say nothing.
        bool rewritten = false;
        // While the big file is copied, the small one (already copied) is rewritten: same size.
        provider->failData([&](const std::string& path) -> std::optional<int> {
            if (path.ends_with("/z-big") && !rewritten) {
                rewritten = true;
                // notrunc overwrites the first four bytes and keeps the rest, so the file stays at
                // 65536 bytes. A check that compared sizes alone would take the original for
                // unchanged and remove it.
                shell("printf XXXX | dd of=" + quoted(tree / "src/a-small") + " conv=notrunc 2>/dev/null");
            }
            // No failure is injected: both files are copied in full, and the later refusal to
            // remove a-small comes from the engine's own check.
            return std::nullopt;
        });
        auto engine = TestEngine(provider).engine();
        OperationRequest request{
            FileOperationKind::move, {provider->stat(at("src"))}, FileLocation::local(shm.path() + "/dst"), {}};
        const auto copy = FileLocation::local(shm.path() + "/dst/src");
        std::vector<TransferIssue> issues;
        std::optional<UndoRecord> undo;
        try {
            // The stopping context has empty callbacks and does not go on after errors, so execute
            // is expected to throw. The two EXPECT lines on goesOn make sure that each mode ends
            // on its own branch.
            auto context = goesOn ? lenient() : TransferContext::make(std::make_shared<TransferControl>(), false, {}, {});
            auto result = engine.execute(engine.plan(request), {}, context, {});
            EXPECT_TRUE(goesOn);
            issues = result.issues;
            undo = result.undo;
        } catch (const OperationFailure& failure) {
            EXPECT_FALSE(goesOn);
            // A failed run still hands over what it did: the undo record travels in the partial
            // result of the exception.
            undo = failure.partialResult()->undo;
        }
        ASSERT_TRUE(rewritten);
        EXPECT_EQ(tree.read("src/a-small").substr(0, 4), "XXXX");
        // The same in both modes: z-big has left the source, and the folder stays because it still
        // holds the rewritten file.
        EXPECT_EQ(listing(tree / "src"), ".\n./a-small\n");
        // The copy was finished before the rewrite, so it holds the earlier bytes. Source and copy
        // now differ, and removing the original would lose the new ones.
        EXPECT_EQ(shell("head -c 4 " + quoted(shm.path() + "/dst/src/a-small")), "aaaa");
        EXPECT_EQ(undo, UndoRecord::copied({copy}));
        if (goesOn) {
            ASSERT_EQ(issues.size(), 1u);
            EXPECT_EQ(issues[0].stage, TransferIssue::Stage::removeSource);
            EXPECT_EQ(issues[0].domain, IssueDomain::sorvel);
            // This code separates a changed original from a removal that the system refused, which
            // has the same stage. The retry planner chooses between moving again and deleting by
            // it.
            EXPECT_EQ(issues[0].code, static_cast<std::int64_t>(SorvelIssueCode::originalChanged));
            EXPECT_EQ(issues[0].sourcePath, tree / "src/a-small");
            EXPECT_EQ(issues[0].destinationPath, shm.path() + "/dst/src/a-small");
        }
    }
}

// The retry of an original whose removal failed removes it only after the first run's rule holds again:
// still the object that was copied (its state as the issue recorded it), with its copy there whole.
TEST_F(EngineSameProvider, ARetryRemovesAnOriginalOnlyWhileItIsStillWhatWasCopied)
{
    auto provider = WatchedLocalProvider::make();
    auto engine = TestEngine(provider).engine();
    // Makes a source with a matching copy and an issue that records the state of the source at
    // this moment. It has to run before the test changes anything, as the recorded state is what
    // the retry later compares with.
    auto issueFor = [&](const std::string& name) {
        tree.file("src/" + name, "content " + name);
        tree.copyTree("src/" + name, "dst/" + name);
        struct stat st {};
        ::lstat((tree / ("src/" + name)).c_str(), &st);
        auto issue = TransferIssue::posix(EACCES, TransferIssue::Stage::removeSource, tree / ("src/" + name),
                                          tree / ("dst/" + name));
        issue.facts[ArrivedOriginals::copiedStateFact] = ArrivedOriginals::stateText(st);
        return issue;
    };
    tree.folder("dst");
    std::vector<TransferIssue> issues{issueFor("unchanged"), issueFor("rewritten"), issueFor("uncopied")};
    // No sources are listed and the run counts as completed, so the three issues alone fill the
    // plan.
    RetryOrigin origin{RetryOrigin::Kind::move, {}, at("dst"), {}, {}, {}, true};
    auto plan = FileOperationEngine::planRetry(origin, issues);
    // Planning takes all three as originals to delete, since nothing has changed yet. The files
    // are altered after this, which shows that the check happens at removal and not at planning.
    ASSERT_EQ(plan.originalsToDelete.size(), 3u);
    // "content rewritten" becomes "CONTent rewritten", 17 bytes before and after, so the size does
    // not give the change away.
    shell("printf CONT | dd of=" + quoted(tree / "src/rewritten") + " conv=notrunc 2>/dev/null");
    std::filesystem::remove(tree / "dst/uncopied");

    engine.removeRetriedOriginal(at("src/unchanged"), plan.originalChecks.at(at("src/unchanged")));
    EXPECT_FALSE(tree.exists("src/unchanged"));
    // A try block instead of EXPECT_THROW, because the kind of error matters here: it has to be
    // recognised as a changed original and not just as any refusal.
    try {
        engine.removeRetriedOriginal(at("src/rewritten"), plan.originalChecks.at(at("src/rewritten")));
        ADD_FAILURE() << "a changed original was removed";
    } catch (const SorvelError& error) {
        EXPECT_TRUE(SorvelErrors::isOriginalChanged(std::make_exception_ptr(error)));
    }
    EXPECT_THROW(engine.removeRetriedOriginal(at("src/uncopied"), plan.originalChecks.at(at("src/uncopied"))),
                 SorvelError);
    // A default-made check, with nothing recorded in it, does not count as permission to delete.
    EXPECT_THROW(engine.removeRetriedOriginal(at("src/uncopied"), RetryPlan::OriginalCheck{}), SorvelError);
    EXPECT_EQ(listing(tree / "src"), ".\n./rewritten\n./uncopied\n");
}

class EngineReplacement : public ::testing::Test {
protected:
    FileLocation at(const std::string& relative) const { return FileLocation::local(tree / relative); }
    EngineTree tree;
};

TEST_F(EngineReplacement, AReplaceWhoseCopyFailsPutsTheOldItemBackAndTheTrashNoLongerHoldsIt)
{
    const auto trash = platform::Trash::homeTrash();
    // Other tests of this process may have trashed items too; what counts is that this one leaves
    // nothing behind.
    auto entries = [](const std::string& folder) {
        // The error_code form turns a Trash folder that does not exist yet into an empty set
        // instead of an exception, so a comparison with it still works.
        std::set<std::string> names;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
            names.insert(e.path().filename().string());
        }
        return names;
    };
    for (bool goesOn : {true, false}) {
        SCOPED_TRACE(goesOn ? "continue on error" : "stop at the first error");
        // Both halves of the Trash are compared, the items and their info records. A restore that
        // forgot either one would leave an entry without its partner.
        const auto filesBefore = entries(trash + "/files");
        const auto infoBefore = entries(trash + "/info");
        tree.file("src/a.txt", "new");
        tree.file("dst/a.txt", "old");
        auto provider = WatchedLocalProvider::make();
        const auto failing = tree / "src/a.txt";
        provider->failData(failingOnly(failing, EIO));
        auto engine = TestEngine(provider).engine();
        OperationRequest request{FileOperationKind::copy, {provider->stat(at("src/a.txt"))}, at("dst"), {}};
        auto plan = engine.plan(request);
        auto context =
            goesOn ? lenient() : TransferContext::make(std::make_shared<TransferControl>(), false, {}, {});
        std::optional<UndoRecord> undo;
        try {
            // The plan comes first because the answers are made from the conflicts it found. The
            // same plan is then executed with them.
            undo = engine.execute(plan, answeringEvery(plan, R::replace), context, {}).undo;
            EXPECT_TRUE(goesOn);
        } catch (const OperationFailure& failure) {
            EXPECT_FALSE(goesOn);
            undo = failure.partialResult()->undo;
        }
        // The streamed text is evaluated just when the expectation fails, which is when undo holds
        // a value, so the dereference is valid.
        EXPECT_FALSE(undo) << FileOperationEngine::describe(*undo);
        EXPECT_EQ(tree.read("dst/a.txt"), "old");
        // ls -A lists hidden names too, so this also shows that neither a set-aside old file nor a
        // partly written new one is left.
        EXPECT_EQ(shell("ls -A " + quoted(tree / "dst")), "a.txt\n");
        EXPECT_EQ(entries(trash + "/files"), filesBefore);
        EXPECT_EQ(entries(trash + "/info"), infoBefore);
    }
}

TEST_F(EngineReplacement, ASuccessfulReplaceKeepsTheOldItemInTheTrashForUndo)
{
    tree.file("src/a.txt", "new");
    tree.file("dst/a.txt", "old");
    auto provider = WatchedLocalProvider::make();
    auto engine = TestEngine(provider).engine();
    OperationRequest request{FileOperationKind::copy, {provider->stat(at("src/a.txt"))}, at("dst"), {}};
    auto plan = engine.plan(request);
    auto result = engine.execute(plan, answeringEvery(plan, R::replace), nullptr, {});
    EXPECT_EQ(tree.read("dst/a.txt"), "new");
    ASSERT_TRUE(result.undo);
    // The replacement is recorded in two parts, and the first holds the pair of old place and
    // Trash place. The count is asserted before parts is indexed.
    ASSERT_EQ(result.undo->parts.size(), 2u);
    const auto& pair = result.undo->parts[0].trashPairs.at(0);
    // Reads the Trash's own record of the item, which has to name the place the file came from and
    // not a working name it had in between.
    EXPECT_EQ(platform::Trash::itemInTrash(pair.inTrash.path()).originalPath, tree / "dst/a.txt");
}

// While the new item is written the old one waits beside its place under its hidden set-aside name, not
// yet in the Trash, so that a crash at that moment leaves it where the window offers it back; only once
// the new item stands does it go to the Trash, listed there under its own name and place, for undo.
TEST_F(EngineReplacement, TheOldItemGoesToTheTrashOnlyOnceTheNewOneStands)
{
    tree.file("src/a.txt", std::string(200'000, 'n'));
    tree.file("dst/a.txt", "old");
    const auto trashed = [] {
        std::set<std::string> names;
        std::error_code ec;
        for (const auto& e :
             std::filesystem::directory_iterator(platform::Trash::homeTrash() + "/files", ec)) {
            names.insert(e.path().filename().string());
        }
        return names;
    };
    // Taken before the run, so that a change in the Trash while the new file is being written can
    // be told from entries of earlier tests.
    const auto trashBefore = trashed();
    auto provider = WatchedLocalProvider::make();
    std::vector<StaleSetAsides::Entry> waiting;
    std::string waitingContent;
    std::set<std::string> trashWhileWriting;
    // The hook only observes and never fails the data. It looks while the copy is in progress and
    // keeps the first state in which a set-aside item is seen. The content is read right there,
    // because the hidden file is gone by the time the run ends.
    provider->failData([&](const std::string&) -> std::optional<int> {
        if (waiting.empty()) {
            waiting = StaleSetAsides::list(tree / "dst");
            waitingContent = waiting.empty() ? "" : shell("cat " + quoted(waiting[0].location.path()));
            trashWhileWriting = trashed();
        }
        return std::nullopt;
    });
    auto engine = TestEngine(provider).engine();
    OperationRequest request{FileOperationKind::copy, {provider->stat(at("src/a.txt"))}, at("dst"), {}};
    auto plan = engine.plan(request);
    auto result = engine.execute(plan, answeringEvery(plan, R::replace), nullptr, {});

    // The size is asserted before waiting[0] is used. An empty list would mean that the old item
    // was not beside its place while the new one was written.
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0].kind, StaleSetAsides::Entry::Kind::replacedItem);
    EXPECT_EQ(waitingContent, "old");
    EXPECT_EQ(trashWhileWriting, trashBefore);

    EXPECT_EQ(tree.read("dst/a.txt"), std::string(200'000, 'n'));
    EXPECT_TRUE(StaleSetAsides::list(tree / "dst").empty());
    ASSERT_TRUE(result.undo);
    const auto& pair = result.undo->parts[0].trashPairs.at(0);
    const auto entry = platform::Trash::itemInTrash(pair.inTrash.path());
    EXPECT_EQ(entry.originalPath, tree / "dst/a.txt");
    // A suffix after "a.txt." is accepted because an item of that name may already be in the
    // Trash. The hidden set-aside name is not accepted in either form.
    EXPECT_TRUE(pair.inTrash.name() == "a.txt" || pair.inTrash.name().starts_with("a.txt."))
        << pair.inTrash.name();
    engine.undo(*result.undo, true);
    EXPECT_EQ(tree.read("dst/a.txt"), "old");
}

TEST_F(EngineReplacement, WithoutATrashAPartlyCopiedReplacementLeavesTheOldFolderUnharmed)
{
    // /dev/shm keeps no Trash: the replaced folder can only wait under its hidden name.
    EngineTree shm("/dev/shm");
    auto shmAt = [&](const std::string& relative) { return FileLocation::local(shm / relative); };
    shm.file("src/d/good.txt", "new good");
    shm.file("src/d/bad.txt", "unreadable");
    shm.file("dst/d/old.txt", "only here");
    shm.file("dst/d/sub/deep.txt", "also only here");
    // A reference copy of the old folder, taken before the replacement. Both the hidden folder and
    // the result of the undo are compared with it.
    shm.copyTree("dst/d", "old");
    auto provider = WatchedLocalProvider::make();
    const auto bad = shm / "src/d/bad.txt";
    // One of two files fails, so the new folder arrives incomplete instead of not at all. That is
    // the case in which the old folder can be neither dropped nor simply put back.
    provider->failData(failingOnly(bad, EIO));
    auto engine = TestEngine(provider).engine();
    OperationRequest request{FileOperationKind::copy, {provider->stat(shmAt("src/d"))}, shmAt("dst"), {}};
    auto plan = engine.plan(request);
    std::vector<TransferIssue> seen;
    auto result = engine.execute(plan, answeringEvery(plan, R::replace), lenient(&seen), {});

    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(shm.read("dst/d/good.txt"), "new good");
    EXPECT_FALSE(shm.exists("dst/d/bad.txt"));
    // The new folder is incomplete, so the old one is not deleted for good: it waits whole beside it.
    auto hidden = shell("cd " + quoted(shm / "dst") + " && ls -A | grep '^\\.sorvel-replace-'");
    // pop_back on an empty string is undefined, so the name is asserted first. It then drops the
    // newline that ends the output of ls.
    ASSERT_FALSE(hidden.empty());
    hidden.pop_back();
    EXPECT_EQ(shm.diff("old", "dst/" + hidden), "");
    EXPECT_TRUE(result.notes.empty());

    // It is told, listed for the window, and undoing the copy puts it back in its place.
    auto kept = std::find_if(seen.begin(), seen.end(), [](const TransferIssue& issue) {
        return issue.domain == IssueDomain::sorvel &&
               issue.code == static_cast<std::int64_t>(SorvelIssueCode::temporaryFolderLeftover);
    });
    // Asserted because the iterator is dereferenced right after this.
    ASSERT_NE(kept, seen.end());
    // The source names where the old folder waits now, the destination where it belongs, which is
    // what putting it back needs.
    EXPECT_EQ(kept->sourcePath, shm / ("dst/" + hidden));
    EXPECT_EQ(kept->destinationPath, shm / "dst/d");
    EXPECT_NE(kept->message.find(hidden), std::string::npos);
    auto listed = StaleSetAsides::list(shm / "dst");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, hidden);
    EXPECT_EQ(listed[0].kind, StaleSetAsides::Entry::Kind::replacedItem);
    ASSERT_TRUE(result.undo);
    engine.undo(*result.undo, true);
    // The undo has to clear the incomplete new folder as well: good.txt left behind in dst/d would
    // show up in this comparison.
    EXPECT_EQ(shm.diff("old", "dst/d"), "");
    EXPECT_TRUE(StaleSetAsides::list(shm / "dst").empty());
}

TEST_F(EngineReplacement, RelocationRefusesTheRootAndTakenPlacesAndMergesWhenAsked)
{
    auto provider = WatchedLocalProvider::make();
    auto engine = TestEngine(provider).engine();
    tree.file("away/f.txt", "f");
    tree.file("home/f.txt", "taken");
    try {
        engine.relocate(at("away/f.txt"), FileLocation::local("/"), false);
        ADD_FAILURE() << "relocated to /";
    } catch (const SorvelError& error) {
        EXPECT_EQ(error.kind(), SorvelError::Kind::unsupported);
        EXPECT_EQ(error.payload(), "relocate to /");
    }
    // This stands before any other call on the provider: the refusal of "/" must not have touched
    // the disk, and the later relocations would fill the list.
    EXPECT_TRUE(provider->calls().empty());
    try {
        // Merging is allowed in this call, yet it is refused: merging joins folders, and a file in
        // the way is still an occupied place.
        engine.relocate(at("away/f.txt"), at("home/f.txt"), true);
        ADD_FAILURE() << "relocated onto a file";
    } catch (const OperationError& error) {
        EXPECT_EQ(error, OperationError::originalLocationOccupied(tree / "home/f.txt"));
    }
    EXPECT_EQ(tree.read("away/f.txt"), "f");

    // Missing folders are made from the outermost in; a folder standing there again takes the contents.
    engine.relocate(at("away/f.txt"), at("gone/deeper/f.txt"), false);
    EXPECT_EQ(tree.read("gone/deeper/f.txt"), "f");
    tree.file("back/m/x.txt", "x");
    tree.file("back/m/.h", "h");
    tree.file("place/m/y.txt", "y");
    EXPECT_THROW(engine.relocate(at("back/m"), at("place/m"), false), OperationError);
    // The same two folders as in the refused call before, so this also relies on that refusal
    // having moved nothing. Afterwards the place holds its own y.txt, the arrived x.txt and the
    // hidden .h.
    engine.relocate(at("back/m"), at("place/m"), true);
    EXPECT_EQ(listing(tree / "place/m"), ".\n./.h\n./x.txt\n./y.txt\n");
    EXPECT_FALSE(tree.exists("back/m"));
    // A clash at any depth moves nothing.
    tree.file("back/m/y.txt", "other");
    EXPECT_THROW(engine.relocate(at("back/m"), at("place/m"), true), OperationError);
    // y.txt stands on both sides with different content, "other" here and "y" at the place. The
    // original has to survive the refused merge.
    EXPECT_EQ(tree.read("back/m/y.txt"), "other");
}

// Between the local disks and servers: each server is OpenSSH's sftp-server reached through the program's
// own SFTP provider and transfer service; what fails, fails on the server (a refused open or removal).
class EngineCrossProvider : public ::testing::Test {
protected:
    FileLocation at(const std::string& relative) const { return FileLocation::local(tree / relative); }
    // The server uses the same absolute paths as the test tree, so what it holds can be prepared
    // and checked directly on the disk.
    FileLocation on(const EngineSFTPServer& server, const std::string& relative) const
    {
        return FileLocation::remote(server.id(), tree / relative);
    }
    // Servers are kept through pointers, so the returned reference stays valid when a second
    // server is added and the vector grows. The transfer service is registered apart from the
    // provider, which lets a test take away just one of them.
    EngineSFTPServer& addServer(const std::string& folder)
    {
        tree.folder(folder);
        servers.push_back(std::make_unique<EngineSFTPServer>(tree / (".refusals-" + folder)));
        auto& server = *servers.back();
        transfers[server.id()] = server.transfer();
        return server;
    }
    // Both lookups capture copies of the maps, so an engine knows the servers as they were when it
    // was made. Add or remove servers before calling this. An unknown id gives a null pointer,
    // which the engine has to answer with an error of its own.
    FileOperationEngine engine() const
    {
        std::map<QUuid, std::shared_ptr<FileProvider>> providers;
        for (const auto& server : servers) {
            providers[server->id()] = server->provider();
        }
        return FileOperationEngine(
            [providers, local = local](const FileLocation& location) -> std::shared_ptr<FileProvider> {
                if (!location.isRemote()) {
                    return local;
                }
                auto it = providers.find(*location.serverID());
                return it == providers.end() ? nullptr : it->second;
            },
            [transfers = transfers](const QUuid& id) -> std::shared_ptr<RemoteTransferring> {
                auto it = transfers.find(id);
                return it == transfers.end() ? nullptr : it->second;
            });
    }
    // Runs the whole path of an operation: stat each source, plan, answer the conflicts found with
    // one resolution, execute. A missing source therefore fails before planning, and failures
    // during execution reach the test as OperationFailure.
    OperationResult run(FileOperationKind kind, const std::vector<FileLocation>& sources,
                        const FileLocation& into, R resolution = R::replace,
                        std::shared_ptr<TransferContext> context = nullptr)
    {
        auto engine = this->engine();
        OperationRequest request{kind, {}, into, {}};
        for (const auto& source : sources) {
            request.sources.push_back(engine.provider(source)->stat(source));
        }
        auto plan = engine.plan(request);
        return engine.execute(plan, answeringEvery(plan, resolution), std::move(context), {});
    }
    // Before the server's transfer is called, a problem is reported that names `path`.
    static WatchedTransfer::Before reporting(std::string path)
    {
        // The hook just reports to the context bound at that moment and returns, so the transfer
        // itself goes on. That gives runs in which a problem is on record although the files
        // arrive.
        return [path = std::move(path)](const std::vector<TransferItem>&, const std::string&) {
            TransferContext::current()->report(
                TransferIssue::posix(EIO, TransferIssue::Stage::remote, path, std::nullopt, true));
        };
    }

    EngineTree tree;
    std::shared_ptr<WatchedLocalProvider> local = WatchedLocalProvider::make();
    std::vector<std::unique_ptr<EngineSFTPServer>> servers;
    std::map<QUuid, std::shared_ptr<RemoteTransferring>> transfers;
};

// The entries of the user's Trash (private to each test process).
std::set<std::string> trashEntries()
{
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(platform::Trash::homeTrash() + "/files", ec)) {
        names.insert(e.path().filename().string());
    }
    return names;
}

TEST_F(EngineCrossProvider, AFailedDownloadPutsTheReplacedFileBack)
{
    auto& server = addServer("server");
    tree.file("server/x.txt", "remote");
    tree.file("dst/x.txt", "old");
    // The refusal hits the source file on the server, so the download fails although the local
    // side could be written.
    server.refuse("open", tree / "server/x.txt");
    const auto before = trashEntries();
    EXPECT_THROW(run(FileOperationKind::copy, {on(server, "server/x.txt")}, at("dst")), OperationFailure);
    EXPECT_EQ(shell("ls -A " + quoted(tree / "dst")), "x.txt\n");
    EXPECT_EQ(tree.read("dst/x.txt"), "old");
    EXPECT_EQ(trashEntries(), before);

    // The identical request is repeated without the refusal. It also shows that the failed attempt
    // left nothing in the way.
    server.refuseNothing();
    auto result = run(FileOperationKind::copy, {on(server, "server/x.txt")}, at("dst"));
    EXPECT_EQ(tree.read("dst/x.txt"), "remote");
    ASSERT_TRUE(result.undo);
    EXPECT_EQ(result.undo->parts.at(0).trashPairs.at(0).original, at("dst/x.txt"));
}

TEST_F(EngineCrossProvider, AnUploadReplacementTravelsUnderAHiddenNameUntilItIsComplete)
{
    auto& server = addServer("server");
    tree.file("src/x.txt", "new");
    tree.file("server/in/x.txt", "old");
    std::vector<std::string> sentNames;
    std::string seenWhileSending;
    // The hook runs before the upload starts, so it sees the names the files will travel under and
    // what stands at the destination at that moment.
    server.transfer()->beforeUpload = [&](const std::vector<TransferItem>& items, const std::string&) {
        for (const auto& item : items) {
            sentNames.push_back(item.destinationName);
        }
        seenWhileSending = tree.read("server/in/x.txt");
    };
    // The server takes no hidden name: the new file cannot arrive, and the old one stays untouched.
    server.refuse("open", "/.sorvel-upload-");
    EXPECT_THROW(run(FileOperationKind::copy, {at("src/x.txt")}, on(server, "server/in")), OperationFailure);
    ASSERT_EQ(sentNames.size(), 1u);
    EXPECT_EQ(platform::serverWorkingKindOf(sentNames[0]), platform::ServerWorkingKind::upload)
        << sentNames[0];
    // The old file is still in its place under its own name when sending starts. An upload that
    // fails therefore has nothing to put back.
    EXPECT_EQ(seenWhileSending, "old");
    EXPECT_EQ(shell("ls -A " + quoted(tree / "server/in")), "x.txt\n");
    EXPECT_EQ(tree.read("server/in/x.txt"), "old");

    server.refuseNothing();
    auto result = run(FileOperationKind::move, {at("src/x.txt")}, on(server, "server/in"));
    EXPECT_EQ(shell("ls -A " + quoted(tree / "server/in")), "x.txt\n");
    EXPECT_EQ(tree.read("server/in/x.txt"), "new");
    // This run is a move, so the local original has to go, and it goes after a replacement that
    // succeeded.
    EXPECT_FALSE(tree.exists("src/x.txt"));
    // A server keeps no Trash, so the replaced file cannot be brought back, and the result has to
    // say so by name.
    EXPECT_NE(std::find(result.notes.begin(), result.notes.end(), FileOperationEngine::replacedPermanentlyNote("x.txt")),
              result.notes.end());
}

TEST_F(EngineCrossProvider, APartlyTransferredReplacementLeavesTheOldFolderUnharmed)
{
    // The old item's hidden name: of the server's family on a server, of the local one on the disk.
    auto hiddenIn = [](const std::string& folder, const std::string& prefix) {
        // The backslash escapes the dot that each prefix begins with: ".sorvel-old-" becomes the
        // pattern ^\.sorvel-old- and matches just a literal dot. No match gives an empty string,
        // which the callers assert against before they use the name.
        auto name = shell("cd " + quoted(folder) + " && ls -A | grep '^\\" + prefix + "'");
        if (!name.empty()) {
            name.pop_back();
        }
        return name;
    };
    // An upload: the server keeps no Trash, so the old folder could only wait under a hidden name.
    auto& server = addServer("server");
    // Part of a path is enough to refuse. This one entry stops bad.txt in the upload and also
    // bad.jpg in the download further down.
    server.refuse("open", "/bad.");
    tree.file("src/d/good.txt", "new good");
    tree.file("src/d/bad.txt", "refused by the server");
    tree.file("server/in/d/old.txt", "only on the server");
    tree.copyTree("server/in/d", "oldRemote");
    std::vector<TransferIssue> seen;
    run(FileOperationKind::copy, {at("src/d")}, on(server, "server/in"), R::replace, lenient(&seen));
    // The failed file, and the old folder kept under its hidden name.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(tree.read("server/in/d/good.txt"), "new good");
    auto hidden = hiddenIn(tree / "server/in", ".sorvel-old-");
    ASSERT_FALSE(hidden.empty());
    EXPECT_EQ(tree.diff("oldRemote", "server/in/" + hidden), "");

    // A download onto a local volume without a Trash (/dev/shm keeps none).
    EngineTree shm("/dev/shm");
    tree.file("server/pics/good.jpg", "g");
    tree.file("server/pics/bad.jpg", "b");
    shm.file("dst/pics/old.jpg", "only here");
    shm.copyTree("dst/pics", "oldLocal");
    // The vector is shared by both halves, so it is emptied to let the second count start from
    // zero.
    seen.clear();
    run(FileOperationKind::copy, {on(server, "server/pics")}, FileLocation::local(shm / "dst"), R::replace,
        lenient(&seen));
    // The failed file, and the old folder kept under its hidden name.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(shm.read("dst/pics/good.jpg"), "g");
    auto kept = hiddenIn(shm / "dst", ".sorvel-replace-");
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(shm.diff("oldLocal", "dst/" + kept), "");
}

TEST_F(EngineCrossProvider, AMovedFolderKeepsExactlyItsFailedFileAndItsFolders)
{
    auto& server = addServer("server");
    tree.file("server/pics/a.jpg", "a");
    tree.file("server/pics/sub/b.jpg", "b");
    tree.file("server/pics/sub/c.jpg", "c");
    // A second item without any failure, to show that the trouble inside pics does not hold back
    // its neighbour.
    tree.file("server/other.txt", "o");
    tree.folder("dst");
    server.refuse("open", tree / "server/pics/sub/b.jpg");
    std::vector<TransferIssue> seen;
    auto result = run(FileOperationKind::move, {on(server, "server/pics"), on(server, "server/other.txt")},
                      at("dst"), R::replace, lenient(&seen));
    EXPECT_EQ(listing(tree / "server"), ".\n./pics\n./pics/sub\n./pics/sub/b.jpg\n");
    EXPECT_EQ(listing(tree / "dst"), ".\n./other.txt\n./pics\n./pics/a.jpg\n./pics/sub\n./pics/sub/c.jpg\n");
    // One issue for the one refused file: the folders that stay because of it are not reported
    // separately.
    ASSERT_EQ(result.issues.size(), 1u);
    EXPECT_EQ(result.issues[0].sourcePath, tree / "server/pics/sub/b.jpg");
}

TEST_F(EngineCrossProvider, AProblemThatNoItemOwnsKeepsEveryOriginal)
{
    auto& server = addServer("server");
    tree.file("server/one.txt", "1");
    tree.file("server/two.txt", "2");
    tree.folder("dst");
    // /elsewhere lies in neither source, so the engine cannot tell which item the problem belongs
    // to. Both files arrive, but neither original may be removed on that evidence.
    server.transfer()->beforeDownload = reporting("/elsewhere");
    run(FileOperationKind::move, {on(server, "server/one.txt"), on(server, "server/two.txt")}, at("dst"),
        R::replace, lenient());
    EXPECT_EQ(listing(tree / "server"), ".\n./one.txt\n./two.txt\n");
    EXPECT_EQ(listing(tree / "dst"), ".\n./one.txt\n./two.txt\n");
}

TEST_F(EngineCrossProvider, AMoveWhoseOriginalStaysIsRecordedAndUndoneAsACopy)
{
    auto& server = addServer("server");
    tree.file("server/named.txt", "n");
    tree.file("server/stuck.txt", "s");
    tree.file("server/gone.txt", "g");
    tree.folder("dst");
    // The state of the server before the move, which the undo at the end has to restore exactly.
    tree.copyTree("server", "expected");
    // A problem names one item that arrived all the same; the original of another cannot be removed.
    server.transfer()->beforeDownload = reporting(tree / "server/named.txt");
    // Together with the report above this gives three outcomes in one run: named.txt arrived but
    // is under suspicion, stuck.txt arrived but cannot be removed, and gone.txt really moved.
    server.refuse("remove", tree / "server/stuck.txt");
    auto result = run(FileOperationKind::move,
                      {on(server, "server/named.txt"), on(server, "server/stuck.txt"), on(server, "server/gone.txt")},
                      at("dst"), R::replace, lenient());
    EXPECT_EQ(listing(tree / "server"), ".\n./named.txt\n./stuck.txt\n");
    EXPECT_EQ(listing(tree / "dst"), ".\n./gone.txt\n./named.txt\n./stuck.txt\n");
    ASSERT_TRUE(result.undo);
    // The record is split by what happened to the original: the one that left becomes a move pair,
    // the two that stayed become copies. Carrying all three back would meet originals that still
    // stand on the server.
    EXPECT_EQ(*result.undo, UndoRecord::composite({UndoRecord::moved({{on(server, "server/gone.txt"), at("dst/gone.txt")}}),
                                                   UndoRecord::copied({at("dst/named.txt"), at("dst/stuck.txt")})}))
        << FileOperationEngine::describe(*result.undo);

    // Undoing removes the two copies and carries back only what really moved.
    server.refuseNothing();
    engine().undo(*result.undo);
    EXPECT_EQ(shell("diff -r " + quoted(tree / "expected") + " " + quoted(tree / "server") + " 2>&1"), "");
    EXPECT_EQ(listing(tree / "dst"), ".\n");
}

TEST_F(EngineCrossProvider, AMoveEndedByAFailedRemovalLeavesCopiesForTheOriginalsThatStay)
{
    auto& server = addServer("server");
    tree.file("server/stuck.txt", "s");
    tree.file("server/after.txt", "a");
    tree.folder("dst");
    server.refuse("remove", tree / "server/stuck.txt");
    std::optional<UndoRecord> undo;
    try {
        // This context does not go on after errors, so the first refused removal ends the run.
        run(FileOperationKind::move, {on(server, "server/stuck.txt"), on(server, "server/after.txt")}, at("dst"),
            R::replace, TransferContext::make(std::make_shared<TransferControl>(), false, {}, {}));
        ADD_FAILURE() << "the failed removal did not end the move";
    } catch (const OperationFailure& failure) {
        undo = failure.partialResult()->undo;
    }
    // after.txt stays as well, although nothing refuses its removal: the run ended at stuck.txt,
    // which comes first.
    EXPECT_EQ(listing(tree / "server"), ".\n./after.txt\n./stuck.txt\n");
    ASSERT_TRUE(undo);
    // Both files had arrived before the removal failed. They are recorded as copies, so an undo
    // deletes them at the destination and leaves the server alone.
    EXPECT_EQ(*undo, UndoRecord::copied({at("dst/stuck.txt"), at("dst/after.txt")}))
        << FileOperationEngine::describe(*undo);
}

TEST_F(EngineCrossProvider, ServerToServerGoesThroughAPrivateRelayThatIsAlwaysRemoved)
{
    auto& a = addServer("serverA");
    auto& b = addServer("serverB");
    tree.file("serverA/f/one.txt", "one");
    tree.link("serverA/f/link", "one.txt");
    // The target does not exist, so this link can only arrive if it is carried as a link.
    // Following it would fail.
    tree.link("serverA/dangling", "/nonexistent/target");
    tree.file("serverA/g.txt", "gee");
    tree.folder("serverB/in");
    tree.copyTree("serverA", "expected");
    std::vector<std::string> relays;
    std::vector<unsigned> modes;
    // The download leg of the relay writes into the relay folder, so the folder argument reveals
    // its path. Its mode is read here because the folder is gone when the run returns.
    a.transfer()->beforeDownload = [&](const std::vector<TransferItem>&, const std::string& folder) {
        relays.push_back(folder);
        struct stat info {};
        ::stat(folder.c_str(), &info);
        // The mask drops the file type bits and keeps the permissions and the special bits, so the
        // value can be compared with 0700, access for the owner alone.
        modes.push_back(info.st_mode & 07777);
    };
    auto result = run(FileOperationKind::move,
                      {on(a, "serverA/f"), on(a, "serverA/g.txt"), on(a, "serverA/dangling")}, on(b, "serverB/in"));
    ASSERT_EQ(relays.size(), 1u);
    EXPECT_EQ(std::filesystem::path(relays[0]).parent_path(), RelayFolder::parentFolder());
    EXPECT_EQ(modes[0], 0700u);
    EXPECT_FALSE(std::filesystem::exists(relays[0]));
    EXPECT_EQ(shell("diff -r --no-dereference " + quoted(tree / "expected") + " " +
                    quoted(tree / "serverB/in") + " 2>&1"),
              "");
    // is_symlink looks at the link itself, whereas exists would follow it and answer false for a
    // missing target.
    EXPECT_TRUE(std::filesystem::is_symlink(tree / "serverB/in/dangling"));
    EXPECT_EQ(listing(tree / "serverA"), ".\n");
    // The three sources go up in a single call and not in one call for each.
    EXPECT_EQ(b.transfer()->calls(), std::vector<std::string>{"upload 3"});
    ASSERT_TRUE(result.undo);
    EXPECT_EQ(result.undo->movePairs.size(), 3u);

    // The destination server gone after the first leg: the relay is removed all the same.
    tree.file("serverA/h.txt", "h");
    // Just the transfer service is taken away; the provider remains, so stat and planning still
    // succeed. The run then fails at the upload, when the relay already holds the download.
    transfers.erase(b.id());
    EXPECT_THROW(run(FileOperationKind::copy, {on(a, "serverA/h.txt")}, on(b, "serverB/in")), OperationFailure);
    ASSERT_EQ(relays.size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(relays[1]));
    // Covers both runs at once: neither the successful one nor the failed one may leave anything
    // in the parent folder.
    EXPECT_TRUE(std::filesystem::is_empty(RelayFolder::parentFolder()));
}

TEST_F(EngineCrossProvider, ARelayWithoutRoomIsRefusedBeforeAnythingTravels)
{
    // No volume has this many free bytes, so the refusal does not depend on the machine that runs
    // the test.
    constexpr auto tooMuch = std::numeric_limits<std::int64_t>::max();
    try {
        RelayFolder relay(tooMuch);
        ADD_FAILURE() << "a relay was made at " << relay.path();
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), ENOSPC);
    }

    auto& a = addServer("serverA");
    auto& b = addServer("serverB");
    tree.file("serverA/big.bin", "b");
    tree.folder("serverB/in");
    auto engine = this->engine();
    ProgressReporter reporter(0, 1, std::nullopt, nullptr, {});
    ExecState state;
    auto unit = reporter.beginUnit();
    try {
        // The size comes from the batch item and not from the file, which holds a single byte.
        // Calling remoteTransfer directly makes it possible to claim a size that stat would never
        // give.
        engine.remoteTransfer({{on(a, "serverA/big.bin"), "big.bin", std::nullopt, tooMuch, 1}}, on(b, "serverB/in"),
                              unit, reporter, state);
        ADD_FAILURE() << "the relay took more than its volume holds";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), ENOSPC);
    }
    // Neither server was asked for anything, so the room is checked before the download and not
    // when the relay fills up.
    EXPECT_TRUE(a.transfer()->calls().empty());
    EXPECT_TRUE(b.transfer()->calls().empty());
    EXPECT_TRUE(std::filesystem::is_empty(RelayFolder::parentFolder()));
    EXPECT_EQ(listing(tree / "serverB/in"), ".\n");
    EXPECT_EQ(tree.read("serverA/big.bin"), "b");
}

TEST_F(EngineCrossProvider, UnsupportedPairsAndMissingServicesAreRefused)
{
    auto& server = addServer("server");
    auto engine = this->engine();
    ProgressReporter reporter(0, 1, std::nullopt, nullptr, {});
    ExecState state;
    auto unit = reporter.beginUnit();
    // Makes a batch of one item under its own name, with the optional values left empty. The
    // source need not exist, as the refusals come before it is read.
    auto batch = [](const FileLocation& source) {
        return std::vector<BatchItem>{{source, source.name(), std::nullopt, std::nullopt, std::nullopt}};
    };
    try {
        engine.remoteTransfer(batch(at("a")), FileLocation::applications(), unit, reporter, state);
        ADD_FAILURE() << "no refusal";
    } catch (const SorvelError& error) {
        EXPECT_EQ(error.payload(), "transfer " + tree / "a" + " \u2192 applications://");
    }
    try {
        // With both ends local there is no server to transfer with, so this pair is refused by the
        // remote path just like the applications location.
        engine.remoteTransfer(batch(at("a")), at("b"), unit, reporter, state);
        ADD_FAILURE() << "no refusal";
    } catch (const SorvelError& error) {
        EXPECT_EQ(error.payload(), "transfer " + tree / "a" + " \u2192 " + tree / "b");
    }
    // An id that was never registered: the lookup gives null, and the error names the id so that
    // the user of the engine can tell which server is meant.
    auto missing = QUuid::createUuid();
    try {
        engine.remoteTransfer(batch(FileLocation::remote(missing, "/x")), at("b"), unit, reporter, state);
        ADD_FAILURE() << "no refusal";
    } catch (const OperationError& error) {
        EXPECT_EQ(error, OperationError::noTransfer(uuidText(missing)));
    }
    // An empty batch asks nothing of anyone.
    engine.remoteTransfer({}, on(server, "server"), unit, reporter, state);
    EXPECT_TRUE(server.transfer()->calls().empty());
}

class EngineSMBBatch : public ::testing::Test {
protected:
    FileLocation at(const std::string& relative) const { return FileLocation::local(tree / relative); }
    // Each name serves twice, as the path below src and as the name at the destination. Sizes and
    // the other optional values are left empty.
    std::vector<BatchItem> items(const std::vector<std::string>& names) const
    {
        std::vector<BatchItem> out;
        for (const auto& name : names) {
            out.push_back({at("src/" + name), name, std::nullopt, std::nullopt, std::nullopt});
        }
        return out;
    }
    EngineTree tree;
    std::shared_ptr<WatchedLocalProvider> provider = WatchedLocalProvider::make();
    // Members are built in the order of their declaration. The engine takes the provider, so it
    // has to stay below it.
    FileOperationEngine engine = TestEngine(provider).engine();
    ProgressReporter reporter{0, 3, std::nullopt, nullptr, {}};
    ExecState state;
};

TEST_F(EngineSMBBatch, AMovedRunIsOneBatchWithEachSourceRemovedAfterItsCopy)
{
    tree.file("src/1.txt", "one");
    tree.file("src/2.txt", "two");
    tree.file("src/3/in.txt", "three");
    tree.folder("dst");
    // Lets the watched provider accept a batch. The next test leaves this unset and gets the
    // refusal.
    provider->takesBatches = true;
    ASSERT_TRUE(engine.transferLocalSMBBatch(items({"1.txt", "2.txt", "3"}), at("dst"),
                                             FileOperationKind::move, *provider, state, reporter, true));
    // The run has to reach the provider as one call with three items. Three calls with one item
    // each would give the same files on disk and go unnoticed without this check.
    ASSERT_EQ(provider->batches.size(), 1u);
    EXPECT_EQ(provider->batches[0].size(), 3u);
    EXPECT_EQ(listing(tree / "src"), ".\n");
    EXPECT_EQ(listing(tree / "dst"), ".\n./1.txt\n./2.txt\n./3\n./3/in.txt\n");
    // The pairs follow the order of the batch, and the folder is one pair although it holds a
    // file.
    EXPECT_EQ(state.moved, (std::vector<MovePair>{{at("src/1.txt"), at("dst/1.txt")},
                                                  {at("src/2.txt"), at("dst/2.txt")},
                                                  {at("src/3"), at("dst/3")}}));
    EXPECT_EQ(state.created.size(), 3u);
    // Counts the items of the batch, so folder 3 adds one and not two.
    EXPECT_EQ(state.items, 3);
}

TEST_F(EngineSMBBatch, ADeclinedRunRecordsNothingAndLeavesTheProgressAlone)
{
    tree.file("src/1.txt", "one");
    tree.file("src/2.txt", "two");
    tree.folder("dst");
    auto before = reporter.snapshot();
    // False tells the caller that the batch was not carried out. Anything already recorded here
    // would then be counted or undone a second time if the same items went another way.
    EXPECT_FALSE(engine.transferLocalSMBBatch(items({"1.txt", "2.txt"}), at("dst"), FileOperationKind::copy,
                                              *provider, state, reporter, true));
    // Compared with the snapshot from before the call, so progress that was added for the batch
    // has to be taken back or never be added.
    EXPECT_EQ(reporter.snapshot().bytesDone, before.bytesDone);
    EXPECT_EQ(reporter.snapshot().itemsDone, before.itemsDone);
    EXPECT_TRUE(state.copied.empty());
    EXPECT_TRUE(state.created.empty());
    EXPECT_EQ(listing(tree / "dst"), ".\n");
}

} // namespace
