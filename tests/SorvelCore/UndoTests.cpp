// Undo and redo through the engine on real temporary trees: every kind of record reversed and its redo
// returned, the tree hash (find | sort | sha256sum) as the oracle of a copy undone and redone, refusals
// that change nothing, and creations where there is no Trash.
#include <algorithm>
#include <set>
#include <system_error>

#include <gtest/gtest.h>

#include "SorvelCore/Engine/Model/OperationError.h"
#include "SorvelCore/Local/TagService.h"
#include "SorvelCore/Undo/UndoNeedsDeletion.h"
#include "SorvelPlatform/Trash/Trash.h"
#include "tests/SorvelCore/LocalTestSupport.h"
#include "tests/SorvelCore/TestSupport/EngineTestSupport.h"
#include "tests/SorvelCore/TestSupport/WatchedLocalProvider.h"

using namespace sorvel;
using namespace sorvel::core;
using namespace sorvel::testing;

namespace {

// The names in a folder of the user's Trash (private to each test process).
std::set<std::string> entries(const std::string& folder)
{
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        names.insert(e.path().filename().string());
    }
    return names;
}

class UndoTest : public ::testing::Test {
protected:
    FileLocation at(const std::string& relative) { return FileLocation::local(tree / relative); }
    FileItem item(const std::string& relative) { return provider->stat(at(relative)); }
    // The fixture's hash; the user's Trash lies outside "work".
    std::string hash()
    {
        return shell("find " + quoted(tree / "work") + " -printf '%p %s %m\\n' | sort | sha256sum");
    }
    template <typename Step> std::optional<OperationError> operationError(Step&& step)
    {
        try {
            step();
        } catch (const OperationError& error) {
            return error;
        }
        return std::nullopt;
    }

    EngineTree tree;
    std::shared_ptr<WatchedLocalProvider> provider = WatchedLocalProvider::make();
    FileOperationEngine engine = TestEngine(provider).engine();
};

TEST_F(UndoTest, CopyUndoRedoUndoKeepsTheTreeHashOfEachStep)
{
    tree.file("work/src/docs/a.txt", "alpha");
    tree.file("work/src/docs/deep/b.bin", std::string(5000, 'b'));
    tree.file("work/src/c.txt", "c");
    tree.folder("work/dst/existing");
    shell("chmod 0750 " + quoted(tree / "work/src/docs"));
    const auto before = hash();

    OperationRequest request{FileOperationKind::copy, {item("work/src/docs"), item("work/src/c.txt")}, at("work/dst"), {}};
    auto copied = engine.execute(engine.plan(request), {}, nullptr, {});
    ASSERT_TRUE(copied.undo);
    const auto afterCopy = hash();
    ASSERT_NE(afterCopy, before);

    auto redo = engine.undo(*copied.undo);
    EXPECT_EQ(redo.kind, UndoRecord::Kind::trashed);
    EXPECT_EQ(hash(), before);

    auto again = engine.undo(redo);
    EXPECT_EQ(again.kind, UndoRecord::Kind::copied);
    EXPECT_EQ(hash(), afterCopy);

    auto last = engine.undo(again);
    EXPECT_EQ(last.kind, UndoRecord::Kind::trashed);
    EXPECT_EQ(hash(), before);
}

TEST_F(UndoTest, MovesGoBackLastFirstAndTheirRedoIsTheFirstRecord)
{
    tree.file("work/a/one", "1");
    tree.file("work/a/two", "2");
    tree.folder("work/b");
    shell("mv " + quoted(tree / "work/a/one") + " " + quoted(tree / "work/b/one") + " && mv " +
          quoted(tree / "work/a/two") + " " + quoted(tree / "work/b/two"));
    MovePair p1{at("work/a/one"), at("work/b/one")};
    MovePair p2{at("work/a/two"), at("work/b/two")};
    auto record = UndoRecord::moved({p1, p2});
    auto inverse = engine.undo(record);
    EXPECT_EQ(inverse, UndoRecord::moved({{p2.to, p2.from}, {p1.to, p1.from}}));
    EXPECT_EQ(tree.read("work/a/one"), "1");
    EXPECT_EQ(engine.undo(inverse), record);
    EXPECT_EQ(tree.read("work/b/two"), "2");
}

TEST_F(UndoTest, MovedFolderMergesBackIntoAFolderRecreatedAtItsPlace)
{
    tree.file("work/b/dir/moved.txt", "m");
    tree.file("work/b/dir/sub/deep.txt", "d");
    tree.file("work/a/dir/sub/new.txt", "n");
    auto inverse = engine.undo(UndoRecord::moved({{at("work/a/dir"), at("work/b/dir")}}));
    EXPECT_EQ(inverse.movePairs.size(), 1u);
    EXPECT_EQ(tree.read("work/a/dir/moved.txt"), "m");
    EXPECT_EQ(tree.read("work/a/dir/sub/deep.txt"), "d");
    EXPECT_EQ(tree.read("work/a/dir/sub/new.txt"), "n");
    EXPECT_FALSE(tree.exists("work/b/dir")) << "the emptied folders are removed";
}

TEST_F(UndoTest, TrashUndoIsTestedWholeBeforeAnythingMoves)
{
    tree.file("work/x", "x");
    tree.file("work/y", "y");
    auto trashed = engine.trash({item("work/x"), item("work/y")}, nullptr, {});
    ASSERT_TRUE(trashed.undo);
    const auto pairs = trashed.undo->trashPairs;

    tree.file("work/y", "newcomer");
    auto occupied = operationError([&] { engine.undo(*trashed.undo); });
    ASSERT_TRUE(occupied);
    EXPECT_EQ(*occupied, OperationError::originalLocationOccupied(tree / "work/y"));
    EXPECT_FALSE(tree.exists("work/x")) << "not even the first pair left the Trash";
    EXPECT_EQ(tree.read("work/y"), "newcomer");

    std::filesystem::remove(tree / "work/y");
    std::filesystem::remove(pairs[0].inTrash.path());
    auto missing = operationError([&] { engine.undo(*trashed.undo); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, OperationError::trashedItemMissing(pairs[0].inTrash.path()));
    EXPECT_FALSE(tree.exists("work/y"));
}

TEST_F(UndoTest, TrashUndoRecreatesTheFoldersAboveTheOriginal)
{
    tree.file("work/gone/deeper/item", "i");
    auto trashed = engine.trash({item("work/gone/deeper/item")}, nullptr, {});
    std::filesystem::remove_all(tree / "work/gone");
    auto redo = engine.undo(*trashed.undo);
    EXPECT_EQ(redo, UndoRecord::copied({at("work/gone/deeper/item")}));
    EXPECT_EQ(tree.read("work/gone/deeper/item"), "i");
}

TEST_F(UndoTest, ItemsComeBackOutOfTheDesktopTrashWithTheirTrashInfo)
{
    const auto trash = platform::Trash::homeTrash();
    const auto files = entries(trash + "/files");
    const auto infos = entries(trash + "/info");
    tree.file("work/kept/x.txt", "x");
    tree.file("work/gone/deeper/y.txt", "y");
    auto trashed = engine.trash(
        {provider->stat(at("work/kept/x.txt")), provider->stat(at("work/gone/deeper/y.txt"))}, nullptr, {});
    ASSERT_TRUE(trashed.undo);
    ASSERT_EQ(trashed.undo->trashPairs.size(), 2u);
    for (const auto& pair : trashed.undo->trashPairs) {
        EXPECT_EQ(platform::Trash::itemInTrash(pair.inTrash.path()).originalPath, pair.original.path());
    }
    std::filesystem::remove_all(tree / "work/gone");

    auto redo = engine.undo(*trashed.undo);
    EXPECT_EQ(redo, UndoRecord::copied({at("work/kept/x.txt"), at("work/gone/deeper/y.txt")}));
    EXPECT_EQ(tree.read("work/kept/x.txt"), "x");
    EXPECT_EQ(tree.read("work/gone/deeper/y.txt"), "y");
    EXPECT_EQ(entries(trash + "/files"), files);
    EXPECT_EQ(entries(trash + "/info"), infos) << "no .trashinfo is left behind";
}

TEST_F(UndoTest, ATrashNameGivenToAnotherItemIsNotRestoredInPlaceOfOurs)
{
    const auto trash = platform::Trash::homeTrash();
    const auto infos = entries(trash + "/info");
    tree.file("work/a/report.txt", "ours");
    auto first = engine.trash({provider->stat(at("work/a/report.txt"))}, nullptr, {});
    ASSERT_TRUE(first.undo);
    const auto inTrash = first.undo->trashPairs.at(0).inTrash;
    // The Trash is emptied of it; another folder's item of the same name is trashed and takes the name.
    std::filesystem::remove(inTrash.path());
    std::filesystem::remove(platform::Trash::itemInTrash(inTrash.path()).infoPath);
    tree.file("work/b/report.txt", "theirs");
    auto second = engine.trash({provider->stat(at("work/b/report.txt"))}, nullptr, {});
    ASSERT_TRUE(second.undo);
    ASSERT_EQ(second.undo->trashPairs.at(0).inTrash, inTrash) << "the Trash reuses the free name";

    auto missing = operationError([&] { engine.undo(*first.undo); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, OperationError::trashedItemMissing(inTrash.path()));
    EXPECT_FALSE(tree.exists("work/a/report.txt")) << "the other folder's item was not put here";
    EXPECT_EQ(platform::Trash::itemInTrash(inTrash.path()).originalPath, tree / "work/b/report.txt");

    // Its own record still brings it back.
    engine.undo(*second.undo);
    EXPECT_EQ(tree.read("work/b/report.txt"), "theirs");
    EXPECT_EQ(entries(trash + "/info"), infos);
}

// The same item's place trashed again after the Trash was emptied gives the Trash entry the same name and
// the same original path: only the entry's deletion date, device, inode and change time tell the undo
// that it is not the item its record names.
TEST_F(UndoTest, TheSamePlaceTrashedAgainAfterTheTrashWasEmptiedIsNotRestoredForTheFirstRecord)
{
    tree.file("work/a/report.txt", "first");
    auto first = engine.trash({provider->stat(at("work/a/report.txt"))}, nullptr, {});
    ASSERT_TRUE(first.undo);
    const auto pair = first.undo->trashPairs.at(0);
    ASSERT_TRUE(pair.entry);
    std::filesystem::remove(pair.inTrash.path());
    std::filesystem::remove(platform::Trash::itemInTrash(pair.inTrash.path()).infoPath);
    tree.file("work/a/report.txt", "second");
    auto second = engine.trash({provider->stat(at("work/a/report.txt"))}, nullptr, {});
    ASSERT_TRUE(second.undo);
    ASSERT_EQ(second.undo->trashPairs.at(0).inTrash, pair.inTrash) << "the Trash reuses the free name";

    auto missing = operationError([&] { engine.undo(*first.undo); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, OperationError::trashedItemMissing(pair.inTrash.path()));
    EXPECT_FALSE(tree.exists("work/a/report.txt"));

    engine.undo(*second.undo);
    EXPECT_EQ(tree.read("work/a/report.txt"), "second");
}

TEST_F(UndoTest, AMoveFromAServerIsNotUndoneOntoATakenPlace)
{
    auto id = QUuid::createUuid();
    tree.file("server/x.txt", "mine");
    tree.file("work/x.txt", "your");
    TestEngine setup(provider);
    setup.addServer(id, TestFileProvider::server(id, tree / "server"));
    auto record = UndoRecord::moved({{FileLocation::remote(id, "/x.txt"), at("work/x.txt")}});
    auto occupied = operationError([&] { setup.engine().undo(record); });
    ASSERT_TRUE(occupied);
    EXPECT_EQ(*occupied, OperationError::originalLocationOccupied("/x.txt"));
    EXPECT_EQ(tree.read("server/x.txt"), "mine");
    EXPECT_EQ(tree.read("work/x.txt"), "your");

    std::filesystem::remove(tree / "server/x.txt");
    EXPECT_EQ(setup.engine().undo(record),
              UndoRecord::moved({{at("work/x.txt"), FileLocation::remote(id, "/x.txt")}}));
    EXPECT_EQ(tree.read("server/x.txt"), "your");
    EXPECT_FALSE(tree.exists("work/x.txt"));
}

TEST_F(UndoTest, UndoingACopyWithoutATrashAsksBeforeDeleting)
{
    // /dev/shm keeps no Trash.
    EngineTree shm("/dev/shm");
    auto shmAt = [&](const std::string& relative) { return FileLocation::local(shm / relative); };
    shm.file("work/copy1", "1");
    shm.file("work/copy2", "2");
    auto record = UndoRecord::copied({shmAt("work/copy1"), shmAt("work/copy2"), shmAt("work/never-made")});
    try {
        engine.undo(record);
        FAIL() << "the copies would have been deleted without asking";
    } catch (const UndoNeedsDeletion& refusal) {
        EXPECT_EQ(refusal.locations(), (std::vector{shmAt("work/copy1"), shmAt("work/copy2")}));
        EXPECT_EQ(refusal.issueIdentity().code, ENOTSUP);
    }
    EXPECT_TRUE(shm.exists("work/copy1"));
    EXPECT_TRUE(shm.exists("work/copy2"));

    auto redo = engine.undo(record, true);
    EXPECT_EQ(redo, UndoRecord::trashed({}));
    EXPECT_FALSE(shm.exists("work/copy1"));
    EXPECT_FALSE(shm.exists("work/copy2"));
}

TEST_F(UndoTest, AVolumeRefusingTheTrashLogsADeletionOnlyWhenOneWasMade)
{
    // The Trash refuses items of /dev/shm with ENOTSUP, as GIO does.
    EngineTree shm("/dev/shm");
    shm.file("work/copy", "c");
    auto deletedNotices = [](LogRecorder& log) {
        auto events = log.events();
        return std::count_if(events.begin(), events.end(), [](const LogEvent& e) {
            return e.message == "No Trash on the volume: undone item deleted";
        });
    };
    const auto record = UndoRecord::copied({FileLocation::local(shm / "work/copy")});
    {
        LogRecorder log;
        EXPECT_THROW(engine.undo(record), UndoNeedsDeletion);
        EXPECT_TRUE(shm.exists("work/copy"));
        EXPECT_EQ(deletedNotices(log), 0) << "nothing was deleted";
    }
    LogRecorder log;
    EXPECT_EQ(engine.undo(record, true), UndoRecord::trashed({}));
    EXPECT_FALSE(shm.exists("work/copy"));
    EXPECT_EQ(deletedNotices(log), 1);
}

TEST_F(UndoTest, CompositePartsAreUndoneLastFirst)
{
    tree.file("work/renamed", "r");
    tree.folder("work/made");
    auto record = UndoRecord::composite(
        {UndoRecord::createdFolder(at("work/made")), UndoRecord::renamed(at("work/original"), at("work/renamed"))});
    auto inverse = engine.undo(record);
    ASSERT_EQ(inverse.parts.size(), 2u);
    EXPECT_EQ(inverse.parts[0], UndoRecord::renamed(at("work/renamed"), at("work/original")));
    EXPECT_EQ(inverse.parts[1].kind, UndoRecord::Kind::trashed);
    EXPECT_EQ(tree.read("work/original"), "r");
    EXPECT_FALSE(tree.exists("work/made"));

    auto redone = engine.undo(inverse);
    ASSERT_EQ(redone.parts.size(), 2u);
    EXPECT_EQ(redone.parts[0], UndoRecord::copied({at("work/made")}));
    EXPECT_EQ(redone.parts[1], UndoRecord::renamed(at("work/original"), at("work/renamed")));
    EXPECT_TRUE(tree.exists("work/made"));

    for (const auto& empty : {UndoRecord::moved({}), UndoRecord::trashed({}), UndoRecord::composite({}),
                              UndoRecord::copied({})}) {
        auto back = engine.undo(empty);
        EXPECT_TRUE(back.isEmpty()) << FileOperationEngine::describe(back);
    }
}

TEST_F(UndoTest, FailureInAnEarlierPartLeavesTheLaterOneUndone)
{
    tree.file("work/renamed", "r");
    LogRecorder log;
    auto record = UndoRecord::composite({UndoRecord::trashed({{at("work/t"), at("work/not-in-trash")}}),
                                         UndoRecord::renamed(at("work/original"), at("work/renamed"))});
    EXPECT_TRUE(operationError([&] { engine.undo(record); }));
    EXPECT_TRUE(tree.exists("work/original"));
    auto events = log.withAction("operation.undo");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().outcome, "failed");
}

TEST_F(UndoTest, TagsComeBackAndTheirRedoRemovesThemAgain)
{
    LocalTempDir dir;
    auto path = dir.file("tagged.txt");
    auto saved = TagService::add(FinderTag{"Red", TagColor::red}, {path});
    ASSERT_EQ(TagService::tags(path, std::nullopt).size(), 1u);

    auto redo = engine.undo(UndoRecord::tagsChanged(saved));
    EXPECT_TRUE(TagService::tags(path, std::nullopt).empty());
    EXPECT_EQ(redo.previousTags.at(path).size(), 1u);

    engine.undo(redo);
    auto tags = TagService::tags(path, std::nullopt);
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].name, "Red");
}

} // namespace
