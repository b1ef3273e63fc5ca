// Execution of copies and moves on real trees: every resolution against a tree built with cp -a plus
// the expected change, refusals before any write, pause and cancellation, batches per provider and
// folder merges.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "SorvelBase/Concurrency/Task.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelCore/Engine/Helpers/VolumeCaseSensitivity.h"
#include "SorvelCore/Engine/Model/OperationError.h"
#include "SorvelCore/Local/Copy/LocalCopy.h"
#include "SorvelCore/Local/LocalFileProvider.h"
#include "SorvelCore/Operations/OperationFailure.h"
#include "SorvelLog/Logger/SorvelLogger.h"
#include "SorvelLog/Transfer/TransferContext.h"
#include "tests/SorvelCore/TestSupport/EngineSFTPServer.h"
#include "tests/SorvelCore/TestSupport/EngineTestSupport.h"
#include "tests/SorvelCore/TestSupport/StandInProvider.h"
#include "tests/SorvelCore/TestSupport/WatchedLocalProvider.h"
#include "tests/Support/FuseVolume.h"

using namespace sorvel;
using namespace sorvel::core;
using namespace sorvel::testing;

namespace {

using R = ConflictResolution;

// `find` below a folder, relative to it, sorted.
std::string listing(const std::string& folder)
{
    // The folder itself is listed as ".", so an empty folder gives ".\n" and not an empty string.
    // Sorting takes the directory order of the file system out of the comparison.
    return shell("cd " + quoted(folder) + " && find . | sort");
}

// Fixture for runs inside one temporary tree. The provider is watched, so a test can install a
// hook that sees an operation's name and location and may throw from it to make that operation
// fail.
class EngineExecution : public ::testing::Test {
protected:
    // The probe is set through a static call and so outlives the fixture. Without this reset, a
    // test that fakes a volume's case handling would pass its answer on to later tests in the same
    // process.
    void TearDown() override { VolumeCaseSensitivity::setProbe({}); }

    FileLocation at(const std::string& relative) const { return FileLocation::local(tree / relative); }
    // Sources are stat'ed here, so a test has to build its files before it asks for a plan. Paths
    // are relative to the tree.
    OperationPlan plan(FileOperationKind kind, const std::vector<std::string>& sources,
                       const std::string& into)
    {
        OperationRequest r;
        r.kind = kind;
        for (const auto& source : sources) {
            r.sources.push_back(provider->stat(at(source)));
        }
        r.destinationDirectory = at(into);
        return engine.plan(r);
    }
    // Each conflicting entry gets the same answer.
    static FileOperationEngine::Resolutions all(const OperationPlan& plan, R resolution)
    {
        return answeringEvery(plan, resolution);
    }
    // Runs the fixture's engine and appends the phase of each progress report to phases. A phase
    // reported twice is therefore stored twice.
    OperationResult execute(const OperationPlan& plan, const FileOperationEngine::Resolutions& resolutions,
                            std::shared_ptr<TransferContext> context = nullptr)
    {
        return engine.execute(plan, resolutions, std::move(context), [this](const TransferProgress& p) {
            // The callback may run on a thread other than the test's own, as when a run is started
            // with spawn, so the vector is guarded.
            std::lock_guard guard(progressMutex);
            phases.push_back(p.phase);
        });
    }
    // For runs that must fail: hands back the OperationFailure so the test can look at its cause
    // and partial result. An exception of another type is not caught here and fails the calling
    // test.
    OperationFailure executeFailure(const OperationPlan& plan,
                                    const FileOperationEngine::Resolutions& resolutions,
                                    std::shared_ptr<TransferContext> context = nullptr)
    {
        try {
            execute(plan, resolutions, std::move(context));
        } catch (const OperationFailure& failure) {
            return failure;
        }
        // ASSERT macros return void and cannot be used in a function with a return value. The
        // failure is recorded first, and the throw then leaves the test because there is no
        // failure to return.
        ADD_FAILURE() << "execution did not fail";
        throw std::runtime_error("no failure");
    }
    // Source and destination trees of the usual case: a file and a folder meeting namesakes.
    void buildClash()
    {
        // The clash is on a.txt and d; fresh.txt meets nothing. The files only-old.txt and
        // only-new.txt tell a replaced folder from a merged one: replacing d loses only-old.txt,
        // merging keeps both.
        tree.file("src/a.txt", "new a");
        tree.file("src/d/inner.txt", "new inner");
        tree.file("src/d/only-new.txt", "n");
        tree.file("src/fresh.txt", "fresh");
        tree.file("dst/a.txt", "old a");
        tree.file("dst/d/inner.txt", "old inner");
        tree.file("dst/d/only-old.txt", "o");
        tree.file("dst/keep.txt", "kept");
    }

    // Declaration order matters: setup is built from provider and engine from setup, and members
    // are initialized from top to bottom.
    EngineTree tree;
    std::shared_ptr<WatchedLocalProvider> provider = WatchedLocalProvider::make();
    TestEngine setup{provider};
    FileOperationEngine engine = setup.engine();
    std::mutex progressMutex;
    std::vector<TransferPhase> phases;
};

TEST_F(EngineExecution, CopyWithEachResolutionGivesTheExpectedTree)
{
    // One resolution with the shell commands that turn a copy of dst into the tree it should give.
    // $S and $E stand for the source and the expected folder.
    struct Case {
        R resolution;
        // Applied to a cp -a copy of dst to make the expected tree.
        std::string expectedChange;
    };
    for (const auto& c : std::vector<Case>{
             {R::replace, "rm -r $E/a.txt $E/d && cp -a $S/a.txt $S/d $E/"},
             {R::skip, ""},
             {R::keepBoth, "cp -a $S/a.txt \"$E/a 2.txt\" && cp -a $S/d \"$E/d 2\""},
         }) {
        SCOPED_TRACE(std::string(rawValue(c.resolution)));
        // The cases share one tree, so the folders are rebuilt for each. A leftover "a 2.txt" from
        // an earlier case, for example, would push a later name on to the next number.
        std::filesystem::remove_all(tree / "src");
        std::filesystem::remove_all(tree / "dst");
        std::filesystem::remove_all(tree / "expected");
        buildClash();
        tree.copyTree("dst", "expected");
        // fresh.txt has no namesake and arrives under any resolution, so it is copied outside the
        // case's own commands. Skip has no commands, and "true" fills the place after "&&", which
        // may not be empty.
        shell("cd " + quoted(tree.root()) + " && S=src E=expected && cp -a src/fresh.txt expected/ && " +
              (c.expectedChange.empty() ? std::string("true") : c.expectedChange));

        auto p = plan(FileOperationKind::copy, {"src/a.txt", "src/d", "src/fresh.txt"}, "dst");
        auto result = execute(p, all(p, c.resolution));
        EXPECT_EQ(tree.diff("expected", "dst"), "");
        ASSERT_TRUE(result.undo);
        // Replacing does two things that need undoing, trashing the old items and copying the new
        // ones, so its record has parts. Skip and keepBoth only copy, and one plain record is
        // enough.
        EXPECT_EQ(result.undo->kind == UndoRecord::Kind::composite, c.resolution == R::replace);
        // With skip, a.txt and d are reported as skipped and just fresh.txt is created. With the
        // other two answers the three sources arrive and none is skipped.
        EXPECT_EQ(result.skipped.size(), c.resolution == R::skip ? 2u : 0u);
        EXPECT_EQ(result.createdLocations.size(), c.resolution == R::skip ? 1u : 3u);
        // The sources are untouched by a copy.
        EXPECT_EQ(tree.read("src/a.txt"), "new a");
    }
}

TEST_F(EngineExecution, ReplacedItemsGoToTheTrashAndIntoTheUndoRecord)
{
    buildClash();
    auto p = plan(FileOperationKind::move, {"src/a.txt", "src/d"}, "dst");
    auto result = execute(p, all(p, R::replace));
    EXPECT_EQ(tree.read("dst/a.txt"), "new a");
    EXPECT_FALSE(tree.exists("src/a.txt"));
    // Replacing a folder swaps it as a whole: only-old.txt goes with the old d instead of staying
    // beside the new contents, as it would in a merge.
    EXPECT_FALSE(tree.exists("dst/d/only-old.txt"));
    ASSERT_TRUE(result.undo);
    ASSERT_EQ(result.undo->kind, UndoRecord::Kind::composite);
    ASSERT_EQ(result.undo->parts.size(), 2u);
    // The trashed part comes first and the moves second, the order in which a place is freed and
    // then filled.
    const auto& trashed = result.undo->parts[0];
    ASSERT_EQ(trashed.kind, UndoRecord::Kind::trashed);
    ASSERT_EQ(trashed.trashPairs.size(), 2u);
    EXPECT_EQ(trashed.trashPairs[0].original, at("dst/a.txt"));
    // Reads the item at its place in the trash, to show that the recorded location leads to the
    // old content and not to the file that replaced it.
    std::ifstream old(trashed.trashPairs[0].inTrash.path());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "old a");
    EXPECT_EQ(result.undo->parts[1].movePairs,
              (std::vector<MovePair>{{at("src/a.txt"), at("dst/a.txt")}, {at("src/d"), at("dst/d")}}));
    EXPECT_EQ(FileOperationEngine::describe(*result.undo), "composite[trashed(2),moved(2)]");
}

// Two runs of one plan: first with a failing copy, which must leave the folder as it was, then
// with a working one. The plan can be used again because the failed run puts the old item back.
TEST_F(EngineExecution, WithoutATrashTheReplacedItemWaitsUntilItsReplacementArrived)
{
    // /dev/shm keeps no Trash.
    EngineTree shm("/dev/shm");
    auto shmAt = [&](const std::string& relative) { return FileLocation::local(shm / relative); };
    shm.file("src/a.txt", "new");
    shm.file("dst/a.txt", "old");
    OperationRequest r{FileOperationKind::copy, {provider->stat(shmAt("src/a.txt"))}, shmAt("dst"), {}};

    // The copy fails: the old item is back in its place under its name.
    provider->setHook([](const std::string& op, const FileLocation&) {
        if (op == "copy") {
            throw std::system_error(EIO, std::generic_category());
        }
    });
    auto p = engine.plan(r);
    EXPECT_THROW(engine.execute(p, all(p, R::replace), nullptr, {}), OperationFailure);
    EXPECT_EQ(shm.read("dst/a.txt"), "old");
    // "ls -A" also shows names that begin with a dot, so an old item left under a hidden temporary
    // name would appear here. The same check follows the successful run.
    EXPECT_EQ(shell("ls -A " + quoted(shm / "dst")), "a.txt\n");

    provider->setHook({});
    auto result = engine.execute(p, all(p, R::replace), nullptr, {});
    EXPECT_EQ(shm.read("dst/a.txt"), "new");
    EXPECT_EQ(shell("ls -A " + quoted(shm / "dst")), "a.txt\n");
    // With no trash to hold the old item, a note naming it takes the place of a trashed part. The
    // undo record is a plain copy record, so it does not bring the old content back.
    ASSERT_EQ(result.notes.size(), 1u);
    EXPECT_NE(result.notes[0].find("a.txt"), std::string::npos);
    EXPECT_EQ(result.undo, UndoRecord::copied({shmAt("dst/a.txt")}));
}

// Covers the meetings a merge can have: file on file, folder on folder (sub), file on folder and
// folder on file. Where both sides are folders their contents are joined; otherwise the source's
// item takes the place.
TEST_F(EngineExecution, MergeCombinesFoldersLevelByLevel)
{
    tree.file("src/m/a.txt", "src a");
    tree.file("src/m/sub/b.txt", "b");
    tree.file("src/m/.hidden", "h");
    tree.file("src/m/fileOverFolder", "file wins");
    tree.file("src/m/folderOverFile/x", "folder wins");
    tree.file("dst/m/a.txt", "old a");
    tree.file("dst/m/sub/c.txt", "c");
    tree.file("dst/m/fileOverFolder/lost", "l");
    tree.file("dst/m/folderOverFile", "lost");
    tree.copyTree("dst", "expected");
    // The clashing items are removed first because cp refuses to put a file over a folder or a
    // folder over a file. The folder sub stays, since it is merged: it keeps c.txt and gains
    // b.txt.
    shell("cd " + quoted(tree.root()) +
          " && rm -r expected/m/a.txt expected/m/fileOverFolder expected/m/folderOverFile"
          " && cp -a src/m/a.txt src/m/.hidden src/m/fileOverFolder src/m/folderOverFile expected/m/"
          " && cp -a src/m/sub/b.txt expected/m/sub/");

    for (auto kind : {FileOperationKind::copy, FileOperationKind::move}) {
        SCOPED_TRACE(std::string(rawValue(kind)));
        // Both kinds work on fresh copies of src and dst, because the move empties its source and
        // either run changes its destination. One expected tree then serves both.
        std::filesystem::remove_all(tree / "work");
        tree.folder("work");
        tree.copyTree("src", "work/src");
        tree.copyTree("dst", "work/dst");
        auto p = plan(kind, {"work/src/m"}, "work/dst");
        // A folder meeting a folder offers merge as the last of its allowed answers. Two files do
        // not get it, as the test on refused choices shows.
        ASSERT_EQ(p.entries[0].conflict->allowed.back(), R::merge);
        auto result = execute(p, all(p, R::merge));
        EXPECT_EQ(tree.diff("expected", "work/dst"), "");
        // A move leaves no emptied folder behind.
        EXPECT_EQ(tree.exists("work/src/m"), kind == FileOperationKind::copy);
        // The folder m was there before the run, so a merge into it reports no created location,
        // even though files inside it are new.
        EXPECT_TRUE(result.createdLocations.empty());
        ASSERT_TRUE(result.undo);
    }
}

TEST_F(EngineExecution, MergeMatchesLetterCaseOnlyWhereTheVolumeIgnoresIt)
{
    tree.file("src/m/readme.md", "new");
    tree.file("src/m/Docs/x", "x");
    tree.file("dst/m/README.md", "old");
    tree.file("dst/m/docs/y", "y");
    // The probe's answer true means that letter case is ignored. It replaces the real answer for
    // the volume, so the matching can be tested on a volume that does tell case apart.
    VolumeCaseSensitivity::setProbe([](const std::string&) { return std::optional<bool>(true); });
    auto p = plan(FileOperationKind::copy, {"src/m"}, "dst");
    execute(p, all(p, R::merge));
    // A matched folder keeps the destination's spelling (docs), while a replaced file takes the
    // source's (readme.md). README.md has to be gone: on this volume both names could exist, so a
    // missed match would leave two files.
    EXPECT_EQ(shell("cd " + quoted(tree / "dst/m") + " && find . | sort"),
              ".\n./docs\n./docs/x\n./docs/y\n./readme.md\n");
    EXPECT_EQ(tree.read("dst/m/readme.md"), "new");

    // With false, README.md and readme.md are two different names. Nothing is matched, and the old
    // file stays beside the new one.
    VolumeCaseSensitivity::setProbe([](const std::string&) { return std::optional<bool>(false); });
    std::filesystem::remove_all(tree / "dst");
    tree.file("dst/m/README.md", "old");
    p = plan(FileOperationKind::copy, {"src/m"}, "dst");
    execute(p, all(p, R::merge));
    EXPECT_EQ(tree.read("dst/m/README.md"), "old");
    EXPECT_EQ(tree.read("dst/m/readme.md"), "new");
}

// The first item has no conflict and could be copied at once. It stands before the refused one so
// that a check made item by item, during the run, would leave first.txt in dst and be noticed.
TEST_F(EngineExecution, UnansweredOrImpossibleChoicesAreRefusedBeforeAnyWrite)
{
    tree.file("src/first.txt", "1");
    tree.file("src/last.txt", "2");
    tree.file("dst/last.txt", "old");
    tree.copyTree("dst", "before");
    auto p = plan(FileOperationKind::copy, {"src/first.txt", "src/last.txt"}, "dst");

    struct Case {
        FileOperationEngine::Resolutions resolutions;
        OperationError expected;
    };
    // The first case gives no answer for last.txt. The second answers merge, which is not open to
    // a file meeting a file.
    for (const auto& c : std::vector<Case>{
             {{}, OperationError::unresolvedConflict("last.txt")},
             {{{at("src/last.txt"), R::merge}}, OperationError::resolutionNotAllowed("last.txt", R::merge)},
         }) {
        auto failure = executeFailure(p, c.resolutions);
        try {
            // The failure carries its cause as an exception pointer, and rethrowing is the way to
            // get at its type. A cause of another type passes the catch and fails the test.
            std::rethrow_exception(failure.underlying());
        } catch (const OperationError& error) {
            EXPECT_EQ(error, c.expected);
        }
        auto empty = *failure.partialResult();
        // The duration is measured and differs from run to run. Once it is zeroed, the partial
        // result must equal a default one: no items, no undo, no issues.
        empty.duration = 0;
        EXPECT_EQ(empty, OperationResult());
        EXPECT_EQ(tree.diff("before", "dst"), "");
    }
}

TEST_F(EngineExecution, AnEmptyOrNoOpPlanRunsThroughEveryPhase)
{
    tree.file("d/a.txt", "a");
    // The file is moved into the folder it is already in, so there is no work and no conflict to
    // answer. It does not count as skipped either.
    auto p = plan(FileOperationKind::move, {"d/a.txt"}, "d");
    auto result = execute(p, {});
    EXPECT_FALSE(result.undo);
    EXPECT_TRUE(result.skipped.empty());
    // The whole list of reports is compared, so a run without work must report these four phases
    // once each and in this order.
    EXPECT_EQ(phases, (std::vector<TransferPhase>{TransferPhase::planning, TransferPhase::transferring,
                                                  TransferPhase::finalizing, TransferPhase::done}));
}

// Both sources want the name a.txt, which is taken. The first chosen name is "a 2.txt"; the next
// choice has to treat that as taken too and go on to "a 3.txt", or one copy would land on the
// other.
TEST_F(EngineExecution, KeepBothTakesEachChosenNameBeforeTheNext)
{
    tree.file("one/a.txt", "1");
    tree.file("two/a.txt", "2");
    tree.file("dst/a.txt", "0");
    auto p = plan(FileOperationKind::copy, {"one/a.txt", "two/a.txt"}, "dst");
    auto result = execute(p, all(p, R::keepBoth));
    EXPECT_EQ(shell("ls " + quoted(tree / "dst")), "a 2.txt\na 3.txt\na.txt\n");
    EXPECT_EQ(tree.read("dst/a.txt"), "0");
}

TEST_F(EngineExecution, FailingItemsBecomeIssuesOrEndTheRunByTheContext)
{
    tree.file("src/good.txt", "good");
    tree.file("src/bad.txt", "bad!");
    tree.folder("dst");
    provider->setHook([this](const std::string& op, const FileLocation& location) {
        if (op == "copy" && location == at("src/bad.txt")) {
            throw std::system_error(EIO, std::generic_category());
        }
    });
    // The bad item comes first on purpose. If good.txt arrives, the run went on after the error;
    // if it does not, the run ended there.
    auto p = plan(FileOperationKind::copy, {"src/bad.txt", "src/good.txt"}, "dst");

    std::vector<TransferIssue> seen;
    // This context lets a run go on: an issue is reported to the callback and the decision is to
    // skip the item. The callback holds a reference to seen, which must live as long as the run.
    auto lenient = TransferContext::make(
        std::make_shared<TransferControl>(), true, [&](const TransferIssue& issue) { seen.push_back(issue); },
        [](const TransferIssue&) { return FatalDecision::skip; });
    auto result = execute(p, {}, lenient);
    EXPECT_TRUE(tree.exists("dst/good.txt"));
    EXPECT_FALSE(tree.exists("dst/bad.txt"));
    ASSERT_EQ(result.issues.size(), 1u);
    EXPECT_EQ(result.issues[0].operation, TransferIssue::Operation::copy);
    EXPECT_EQ(result.issues[0].sourcePath, tree / "src/bad.txt");
    EXPECT_EQ(seen.size(), 1u);
    // The count and the undo record cover what really arrived, so the failed item is in neither.
    EXPECT_EQ(result.items, 1);
    EXPECT_EQ(result.undo, UndoRecord::copied({at("dst/good.txt")}));

    // Clears the first run's copy, so the plan still fits the folder and the later check on
    // good.txt speaks for the second run alone.
    std::filesystem::remove(tree / "dst/good.txt");
    // With false and no callbacks the first error ends the run. As bad.txt is first, nothing was
    // done yet and the partial result has no undo record.
    auto strict = TransferContext::make(std::make_shared<TransferControl>(), false, {}, {});
    auto failure = executeFailure(p, {}, strict);
    EXPECT_FALSE(failure.isCancelled());
    EXPECT_FALSE(failure.partialResult()->undo);
    EXPECT_FALSE(tree.exists("dst/good.txt"));
}

TEST_F(EngineExecution, CancellingWhilePausedKeepsWhatWasDoneAndLogsACancellation)
{
    tree.file("src/1.txt", "one");
    tree.file("src/2.txt", "two");
    tree.folder("dst");
    auto control = std::make_shared<TransferControl>();
    auto context = TransferContext::make(control, true, {}, {});
    std::atomic<bool> paused = false;
    // Paused as the second item's copy starts, which then waits at the pause gate inside the copy.
    provider->setHook([&](const std::string& op, const FileLocation& location) {
        if (op == "copy" && location == at("src/2.txt") && !paused) {
            // The pause is set before the flag. When the test thread sees the flag, the control is
            // already paused, and the cancellation is sure to meet a paused run.
            control->pause();
            paused = true;
        }
    });
    auto p = plan(FileOperationKind::copy, {"src/1.txt", "src/2.txt"}, "dst");

    std::mutex logMutex;
    std::vector<std::string> outcomes;
    auto observer = SorvelLogger::shared().addObserver([&](const LogEvent& event) {
        // The "started" event is left out, so outcomes holds how the run ended. The lock is there
        // because events may be delivered on another thread.
        if (event.action == "operation.execute" && event.outcome && *event.outcome != "started") {
            std::lock_guard guard(logMutex);
            outcomes.push_back(*event.outcome);
        }
    });
    // The run needs its own thread, since it stops at the pause gate and the test has to cancel it
    // from outside. The captured locals stay alive because get() waits for the end.
    auto task = spawn([&] { return execute(p, {}, context); });
    while (!paused) {
        std::this_thread::yield();
    }
    // The control is not resumed, so the cancellation itself has to wake the waiting copy.
    // Otherwise get() below would not return.
    task.cancel();
    try {
        task.get();
        FAIL() << "the run went on";
    } catch (const OperationFailure& failure) {
        EXPECT_TRUE(failure.isCancelled());
        try {
            std::rethrow_exception(failure.underlying());
        } catch (const SorvelError& error) {
            EXPECT_EQ(error, SorvelError::cancelled());
        }
        // The first item was finished before the pause and stays in place, and the partial result
        // can undo it. The second leaves no file behind.
        EXPECT_EQ(failure.partialResult()->undo, UndoRecord::copied({at("dst/1.txt")}));
    }
    EXPECT_FALSE(tree.exists("dst/2.txt"));
    // Flushing before the observer is removed lets events still on their way reach it before the
    // outcomes are compared.
    SorvelLogger::shared().flush();
    SorvelLogger::shared().removeObserver(observer);
    std::lock_guard guard(logMutex);
    EXPECT_EQ(outcomes, std::vector<std::string>{"cancelled"});
}

TEST_F(EngineExecution, ItemsOfEachProviderGoInOneBatchInOrderOfFirstAppearance)
{
    EngineSFTPServer a(tree / ".refusals-a");
    EngineSFTPServer b(tree / ".refusals-b");
    setup.addServer(a.id(), a.provider(), a.transfer());
    setup.addServer(b.id(), b.provider(), b.transfer());
    // A new engine is taken after both servers are added; the fixture's own was made before they
    // were known.
    auto e = setup.engine();
    tree.file("serverA/a1", "1");
    tree.file("serverA/a2", "2");
    tree.file("serverB/b1", "3");
    tree.file("local/l1", "4");
    tree.folder("dst");
    // The sources are mixed on purpose: server A, local, server A, server B. Grouping by first
    // appearance gives a1 and a2, then l1, then b1, which is the order of created locations
    // expected below.
    OperationRequest r{FileOperationKind::copy,
                       {a.provider()->stat(FileLocation::remote(a.id(), tree / "serverA/a1")),
                        provider->stat(at("local/l1")),
                        a.provider()->stat(FileLocation::remote(a.id(), tree / "serverA/a2")),
                        b.provider()->stat(FileLocation::remote(b.id(), tree / "serverB/b1"))},
                       at("dst"),
                       {}};
    auto result = e.execute(e.plan(r), {}, nullptr, {});
    EXPECT_EQ(result.createdLocations,
              (std::vector<FileLocation>{at("dst/a1"), at("dst/a2"), at("dst/l1"), at("dst/b1")}));
    // One call carrying two items shows that a2 joined a1's batch, although a local item stood
    // between them in the request.
    EXPECT_EQ(a.transfer()->calls(), std::vector<std::string>{"download 2"});
    EXPECT_EQ(b.transfer()->calls(), std::vector<std::string>{"download 1"});
    EXPECT_EQ(tree.diff("serverA/a2", "dst/a2"), "");
}

TEST_F(EngineExecution, UploadsGoToTheServersTransferServiceInOneCall)
{
    EngineSFTPServer server(tree / ".refusals");
    setup.addServer(server.id(), server.provider(), server.transfer());
    auto e = setup.engine();
    tree.file("src/x.txt", "x");
    tree.file("src/y/z.txt", "z");
    tree.folder("server/in");
    // The folder y counts as one item whatever it holds, so this request makes one call with two
    // items. The server's folder lies in the same tree, so the result can be read straight from
    // disk.
    OperationRequest r{FileOperationKind::move,
                       {provider->stat(at("src/x.txt")), provider->stat(at("src/y"))},
                       FileLocation::remote(server.id(), tree / "server/in"),
                       {}};
    auto result = e.execute(e.plan(r), {}, nullptr, {});
    EXPECT_EQ(server.transfer()->calls(), std::vector<std::string>{"upload 2"});
    EXPECT_EQ(tree.read("server/in/y/z.txt"), "z");
    // A move to a server is an upload followed by the removal of the local source, and it is
    // recorded as move pairs like a local move.
    EXPECT_FALSE(tree.exists("src/x.txt"));
    ASSERT_TRUE(result.undo);
    EXPECT_EQ(result.undo->movePairs.size(), 2u);
    EXPECT_EQ(result.createdLocations.back(), FileLocation::remote(server.id(), tree / "server/in/y"));
}

TEST_F(EngineExecution, LocalItemsGoEndToEndThroughTheLocalProvider)
{
    buildClash();
    tree.copyTree("dst", "expected");
    // The expected tree comes from replacing a.txt and merging d: inner.txt is the new one,
    // only-new.txt is added, and only-old.txt and keep.txt stay.
    shell("cd " + quoted(tree.root()) +
          " && rm expected/a.txt expected/d/inner.txt && cp -a src/a.txt src/fresh.txt expected/"
          " && cp -a src/d/inner.txt src/d/only-new.txt expected/d/");
    auto local = std::make_shared<StandInProvider>(LocalFileProvider::shared(), provider);
    FileOperationEngine e(
        [local](const FileLocation& l) -> std::shared_ptr<FileProvider> {
            return l.isRemote() ? nullptr : local;
        },
        {});
    OperationRequest r{
        FileOperationKind::copy,
        {local->stat(at("src/a.txt")), local->stat(at("src/d")), local->stat(at("src/fresh.txt"))},
        at("dst"),
        {}};
    auto p = e.plan(r);
    ASSERT_EQ(p.conflicts().size(), 2u);
    // Answers are keyed by the source's location, not by the place where it would land.
    FileOperationEngine::Resolutions answers{{at("src/a.txt"), R::replace}, {at("src/d"), R::merge}};
    // Asked before the run, the manifest lists what these answers would cost the destination:
    // a.txt with 5 bytes and d/inner.txt with 9, 14 in total. A merged folder counts by its
    // replaced files, so only-old.txt is not listed.
    auto manifest = e.manifest(p, answers);
    EXPECT_EQ(manifest.entries.size(), 2u);
    EXPECT_EQ(manifest.totalBytes(),
              static_cast<std::int64_t>(std::string("old a").size() + std::string("old inner").size()));
    auto result = e.execute(p, answers, nullptr, {});
    EXPECT_EQ(tree.diff("expected", "dst"), "");
    EXPECT_GT(local->realCalls(), 0);
    ASSERT_TRUE(result.undo);
    // The merged folder d existed before and is left out, and so is the new file inside it.
    EXPECT_EQ(result.createdLocations, (std::vector<FileLocation>{at("dst/a.txt"), at("dst/fresh.txt")}));
}

} // namespace

namespace {

// A merge onto an exFAT volume served through FUSE, which ignores letter case and whose driver says so
// only when asked (a hidden name made and its twin looked up).
class EngineOnFuse : public ::testing::Test {
protected:
    FileLocation at(const std::string& relative) const { return FileLocation::local(tree / relative); }
    FileLocation on(const std::string& relative) const { return FileLocation::local(volume / relative); }

    EngineTree tree;
    FuseVolume volume;
    std::shared_ptr<WatchedLocalProvider> provider = WatchedLocalProvider::make();
    // The TestEngine is a temporary that is gone once this member is initialized, so the engine is
    // used without it. The provider has to be declared above.
    FileOperationEngine engine = TestEngine(provider).engine();
};

} // namespace

TEST_F(EngineOnFuse, CaseTwinsMergedOntoItTakeOnePlaceOnce)
{
    ASSERT_TRUE(volume.ready()) << volume.failure();
    // No probe is set in this fixture, so the answer comes from the volume itself. The tree, which
    // holds both twins, must be seen as telling case apart.
    EXPECT_TRUE(FileOperationEngine::isCaseInsensitive(on("")));
    EXPECT_FALSE(FileOperationEngine::isCaseInsensitive(at("")));
    tree.file("src/m/a", "small a");
    tree.file("src/m/A", "capital A");
    tree.file("src/m/other", "o");
    std::filesystem::create_directories(volume / "m");
    writeFile(volume / "m/a", "old");

    OperationRequest request{FileOperationKind::move, {provider->stat(at("src/m"))}, on(""), {}};
    auto plan = engine.plan(request);
    auto answers = answeringEvery(plan, R::merge);
    auto manifest = engine.manifest(plan, answers);
    // Both a and A would land on the one file m/a. It can be lost just once, so the manifest has a
    // single entry, under the name the volume holds.
    ASSERT_EQ(manifest.entries.size(), 1u) << "the place is lost once";
    EXPECT_EQ(manifest.entries[0].location, on("m/a"));

    // Whichever twin the listing gives first takes the place; the other stays with an issue of its own.
    std::string first;
    // Directory order depends on the file system, so the expected winner is read from the same
    // provider's listing instead of being fixed in the test.
    for (const auto& child : provider->list(at("src/m"), true)) {
        if (first.empty() && (child.name == "a" || child.name == "A")) {
            first = child.name;
        }
    }
    const std::string second = first == "a" ? "A" : "a";
    std::vector<TransferIssue> seen;
    auto context = TransferContext::make(
        std::make_shared<TransferControl>(), true, [&](const TransferIssue& issue) { seen.push_back(issue); },
        [](const TransferIssue&) { return FatalDecision::skip; });
    auto result = engine.execute(plan, answers, context, {});
    std::vector<std::string> names;
    // Names are read from the directory because a lookup by path would find the file under either
    // spelling. The stored name has to be the winner's.
    LocalCopy::listNames(volume / "m", names);
    EXPECT_EQ(names, (std::vector<std::string>{first, "other"}));
    EXPECT_EQ(readFile(volume / ("m/" + first)), first == "a" ? "small a" : "capital A");
    // The folder m is not removed as after a full merge, since it still holds the twin that could
    // not move.
    EXPECT_EQ(listing(tree / "src/m"), ".\n./" + second + "\n");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].sourcePath, tree / ("src/m/" + second));
    EXPECT_EQ(seen[0].code, EEXIST);
    EXPECT_NE(seen[0].message.find("cannot both exist here"), std::string::npos);
}

TEST_F(EngineOnFuse, ItemsMoveRenameAndGoToTheTrashThere)
{
    ASSERT_TRUE(volume.ready()) << volume.failure();
    std::filesystem::create_directories(volume / "folder/inner");
    writeFile(volume / "folder/inner/f", "f");
    writeFile(volume / "notes", "n");
    std::filesystem::create_directories(volume / "into");
    OperationRequest request{FileOperationKind::move, {provider->stat(on("folder"))}, on("into"), {}};
    auto moved = engine.execute(engine.plan(request), {}, nullptr, {});
    EXPECT_EQ(readFile(volume / "into/folder/inner/f"), "f");
    ASSERT_TRUE(moved.undo);
    EXPECT_EQ(moved.undo->movePairs, (std::vector<MovePair>{{on("folder"), on("into/folder")}}));

    // The new name differs from the old in letter case alone, so on this volume it already leads
    // to the item itself. The rename must go through and not be taken for a clash with another
    // file.
    auto renamed = engine.rename(provider->stat(on("notes")), "Notes");
    EXPECT_EQ(renamed.undo, UndoRecord::renamed(on("notes"), on("Notes")));
    std::vector<std::string> names;
    // The listing shows the stored spelling. Asking whether "Notes" exists would be true even if
    // the name had stayed "notes".
    LocalCopy::listNames(volume.path(), names);
    EXPECT_NE(std::find(names.begin(), names.end(), "Notes"), names.end());

    auto trashed = engine.trash({provider->stat(on("Notes"))}, nullptr, {});
    ASSERT_TRUE(trashed.undo);
    EXPECT_FALSE(exists(volume / "Notes"));
    engine.undo(*trashed.undo);
    EXPECT_EQ(readFile(volume / "Notes"), "n");
}

// A merge that moved a folder's contents removed the emptied folder; undoing it makes the folder again
// for them, and redoing it removes that folder again once emptied.
TEST_F(EngineExecution, RedoingAnUndoneMergeRemovesTheFoldersItEmptied)
{
    tree.file("src/m/a.txt", "a");
    tree.file("src/m/sub/b.txt", "b");
    tree.file("dst/m/c.txt", "c");
    tree.file("dst/m/sub/d.txt", "d");
    auto p = plan(FileOperationKind::move, {"src/m"}, "dst");
    auto result = execute(p, all(p, R::merge));
    EXPECT_FALSE(tree.exists("src/m"));
    ASSERT_TRUE(result.undo);

    // Undoing returns a record that reverses the undo, so the same call serves for redo: a.txt and
    // b.txt go back, and src/m and src/m/sub are made again to hold them.
    auto redo = engine.undo(*result.undo);
    EXPECT_EQ(tree.read("src/m/a.txt"), "a");
    EXPECT_EQ(tree.read("src/m/sub/b.txt"), "b");
    EXPECT_FALSE(tree.exists("dst/m/a.txt"));

    auto again = engine.undo(redo);
    EXPECT_FALSE(tree.exists("src/m")) << "the folders the undo made went with the redo";
    EXPECT_EQ(tree.read("dst/m/a.txt"), "a");
    EXPECT_EQ(tree.read("dst/m/sub/b.txt"), "b");
    // d.txt was in dst before the merge and belongs to none of the records, so it stays through
    // each round.
    EXPECT_EQ(tree.read("dst/m/sub/d.txt"), "d");

    // The record returned by the redo must work as the first one did, making the removed folders
    // once more.
    engine.undo(again);
    EXPECT_EQ(tree.read("src/m/sub/b.txt"), "b");
}
