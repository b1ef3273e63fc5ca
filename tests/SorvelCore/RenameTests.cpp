// New folder, rename and batch rename through the engine on real temporary folders: unique default
// names, the checks made before anything moves, case-only renames and the records that undo them.
#include <gtest/gtest.h>

#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelCore/Rename/BatchRenamer.h"
#include "tests/SorvelCore/LocalTestSupport.h"
#include "tests/SorvelCore/TestSupport/EngineTestSupport.h"

using namespace sorvel;
using namespace sorvel::core;
using namespace sorvel::testing;

namespace {

class RenameTest : public ::testing::Test {
protected:
    FileItem item(const std::string& relative) { return provider->stat(FileLocation::local(tree / relative)); }
    FileLocation at(const std::string& relative) { return FileLocation::local(tree / relative); }

    // Runs the step and answers the kind and payload of the SorvelError it throws.
    template <typename Step> std::pair<SorvelError::Kind, std::string> refusal(Step&& step)
    {
        try {
            step();
        } catch (const SorvelError& error) {
            return {error.kind(), error.payload()};
        }
        ADD_FAILURE() << "no error";
        return {SorvelError::Kind::system, {}};
    }

    EngineTree tree;
    std::shared_ptr<TestFileProvider> provider = TestFileProvider::local(tree.trash());
    TestEngine setup{provider};
    FileOperationEngine engine = setup.engine();
};

TEST_F(RenameTest, NewFolderTakesTheFirstFreeDefaultName)
{
    tree.folder("box/untitled folder");
    tree.folder("box/Untitled Folder 2");
    LogRecorder log;
    auto result = engine.createFolder(at("box"), "");
    // The temporary folder is case-sensitive: "Untitled Folder 2" does not take "untitled folder 2".
    EXPECT_EQ(result.createdLocations, std::vector{at("box/untitled folder 2")});
    EXPECT_EQ(result.undo, UndoRecord::createdFolder(at("box/untitled folder 2")));
    EXPECT_EQ(result.items, 1);
    EXPECT_TRUE(tree.exists("box/untitled folder 2"));
    auto ends = log.withAction("operation.createFolder");
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends.back().outcome, "succeeded");
    EXPECT_EQ(ends.back().params->at("created"), tree / "box/untitled folder 2");
}

TEST_F(RenameTest, NewFolderRefusals)
{
    tree.folder("box/taken");
    EXPECT_EQ(refusal([&] { engine.createFolder(at("box"), "taken"); }),
              std::pair(SorvelError::Kind::alreadyExists, std::string("taken")));
    for (const char* bad : {" ", ".", "..", "a/b"}) {
        EXPECT_EQ(refusal([&] { engine.createFolder(at("box"), bad); }).first, SorvelError::Kind::invalidName) << bad;
    }
    EXPECT_EQ(tree.findCount("box"), 2) << "nothing was created";
}

TEST_F(RenameTest, RenameRecordsItsUndoAndCaseOnlyChanges)
{
    tree.file("box/Notes", "n");
    LogRecorder log;
    auto result = engine.rename(item("box/Notes"), "notes");
    EXPECT_EQ(result.undo, UndoRecord::renamed(at("box/Notes"), at("box/notes")));
    EXPECT_TRUE(tree.exists("box/notes"));
    EXPECT_FALSE(tree.exists("box/Notes"));
    EXPECT_EQ(log.withAction("operation.rename").back().params->at("newPath"), tree / "box/notes");

    engine.undo(*result.undo);
    EXPECT_EQ(tree.read("box/Notes"), "n");
}

TEST_F(RenameTest, RenameRefusalsChangeNothing)
{
    tree.file("box/a", "a");
    tree.file("box/b", "b");
    EXPECT_EQ(refusal([&] { engine.rename(item("box/a"), "b"); }),
              std::pair(SorvelError::Kind::alreadyExists, std::string("b")));
    EXPECT_EQ(refusal([&] { engine.rename(item("box/a"), ".."); }).first, SorvelError::Kind::invalidName);
    EXPECT_EQ(refusal([&] { engine.rename(provider->stat(FileLocation::local("/")), "root"); }),
              std::pair(SorvelError::Kind::unsupported, std::string("rename /")));
    EXPECT_EQ(tree.read("box/a"), "a");
    EXPECT_EQ(tree.read("box/b"), "b");

    auto same = engine.rename(item("box/a"), "a");
    EXPECT_FALSE(same.undo);
    EXPECT_EQ(same.items, 0);
}

TEST_F(RenameTest, CaseOnlyRenameOnAServerFindsTheCaseTwin)
{
    const auto server = QUuid::createUuid();
    tree.folder("srv");
    setup.addServer(server, TestFileProvider::server(server, tree / "srv"));
    auto remoteEngine = setup.engine();
    tree.file("srv/Notes", "N");
    tree.file("srv/notes", "n");
    auto remote = setup.servers.at(server)->stat(FileLocation::remote(server, "/Notes"));
    EXPECT_EQ(refusal([&] { remoteEngine.rename(remote, "notes"); }),
              std::pair(SorvelError::Kind::alreadyExists, std::string("notes")));
    EXPECT_EQ(tree.read("srv/notes"), "n");
}

TEST_F(RenameTest, BatchRenameChecksAFreshListingWithHiddenItems)
{
    tree.file("box/env", "1");
    tree.file("box/.env", "hidden");
    auto outcome = BatchRenamer::apply(engine, at("box"), {item("box/env")}, BatchRename::Change::add(".", true));
    auto* problem = std::get_if<BatchRename::Problem>(&outcome);
    ASSERT_TRUE(problem);
    EXPECT_EQ(*problem, (BatchRename::Problem{BatchRename::Problem::Kind::exists, ".env"}));
    EXPECT_EQ(tree.read("box/.env"), "hidden");
    EXPECT_EQ(tree.read("box/env"), "1");
}

TEST_F(RenameTest, BatchRenameSwapsNamesAndUndoesAsOneStep)
{
    tree.file("box/n 1", "first");
    tree.file("box/n 2", "second");
    auto before = shell("cd " + quoted(tree / "box") + " && find . -printf '%p %s\\n' | sort");
    // Formatting in the order n 2, n 1 gives each the other's name.
    auto outcome = BatchRenamer::apply(engine, at("box"), {item("box/n 2"), item("box/n 1")},
                                       BatchRename::Change::format("n", 1));
    auto* result = std::get_if<OperationResult>(&outcome);
    ASSERT_TRUE(result);
    EXPECT_EQ(tree.read("box/n 1"), "second");
    EXPECT_EQ(tree.read("box/n 2"), "first");
    EXPECT_EQ(tree.findCount("box"), 3) << "no temporary name is left";

    ASSERT_TRUE(result->undo);
    engine.undo(*result->undo);
    EXPECT_EQ(shell("cd " + quoted(tree / "box") + " && find . -printf '%p %s\\n' | sort"), before);
    EXPECT_EQ(tree.read("box/n 1"), "first");
}

TEST_F(RenameTest, BatchRenameFailurePutsBackWhatWasRenamed)
{
    tree.file("box/a.txt", "a");
    tree.file("box/b.txt", "b");
    provider->setHook([&](const std::string& operation, const FileLocation& location) {
        if (operation == "move" && location.name() == "b.txt") {
            throw SorvelError::permissionDenied(location.path());
        }
    });
    EXPECT_THROW(BatchRenamer::apply(engine, at("box"), {item("box/a.txt"), item("box/b.txt")},
                                     BatchRename::Change::add("-x", false)),
                 SorvelError);
    provider->setHook({});
    EXPECT_TRUE(tree.exists("box/a.txt"));
    EXPECT_FALSE(tree.exists("box/a-x.txt"));
}

TEST_F(RenameTest, BatchRenameRefusesANameNoItemMayTakeBeforeRenamingAny)
{
    tree.file("box/a", "a");
    const std::string longName(250, 'b');
    tree.file("box/" + longName, "b");
    const auto before = shell("cd " + quoted(tree / "box") + " && find . -printf '%p %s\\n' | sort");
    // "a-suffixed" is fine; the second name grows past 255 bytes.
    EXPECT_EQ(refusal([&] {
                  BatchRenamer::apply(engine, at("box"), {item("box/a"), item("box/" + longName)},
                                      BatchRename::Change::add("-suffixed", false));
              }).first,
              SorvelError::Kind::invalidName);
    // "ab" may become ".b", but "a." would become "..".
    tree.file("box/ab", "ab");
    tree.file("box/a.", "a.");
    EXPECT_EQ(refusal([&] {
                  BatchRenamer::apply(engine, at("box"), {item("box/ab"), item("box/a.")},
                                      BatchRename::Change::replace("a", "."));
              }).first,
              SorvelError::Kind::invalidName);
    for (const auto& call : provider->calls()) {
        EXPECT_NE(call.rfind("move ", 0), 0u) << "nothing may be renamed: " << call;
    }
    std::filesystem::remove(tree / "box/ab");
    std::filesystem::remove(tree / "box/a.");
    EXPECT_EQ(shell("cd " + quoted(tree / "box") + " && find . -printf '%p %s\\n' | sort"), before);
}

} // namespace
