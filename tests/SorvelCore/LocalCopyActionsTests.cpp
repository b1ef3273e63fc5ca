// The logged actions of the local provider's copy, move, new folder, removal, Trash and free space:
// what each logs at its start and end, and the errors that reach the caller.
#include <cerrno>
#include <future>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "SorvelBase/Concurrency/Task.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelCore/Local/Copy/LocalProviderActions.h"
#include "SorvelCore/Local/LocalFileProvider.h"
#include "tests/SorvelCore/LocalCopyFixture.h"
#include "tests/SorvelCore/LocalTestSupport.h"
#include "tests/Support/ScratchDir.h"

using namespace sorvel;
using namespace sorvel::core;
using namespace sorvel::testing;

namespace {

// Runs the logged file operations of the local provider on real files in scratch folders and
// compares what they return or throw with the events a recorder caught. A test sets up its files,
// creates the recorder, runs the operations and then looks events up by action name; an action
// that ran to its end has left two events, the start first and the end last. Refusals are told
// apart by whether an event was written, since a remote location is turned down before logging
// begins. The last test reaches the same operations through the provider's own interface and finds
// its copy logged under the same action name.
FileLocation at(const std::string& path)
{
    return FileLocation::local(path);
}

// The end event of the one action of that name.
LogEvent endOf(LogRecorder& log, const std::string& action)
{
    // The count of two holds while an action has run once under this recorder. A test that runs an
    // action again has to read the end event before the second run, as the move test does, or take
    // the last event itself.
    auto events = log.withAction(action);
    EXPECT_EQ(events.size(), 2u) << action;
    // A failed size expectation does not stop the test, so an empty list gives a default event
    // here instead of a call to back() on nothing.
    return events.empty() ? LogEvent{} : events.back();
}

} // namespace

TEST(LocalCopyActions, CopyLogsMethodBytesAndIssues)
{
    ScratchDir dir;
    writeFile(dir / "file", "12345");
    {
        // This scope ends the first recorder before the tree copy below creates its own. One
        // recorder over both copies would hold four local.copy events and break the count in
        // endOf.
        LogRecorder log;
        LocalCopyOutcome outcome = LocalProviderActions::copy(at(dir / "file"), at(dir / "copy"), true);
        LogEvent end = endOf(log, "local.copy");
        EXPECT_EQ(end.outcome, "succeeded");
        EXPECT_EQ(end.category, "fileops");
        EXPECT_EQ(end.params->at("method"), outcome.method);
        // Parameters are logged as text, so the five bytes of "12345" are compared as the string
        // "5".
        EXPECT_EQ(end.params->at("bytes"), "5");
        // A copy without issues leaves the key out rather than logging a zero.
        EXPECT_FALSE(end.params->contains("issues"));
        EXPECT_EQ(log.withAction("local.copy").front().params->at("src"), dir / "file");
    }

    ::mkdir((dir / "tree").c_str(), 0755);
    writeFile(dir / "tree/good", "g");
    writeFile(dir / "tree/bad", "b");
    // Matching on "/bad" with its slash ties the failure to the whole file name. The answer
    // nullopt lets a path go through, so tree/good is copied normally.
    CopyFailureInjector injector([](const std::string& path) -> std::optional<int> {
        return path.ends_with("/bad") ? std::optional<int>(EIO) : std::nullopt;
    });
    LogRecorder log;
    // The action has no parameter for a transfer context, so the context is bound around the call,
    // and the binding is held in a local until the test ends. Being a continuing one, it makes the
    // injected EIO a recorded issue instead of an exception.
    auto binding = TransferContext::bind(continuingContext());
    LocalCopyOutcome outcome = LocalProviderActions::copy(at(dir / "tree"), at(dir / "tree-copy"), true, &injector);
    EXPECT_EQ(outcome.failedSources, std::vector<std::string>{dir / "tree/bad"});
    LogEvent end = endOf(log, "local.copy");
    // A copy that went on past a failed file still ends as succeeded. The failure shows in the
    // counts, one issue and one failed source, while rootFailed stays false because the folder
    // itself arrived.
    EXPECT_EQ(end.outcome, "succeeded");
    EXPECT_EQ(end.params->at("issues"), "1");
    EXPECT_EQ(end.params->at("failed"), "1");
    EXPECT_EQ(end.params->at("rootFailed"), "false");
}

TEST(LocalCopyActions, CancellingTheTaskCancelsTheCopy)
{
    ScratchDir dir;
    buildFixture(dir / "src");
    LogRecorder log;
    std::promise<void> started;
    std::promise<void> go;
    // The listener waits on this future from inside the copy, which holds the copy at its first
    // event until the test has cancelled the task. The outcome therefore does not depend on how
    // fast the copy runs.
    auto resume = go.get_future().share();
    bool first = true;
    auto task = spawn([&] {
        return LocalProviderActions::copy(at(dir / "src"), at(dir / "dst"), true, nullptr,
                                          [&](const LocalCopyEvent&) {
                                              // The exchange lets the first event through to the
                                              // promise and turns later ones away. A second
                                              // set_value on the same promise would throw
                                              // std::future_error.
                                              if (std::exchange(first, false)) {
                                                  started.set_value();
                                                  resume.wait();
                                              }
                                          });
    });
    started.get_future().wait();
    // The cancellation has to come before the copy is released. In the other order the copy could
    // finish first, and get() would return normally.
    task.cancel();
    go.set_value();
    try {
        task.get();
        FAIL();
    } catch (const SorvelError& e) {
        EXPECT_EQ(e.kind(), SorvelError::Kind::cancelled);
    }
    // What had been copied by then is removed again, and the log tells a cancellation apart from a
    // failure.
    EXPECT_FALSE(exists(dir / "dst"));
    EXPECT_EQ(endOf(log, "local.copy").outcome, "cancelled");
}

TEST(LocalCopyActions, RemoteLocationsFailBeforeAnythingIsLogged)
{
    LogRecorder log;
    FileLocation server = FileLocation::remote(QUuid::createUuid(), "/x");
    EXPECT_THROW(LocalProviderActions::copy(server, at("/tmp/x"), true), SorvelError);
    EXPECT_THROW(LocalProviderActions::move(at("/tmp/x"), server), SorvelError);
    EXPECT_THROW(LocalProviderActions::createDirectory(server), SorvelError);
    EXPECT_THROW(LocalProviderActions::removeItem(server), SorvelError);
    EXPECT_THROW(LocalProviderActions::moveToTrash(server), SorvelError);
    EXPECT_THROW(LocalProviderActions::spaceInfo(server), SorvelError);
    // The batch call differs from the others: with a remote location in a pair it gives an empty
    // answer instead of throwing.
    EXPECT_FALSE(LocalProviderActions::copySMBBatch({{at("/tmp/a"), server}, {at("/tmp/b"), at("/tmp/c")}},
                                                   at("/tmp")));
    // No start event was written either, so the locations are checked before the logged action
    // opens.
    EXPECT_TRUE(log.events().empty());
}

TEST(LocalCopyActions, BatchOutsideAnSMBShareAnswersNoneUnlogged)
{
    ScratchDir dir;
    LogRecorder log;
    // The scratch folder is not on an SMB share, so the batch declines with an empty answer, for
    // one pair as for two. The named files were not created, and their absence raises no error.
    EXPECT_FALSE(LocalProviderActions::copySMBBatch({{at(dir / "a"), at(dir / "b")}}, at(dir.path())));
    EXPECT_FALSE(LocalProviderActions::copySMBBatch({{at(dir / "a"), at(dir / "b")}, {at(dir / "c"), at(dir / "d")}},
                                                   at(dir.path())));
    EXPECT_TRUE(log.withAction("local.copySMBBatch").empty());
}

TEST(LocalCopyActions, MoveNewFolderRemovalTrashAndSpace)
{
    ScratchDir dir;
    writeFile(dir / "a", "A");
    writeFile(dir / "b", "B");
    LogRecorder log;

    // Source and destination lie in the same folder, so a rename is enough and no data is copied.
    LocalProviderActions::move(at(dir / "a"), at(dir / "c"));
    EXPECT_EQ(endOf(log, "local.move").params->at("method"), "rename");
    try {
        // The name b is taken, so the move is refused and both files stay as they were: b still
        // reads "B" below, and c still holds the "A" that is found in the Trash later.
        LocalProviderActions::move(at(dir / "c"), at(dir / "b"));
        FAIL();
    } catch (const SorvelError& e) {
        EXPECT_EQ(e, SorvelError::alreadyExists("b"));
    }
    EXPECT_EQ(readFile(dir / "b"), "B");

    LocalProviderActions::createDirectory(at(dir / "folder"));
    EXPECT_TRUE(exists(dir / "folder"));
    // Creating a folder does not create its missing parents.
    EXPECT_THROW(LocalProviderActions::createDirectory(at(dir / "missing/folder")), SorvelError);

    // With a file inside, the removal has to take the contents too; a plain rmdir would refuse the
    // folder.
    writeFile(dir / "folder/inside", "i");
    LocalProviderActions::removeItem(at(dir / "folder"));
    EXPECT_FALSE(exists(dir / "folder"));

    FileLocation trashed = LocalProviderActions::moveToTrash(at(dir / "c"));
    EXPECT_FALSE(exists(dir / "c"));
    // The returned location is where the item now lies, so its content can be read from there. The
    // same path is logged as inTrash.
    EXPECT_EQ(readFile(trashed.path()), "A");
    auto trashEnd = log.withAction("local.trash").back();
    EXPECT_EQ(trashEnd.params->at("inTrash"), trashed.path());

    auto space = LocalProviderActions::spaceInfo(at(dir.path()));
    ASSERT_TRUE(space);
    EXPECT_GT(space->total, 0);
    LogEvent spaceEnd = endOf(log, "local.spaceInfo");
    EXPECT_EQ(spaceEnd.category, "volumes");
    EXPECT_EQ(spaceEnd.params->at("total"), std::to_string(space->total));

    for (const char* action : {"local.move", "local.mkdir", "local.remove", "local.trash"}) {
        for (const auto& e : log.withAction(action)) {
            EXPECT_EQ(e.category, "fileops") << action;
        }
    }
    // The refused move and the folder without a parent end as failed.
    EXPECT_EQ(log.withAction("local.move").back().outcome, "failed");
    EXPECT_EQ(log.withAction("local.mkdir").back().outcome, "failed");
}

TEST(LocalCopyActions, ProviderOperationsAreTheseActions)
{
    ScratchDir dir;
    writeFile(dir / "file", std::string(70000, 'f'));
    LogRecorder log;
    LocalFileProvider provider(false);
    FileProvider& base = provider;
    std::int64_t progressed = 0;
    // The callback stores the latest value and does not add up, so the reports have to be running
    // totals that end at 70000.
    base.copy(at(dir / "file"), at(dir / "copy"), [&](std::int64_t bytes) { progressed = bytes; });
    EXPECT_EQ(progressed, 70000);
    // The provider was built with false, which keeps the copy from cloning; the logged method
    // shows it.
    EXPECT_NE(endOf(log, "local.copy").params->at("method"), "clone");
    base.createDirectory(at(dir / "folder"));
    base.move(at(dir / "copy"), at(dir / "folder/copy"));
    EXPECT_EQ(readFile(dir / "folder/copy"), readFile(dir / "file"));
    auto trashed = base.moveToTrash(at(dir / "folder"));
    ASSERT_TRUE(trashed);
    // The folder went to the Trash as a whole, with the copy that had been moved into it.
    EXPECT_TRUE(exists(trashed->path() + "/copy"));
    EXPECT_TRUE(base.spaceInfo(at(dir.path())));
    base.removeItem(at(dir / "file"));
    EXPECT_FALSE(exists(dir / "file"));

    // The provider's failure injector reaches the copy.
    CopyFailureInjector injector([](const std::string&) -> std::optional<int> { return ENOSPC; });
    writeFile(dir / "other", "o");
    LocalFileProvider injected(true, &injector);
    EXPECT_THROW(injected.copy(at(dir / "other"), at(dir / "other-copy"), LocalCopyListener{}, {}), SorvelError);
    // One file met one injected failure. Without a transfer context there is no retry, and the
    // error is thrown after the destination has been cleaned up.
    EXPECT_EQ(injector.count.get(), 1);
    EXPECT_FALSE(exists(dir / "other-copy"));
}
