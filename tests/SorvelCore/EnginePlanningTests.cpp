// Planning of copies and moves on real temporary trees: refusals, no-ops, names, conflicts with their
// allowed resolutions, case rules and the counted totals against find.
#include <gtest/gtest.h>

#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelCore/Engine/Helpers/VolumeCaseSensitivity.h"
#include "SorvelCore/Engine/Model/OperationError.h"
#include "tests/SorvelCore/TestSupport/EngineTestSupport.h"

using namespace sorvel;
using namespace sorvel::core;
using namespace sorvel::testing;

namespace {

class EnginePlanning : public ::testing::Test {
protected:
    void TearDown() override { VolumeCaseSensitivity::setProbe({}); }

    void setCaseInsensitive(bool ci)
    {
        VolumeCaseSensitivity::setProbe([ci](const std::string&) { return std::optional<bool>(ci); });
    }
    FileItem item(const std::string& relative) { return provider->stat(FileLocation::local(tree / relative)); }
    OperationRequest request(FileOperationKind kind, std::vector<std::string> sources, const std::string& into)
    {
        OperationRequest r;
        r.kind = kind;
        for (const auto& source : sources) {
            r.sources.push_back(item(source));
        }
        r.destinationDirectory = FileLocation::local(tree / into);
        return r;
    }
    template <typename E> E planError(const OperationRequest& r)
    {
        try {
            engine.plan(r);
        } catch (const E& error) {
            return error;
        }
        ADD_FAILURE() << "planning did not throw the expected error";
        throw std::runtime_error("no error");
    }

    EngineTree tree;
    std::shared_ptr<TestFileProvider> provider = TestFileProvider::local(tree.trash());
    TestEngine setup{provider};
    FileOperationEngine engine = setup.engine();
};

TEST_F(EnginePlanning, RefusesEmptyRequestsAndMissingProvidersBeforeReadingAnything)
{
    int lookups = 0;
    FileOperationEngine counting(
        [&](const FileLocation&) -> std::shared_ptr<FileProvider> {
            ++lookups;
            return nullptr;
        },
        {});
    OperationRequest empty;
    empty.destinationDirectory = FileLocation::local(tree.root());
    try {
        counting.plan(empty);
        FAIL();
    } catch (const OperationError& error) {
        EXPECT_EQ(error, OperationError::nothingToDo());
    }
    EXPECT_EQ(lookups, 0);

    tree.file("a.txt", "x");
    auto r = request(FileOperationKind::copy, {"a.txt"}, ".");
    r.destinationDirectory = FileLocation::remote(QUuid::createUuid(), "/srv/in");
    EXPECT_EQ(planError<OperationError>(r), OperationError::noProvider("/srv/in"));
}

TEST_F(EnginePlanning, DestinationMustBeAFolderOrALinkToOne)
{
    tree.file("a.txt", "x");
    tree.file("plain", "y");
    tree.folder("dir");
    tree.link("dirlink", tree / "dir");
    EXPECT_EQ(planError<SorvelError>(request(FileOperationKind::copy, {"a.txt"}, "plain")),
              SorvelError::notADirectory(tree / "plain"));
    auto plan = engine.plan(request(FileOperationKind::copy, {"a.txt"}, "dirlink"));
    ASSERT_EQ(plan.entries.size(), 1u);
    EXPECT_EQ(plan.entries[0].destination, FileLocation::local(tree / "dirlink/a.txt"));
}

TEST_F(EnginePlanning, AFolderCannotGoInsideItselfByPathLinkOrNesting)
{
    tree.file("a/sub/deep/f.txt", "1");
    tree.folder("a/b");
    tree.folder("a/bc");
    tree.link("elsewhere/into-a", tree / "a");
    tree.link("elsewhere/into-deep", tree / "a/sub/deep");

    struct Case {
        std::string source;
        std::string into;
    };
    for (const auto& c : std::vector<Case>{{"a", "a"},
                                           {"a", "a/sub"},
                                           {"a", "a/sub/deep"},
                                           // The path text of these does not begin with the source's path.
                                           {"a", "elsewhere/into-a/sub"},
                                           {"a", "elsewhere/into-deep"}}) {
        for (auto kind : {FileOperationKind::copy, FileOperationKind::move}) {
            EXPECT_EQ(planError<OperationError>(request(kind, {c.source}, c.into)),
                      OperationError::destinationInsideSource("a", tree / "a"))
                << c.source << " into " << c.into << ": the folder that would hold itself, by its path";
        }
    }
    auto plan = engine.plan(request(FileOperationKind::move, {"a/b"}, "a/bc"));
    EXPECT_EQ(plan.entries[0].destination, FileLocation::local(tree / "a/bc/b"));
}

TEST_F(EnginePlanning, MoveIntoItsOwnFolderIsANoOpAndCopyThereGetsAFreeName)
{
    tree.file("d/a.txt", "abc");
    tree.file("d/a 2.txt", "taken");
    auto move = engine.plan(request(FileOperationKind::move, {"d/a.txt"}, "d"));
    ASSERT_EQ(move.entries.size(), 1u);
    EXPECT_TRUE(move.entries[0].isNoOp);
    EXPECT_EQ(move.entries[0].destination, move.entries[0].id);
    EXPECT_EQ(move.entries[0].itemCount, 0);
    EXPECT_FALSE(move.entries[0].conflict);
    EXPECT_EQ(move.totalItems, 0);
    EXPECT_EQ(move.totalBytes, 0);
    EXPECT_TRUE(move.isNoOp());

    auto copy = engine.plan(request(FileOperationKind::copy, {"d/a.txt"}, "d"));
    EXPECT_FALSE(copy.entries[0].conflict);
    EXPECT_EQ(copy.entries[0].destination.name(), "a 3.txt");
    EXPECT_EQ(copy.totalBytes, 3);
}

TEST_F(EnginePlanning, SameNamedSourcesClaimNamesInTurn)
{
    tree.file("one/x.txt", "1");
    tree.file("two/x.txt", "22");
    tree.folder("into");
    auto plan = engine.plan(request(FileOperationKind::copy, {"one/x.txt", "two/x.txt"}, "into"));
    EXPECT_EQ(plan.entries[0].destination.name(), "x.txt");
    EXPECT_EQ(plan.entries[1].destination.name(), "x 2.txt");
    EXPECT_FALSE(plan.hasConflicts());
    EXPECT_EQ(plan.totalBytes, 3);
}

TEST_F(EnginePlanning, ConflictsOfferWhatTheKindsAllow)
{
    using R = ConflictResolution;
    struct Case {
        std::string source;
        std::vector<R> allowed;
    };
    tree.folder("src/folder/x");
    tree.file("src/file", "f");
    tree.folder("src/fileOverFolder");
    tree.file("src/folderOverFile/in", "1");
    tree.folder("dst/folder");
    tree.folder("dst/file");
    tree.file("dst/fileOverFolder", "2");
    tree.file("dst/folderOverFile", "3");
    tree.touch("dst/folder", 2000000000);
    for (const auto& c : std::vector<Case>{{"src/folder", {R::replace, R::skip, R::keepBoth, R::merge}},
                                           {"src/file", {R::replace, R::skip, R::keepBoth}},
                                           {"src/fileOverFolder", {R::replace, R::skip, R::keepBoth}},
                                           {"src/folderOverFile", {R::replace, R::skip, R::keepBoth}}}) {
        auto plan = engine.plan(request(FileOperationKind::copy, {c.source}, "dst"));
        ASSERT_TRUE(plan.entries[0].conflict) << c.source;
        EXPECT_EQ(plan.entries[0].conflict->allowed, c.allowed) << c.source;
    }
    auto newer = engine.plan(request(FileOperationKind::copy, {"src/folder"}, "dst"));
    EXPECT_TRUE(newer.entries[0].conflict->existingIsNewer);
    EXPECT_EQ(newer.conflicts().size(), 1u);
}

TEST_F(EnginePlanning, AnItemInsideTheOneItWouldReplaceOffersOnlySkipAndKeepBoth)
{
    tree.file("x/foo/foo", "inner");
    auto plan = engine.plan(request(FileOperationKind::move, {"x/foo/foo"}, "x"));
    ASSERT_TRUE(plan.entries[0].conflict);
    EXPECT_EQ(plan.entries[0].conflict->allowed,
              (std::vector<ConflictResolution>{ConflictResolution::skip, ConflictResolution::keepBoth}));
}

TEST_F(EnginePlanning, NamesMatchByCaseOnlyWhereTheVolumeIgnoresIt)
{
    tree.file("src/Report.txt", "new");
    tree.file("dst/report.txt", "old");
    // A precomposed and a decomposed "é" are two names on Linux.
    tree.file("src/caf\xc3\xa9", "nfc");
    tree.file("dst/cafe\xcc\x81", "nfd");

    setCaseInsensitive(true);
    auto ci = engine.plan(request(FileOperationKind::copy, {"src/Report.txt"}, "dst"));
    ASSERT_TRUE(ci.entries[0].conflict);
    EXPECT_EQ(ci.entries[0].conflict->existing.name, "report.txt");

    setCaseInsensitive(false);
    auto cs = engine.plan(request(FileOperationKind::copy, {"src/Report.txt", "src/caf\xc3\xa9"}, "dst"));
    EXPECT_FALSE(cs.hasConflicts());

    // A rename that changes only the letter case, in place, is no move at all where case is ignored.
    setCaseInsensitive(true);
    tree.file("d/Notes.md", "n");
    auto r = request(FileOperationKind::move, {"d/Notes.md"}, "d");
    r.destinationNames[r.sources[0].location] = "notes.md";
    EXPECT_TRUE(engine.plan(r).entries[0].isNoOp);
}

TEST_F(EnginePlanning, InvalidCustomNamesAreRefused)
{
    tree.file("a.txt", "x");
    tree.folder("dst");
    for (const std::string& name :
         {std::string(""), std::string("."), std::string(".."), std::string("a/b"), std::string("a\0b", 3),
          std::string(256, 'n')}) {
        auto r = request(FileOperationKind::copy, {"a.txt"}, "dst");
        r.destinationNames[r.sources[0].location] = name;
        EXPECT_EQ(planError<SorvelError>(r).kind(), SorvelError::Kind::invalidName) << name.size();
    }
    auto r = request(FileOperationKind::copy, {"a.txt"}, "dst");
    r.destinationNames[r.sources[0].location] = std::string(255, 'n');
    EXPECT_EQ(engine.plan(r).entries[0].destination.name(), std::string(255, 'n'));
}

TEST_F(EnginePlanning, TotalsAgreeWithFind)
{
    tree.file("src/t/a.bin", std::string(1000, 'a'));
    tree.file("src/t/sub/b.bin", std::string(234, 'b'));
    tree.file("src/t/sub/.hidden", std::string(7, 'h'));
    tree.folder("src/t/empty");
    tree.link("src/t/sub/link", "/usr");
    tree.file("src/single", std::string(42, 's'));
    tree.folder("dst");
    auto plan = engine.plan(request(FileOperationKind::copy, {"src/t", "src/single"}, "dst"));
    EXPECT_EQ(plan.entries[0].byteCount, tree.findBytes("src/t"));
    EXPECT_EQ(plan.entries[0].itemCount, tree.findCount("src/t"));
    EXPECT_EQ(plan.entries[1].itemCount, 1);
    EXPECT_EQ(plan.totalBytes, tree.findBytes("src/t") + 42);
    EXPECT_EQ(plan.totalItems, tree.findCount("src/t") + 1);
}

TEST(EngineTreeStats, LocalTreesAndSingleItems)
{
    EngineTree tree;
    tree.folder("empty");
    tree.file("two/a", std::string(10, 'a'));
    tree.file("two/b", std::string(10, 'b'));
    tree.file("nested/sub/c", std::string(5, 'c'));
    // Several folders at each depth, which are counted side by side.
    for (int a = 0; a < 5; ++a)
        for (int b = 0; b < 3; ++b)
            for (int f = 0; f < 2; ++f)
                tree.file("wide/" + std::to_string(a) + "/" + std::to_string(b) + "/" + std::to_string(f), "xyz");
    using Stats = FileOperationEngine::TreeStats;
    EXPECT_EQ(FileOperationEngine::localTreeStats(tree / "wide"), (Stats{1 + 5 + 15 + 30, 30 * 3}));
    EXPECT_EQ(FileOperationEngine::localTreeStats(tree / "empty"), (Stats{1, 0}));
    EXPECT_EQ(FileOperationEngine::localTreeStats(tree / "two"), (Stats{3, 20}));
    EXPECT_EQ(FileOperationEngine::localTreeStats(tree / "nested"), (Stats{3, 5}));
    EXPECT_EQ(FileOperationEngine::localTreeStats(tree / "missing"), (Stats{1, 0}));

    TestEngine setup(TestFileProvider::local());
    auto engine = setup.engine();
    FileItem file;
    file.kind = FileKind::regular;
    EXPECT_EQ(engine.treeStats(file), (Stats{1, 0}));
    file.size = 77;
    file.kind = FileKind::symlink;
    EXPECT_EQ(engine.treeStats(file), (Stats{1, 77}));
}

TEST(EngineTreeStats, RemoteTreesThroughTheirProvider)
{
    EngineTree tree;
    auto id = QUuid::createUuid();
    tree.file("server/srv/t/a", std::string(3, 'a'));
    tree.file("server/srv/t/s/b", std::string(4, 'b'));
    TestEngine setup(TestFileProvider::local());
    auto server = TestFileProvider::server(id, tree / "server");
    setup.addServer(id, server);
    auto engine = setup.engine();
    auto folder = server->stat(FileLocation::remote(id, "/srv/t"));
    EXPECT_EQ(engine.treeStats(folder), (FileOperationEngine::TreeStats{4, 7}));

    server->setHook([](const std::string& op, const FileLocation& location) {
        if (op == "list" && location.path() == "/srv/t/s") {
            throw std::system_error(EACCES, std::generic_category());
        }
    });
    EXPECT_EQ(engine.treeStats(folder), std::nullopt);

    FileItem offline;
    offline.location = FileLocation::remote(QUuid::createUuid(), "/gone/dir");
    offline.kind = FileKind::directory;
    try {
        engine.treeStats(offline);
        FAIL();
    } catch (const OperationError& error) {
        EXPECT_EQ(error, OperationError::noProvider("/gone/dir"));
    }
    offline.kind = FileKind::regular;
    offline.size = 9;
    EXPECT_EQ(engine.treeStats(offline), (FileOperationEngine::TreeStats{1, 9}));
}

} // namespace
