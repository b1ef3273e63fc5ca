// The data-loss manifest of real trees: overwritten files by their dates, replaced folders counted
// against find, and the losses of a merge in the order of the source listing.
#include <gtest/gtest.h>

#include "SorvelCore/Engine/Helpers/VolumeCaseSensitivity.h"
#include "tests/SorvelCore/TestSupport/EngineTestSupport.h"

using namespace sorvel;
using namespace sorvel::core;
using namespace sorvel::testing;

namespace {

using R = ConflictResolution;

class EngineManifest : public ::testing::Test {
protected:
    void TearDown() override { VolumeCaseSensitivity::setProbe({}); }
    FileLocation at(const std::string& relative) const { return FileLocation::local(tree / relative); }
    OperationPlan plan(const std::vector<std::string>& sources, const std::string& into)
    {
        OperationRequest r;
        for (const auto& source : sources) {
            r.sources.push_back(provider->stat(at(source)));
        }
        r.destinationDirectory = at(into);
        return engine.plan(r);
    }

    EngineTree tree;
    std::shared_ptr<TestFileProvider> provider = TestFileProvider::local(tree.trash());
    TestEngine setup{provider};
    FileOperationEngine engine = setup.engine();
};

TEST_F(EngineManifest, ReplacedItemsAreJudgedByTheExistingSide)
{
    tree.file("src/older.txt", "x");
    tree.file("dst/older.txt", std::string(10, 'o'));
    tree.touch("src/older.txt", 1000);
    tree.touch("dst/older.txt", 2000);
    tree.file("src/same.txt", "x");
    tree.file("dst/same.txt", "yy");
    tree.touch("src/same.txt", 3000);
    tree.touch("dst/same.txt", 3000);
    tree.file("src/fileOverFolder", "f");
    tree.file("dst/fileOverFolder/a", "1");
    tree.file("dst/fileOverFolder/b", "22");
    tree.file("dst/fileOverFolder/sub/c", "333");
    tree.folder("src/folderOverFile");
    tree.file("dst/folderOverFile", "12345");
    // Equal times, so the existing file is not newer however far apart the two were made.
    tree.touch("src/folderOverFile", 4000);
    tree.touch("dst/folderOverFile", 4000);
    tree.file("src/skipped", "s");
    tree.file("dst/skipped", "kept");

    auto p = plan({"src/older.txt", "src/same.txt", "src/fileOverFolder", "src/folderOverFile", "src/skipped"}, "dst");
    FileOperationEngine::Resolutions answers;
    for (const auto& name : {"older.txt", "same.txt", "fileOverFolder", "folderOverFile"}) {
        answers[at(std::string("src/") + name)] = R::replace;
    }
    answers[at("src/skipped")] = R::skip;
    auto manifest = engine.manifest(p, answers);
    EXPECT_EQ(manifest.entries,
              (std::vector<DataLossEntry>{
                  {at("dst/older.txt"), DataLossKind::overwrittenFile(true), 10},
                  {at("dst/same.txt"), DataLossKind::overwrittenFile(false), 2},
                  {at("dst/fileOverFolder"), DataLossKind::replacedFolder(tree.findCount("dst/fileOverFolder") - 1),
                   tree.findBytes("dst/fileOverFolder")},
                  {at("dst/folderOverFile"), DataLossKind::overwrittenFile(false), 5},
              }));
    EXPECT_TRUE(engine.manifest(p, {}).isEmpty());
}

TEST_F(EngineManifest, MergeLossesFollowTheSourceListing)
{
    tree.file("src/m/x.txt", "new x");
    tree.file("src/m/z.txt", "z");
    tree.file("src/m/sub/y.txt", "new y");
    tree.file("src/m/Readme", "r");
    tree.file("dst/m/x.txt", "old x!");
    tree.file("dst/m/q.txt", "q");
    tree.file("dst/m/sub/y.txt", "old y!!");
    tree.file("dst/m/sub/w.txt", "w");
    tree.file("dst/m/README", "R");
    for (bool ci : {false, true}) {
        VolumeCaseSensitivity::setProbe([ci](const std::string&) { return std::optional<bool>(ci); });
        auto p = plan({"src/m"}, "dst");
        auto manifest = engine.manifest(p, {{at("src/m"), R::merge}});
        std::vector<FileLocation> expected{at("dst/m/x.txt"), at("dst/m/sub/y.txt")};
        if (ci) {
            expected.push_back(at("dst/m/README"));
        }
        std::vector<FileLocation> found;
        for (const auto& entry : manifest.entries) {
            found.push_back(entry.location);
        }
        std::sort(expected.begin(), expected.end(), [](auto& a, auto& b) { return a.path() < b.path(); });
        auto sorted = found;
        std::sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a.path() < b.path(); });
        EXPECT_EQ(sorted, expected) << ci;
        EXPECT_EQ(manifest.totalBytes(), ci ? 14 : 13);
    }
}

} // namespace
