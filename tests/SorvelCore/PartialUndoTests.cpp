// What an undo that fails part-way reports as already reverted: the redo of the parts it did revert,
// and the part that failed, with the original error still thrown. Real local provider, real trees.
#include <memory>

#include <gtest/gtest.h>

#include "SorvelCore/Engine/FileOperationEngine.h"
#include "SorvelCore/Engine/Model/OperationError.h"
#include "SorvelCore/Local/LocalFileProvider.h"
#include "tests/SorvelCore/TestSupport/EngineTestSupport.h"

using namespace sorvel;
using namespace sorvel::core;
using namespace sorvel::testing;

namespace {

// Undoes records through a real engine and compares both the thrown error and the PartialUndo
// passed as third argument with records built by hand. undoFailure turns the OperationError into a
// value, so a test can go on to look at the files and at partial after the failure. The engine
// takes its provider from the fixture's local member, and at() places paths inside the fixture's
// own tree.
class PartialUndoTest : public ::testing::Test {
protected:
    FileLocation at(const std::string& relative) { return FileLocation::local(tree / relative); }

    // The undo's thrown error must stay the engine's own, whatever was reverted before it.
    std::optional<OperationError> undoFailure(const UndoRecord& record, PartialUndo& partial)
    {
        try {
            engine.undo(record, false, &partial);
        } catch (const OperationError& error) {
            return error;
        }
        // Empty means the undo went through, which the callers' ASSERT_TRUE(error) rejects.
        return std::nullopt;
    }

    EngineTree tree;
    // The deleter does nothing because shared() hands out an object the fixture does not own; the
    // default one would delete it.
    std::shared_ptr<FileProvider> local{&LocalFileProvider::shared(), [](FileProvider*) {}};
    FileOperationEngine engine{[this](const FileLocation&) { return local; },
                               [](const QUuid&) { return nullptr; }};
};

TEST_F(PartialUndoTest, CompositeThatFailsAfterItsLastPartKeepsTheRedoOfThatPart)
{
    tree.file("work/renamed", "r");
    // Parts are undone last first: the rename goes back, then this part fails because
    // work/not-in-trash was never made.
    auto trashed = UndoRecord::trashed({{at("work/t"), at("work/not-in-trash")}});
    auto renamed = UndoRecord::renamed(at("work/original"), at("work/renamed"));
    PartialUndo partial;
    auto error = undoFailure(UndoRecord::composite({trashed, renamed}), partial);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), OperationError::Kind::trashedItemMissing);
    EXPECT_EQ(tree.read("work/original"), "r");
    ASSERT_TRUE(partial.reverted);
    // The redo stays wrapped in a composite even for a single part, with from and to swapped.
    EXPECT_EQ(*partial.reverted,
              UndoRecord::composite({UndoRecord::renamed(at("work/renamed"), at("work/original"))}));
    EXPECT_EQ(partial.failedPart, trashed);

    // The kept redo does exactly the reverted part again.
    engine.undo(*partial.reverted);
    EXPECT_EQ(tree.read("work/renamed"), "r");
    EXPECT_FALSE(tree.exists("work/original"));
}

TEST_F(PartialUndoTest, MovesThatStopAtAnOccupiedPlaceKeepTheRedoOfTheMovesBack)
{
    for (auto name : {"one", "two", "three"}) {
        tree.file(std::string("work/b/") + name, name);
    }
    tree.file("work/a/one", "newcomer"); // the first move, undone last, finds its place taken
    MovePair p1{at("work/a/one"), at("work/b/one")};
    MovePair p2{at("work/a/two"), at("work/b/two")};
    MovePair p3{at("work/a/three"), at("work/b/three")};
    PartialUndo partial;
    auto error = undoFailure(UndoRecord::moved({p1, p2, p3}), partial);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), OperationError::Kind::originalLocationOccupied);
    EXPECT_EQ(tree.read("work/a/two"), "two");
    EXPECT_EQ(tree.read("work/a/three"), "three");
    EXPECT_EQ(tree.read("work/b/one"), "one");
    ASSERT_TRUE(partial.reverted);
    // p3 went back first and p2 second, so the redo lists them in that order, each pair reversed.
    EXPECT_EQ(*partial.reverted, UndoRecord::moved({{p3.to, p3.from}, {p2.to, p2.from}}));
    EXPECT_EQ(partial.failedPart, UndoRecord::moved({p1}));
}

TEST_F(PartialUndoTest, UndoThatFailsAtOnceRevertedNothing)
{
    auto renamed = UndoRecord::renamed(at("work/gone-from"), at("work/gone-to"));
    auto trashed = UndoRecord::trashed({{at("work/t"), at("work/not-in-trash")}});
    for (const auto& record : {renamed, UndoRecord::composite({renamed, trashed})}) {
        // Both fields start filled, so the checks below also prove that the undo clears reverted
        // and overwrites failedPart.
        PartialUndo partial{UndoRecord::copied({}), UndoRecord::copied({})};
        EXPECT_THROW(engine.undo(record, false, &partial), std::exception);
        EXPECT_FALSE(partial.reverted);
        // In the composite, trashed is last and so tried first; a plain record is its own failed
        // part.
        EXPECT_EQ(partial.failedPart, record.kind == UndoRecord::Kind::composite ? trashed : renamed);
    }
}

} // namespace
