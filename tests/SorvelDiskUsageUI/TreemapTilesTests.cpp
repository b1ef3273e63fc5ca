// The treemap's tiles as values: too small a view, the cache, collapsed chains and their names, six
// levels at most, header strips at the edge of the minimum, the limit of 150 children, folded tiles,
// and which tile stands for a highlighted row.
#include <gtest/gtest.h>

#include "SorvelDiskUsageUI/Model/TreemapTiles.h"
#include "tests/SorvelDiskUsageUI/UITestSupport.h"

namespace sorvel::diskusage::testing {
namespace {

// Most tests here build a small tree with DiskTreeBuilder, wrap it with resultOf and pass it
// through inputsFor to TreemapTiles::layout, then compare the returned vector with figures worked
// out by hand. The tiles come back flat, parents linked to children by row id and depth, so the
// tests look them up by id. Highlighting takes the set of ids laid out, not the tiles themselves.
// The last test goes through the view model instead, since keeping tiles between calls is its job;
// it has to scan before it has anything to lay out.
std::unordered_set<RowID> idsOf(const std::vector<TreemapTileModel>& tiles)
{
    std::unordered_set<RowID> ids;
    for (const auto& tile : tiles) {
        ids.insert(tile.id);
    }
    return ids;
}

// Returns a pointer into the vector passed in, so keep that vector in a named variable while the
// pointer is used. Null means no tile has the id, which some tests expect.
const TreemapTileModel* find(const std::vector<TreemapTileModel>& tiles, RowID id)
{
    for (const auto& tile : tiles) {
        if (tile.id == id) {
            return &tile;
        }
    }
    return nullptr;
}

// The inputs hold a bare pointer to the result, which must outlive them. The folding threshold is
// one percent of the used bytes: 10,000 used gives 100. Tests that pass false for folding still
// supply it.
TreemapTiles::Inputs inputsFor(const ScanResult& result, bool folding = true)
{
    return {&result, NoiseFolding::threshold(result.usedForPercentages(), 0.01), folding};
}

TEST(TreemapTiles, AChainOfDominantFoldersIsOneTileNamedByTheChain)
{
    // A holds 50 + 175 + 475 + 300 = 1000, and B holds 950 of that, so A collapses into B. C holds
    // 475 of B's 950, just half, and the chain stops at B.
    DiskTreeBuilder b("r", "/r");
    NodeID a = b.addDirectory(b.root(), "A", NodeKind::directory, FileCategory::other);
    b.addOwnFiles(a, 50, 50, 50, 1, 0, FileCategory::other);
    NodeID bNode = b.addDirectory(a, "B", NodeKind::directory, FileCategory::other);
    b.addOwnFiles(bNode, 175, 175, 175, 1, 0, FileCategory::other);
    NodeID c = b.addDirectory(bNode, "C", NodeKind::directory, FileCategory::other);
    b.addFile(c, "c", 475, 475, 475, FileCategory::videos);
    NodeID d = b.addDirectory(bNode, "D", NodeKind::directory, FileCategory::other);
    b.addFile(d, "d", 300, 300, 300, FileCategory::audio);
    auto result = resultOf(std::move(b).build(), "/r");

    const auto tiles = TreemapTiles::layout(inputsFor(*result, false), 400, 300);
    ASSERT_FALSE(tiles.empty());
    EXPECT_EQ(tiles[0].id, RowID::forNode(bNode));
    EXPECT_EQ(tiles[0].name, "A \u203A B");
    // The size shown is B's alone, 175 + 475 + 300. The 50 bytes of A's own files are missing from
    // it, although they count in the tile's area.
    EXPECT_EQ(tiles[0].bytes, 950);
    EXPECT_TRUE(tiles[0].header.has_value());
    std::vector<RowID> children;
    for (const auto& tile : tiles) {
        // Children hang from the end of the chain, B, and not from A where it starts. They come
        // largest first: C 475, D 300, then B's own files with 175.
        if (tile.depth == 2) {
            EXPECT_EQ(tile.parent, RowID::forNode(bNode));
            children.push_back(tile.id);
        }
    }
    EXPECT_EQ(children, (std::vector<RowID>{RowID::forNode(c), RowID::forNode(d), RowID::ownFilesOf(bNode)}));
    // The top tile takes the weight of A (the whole root), not of B.
    EXPECT_DOUBLE_EQ(tiles[0].rect.width, 398);

    // Eight nested folders that each hold everything collapse six levels deep.
    DiskTreeBuilder n("n", "/n");
    // Index 0 is the root, so chain[i] is the folder named F followed by i.
    std::vector<NodeID> chain{n.root()};
    for (int i = 1; i <= 8; ++i) {
        chain.push_back(n.addDirectory(chain.back(), "F" + std::to_string(i), NodeKind::directory,
                                       FileCategory::other));
    }
    // The one file sits in F8, so each folder above it holds the same 1000 bytes and no step is
    // stopped by its share.
    n.addFile(chain.back(), "file", 1000, 1000, 1000, FileCategory::other);
    auto nested = resultOf(std::move(n).build(), "/n");
    // Six steps down from F1 end at F7. F8 holds everything too, but lies past the limit, so the
    // name below joins seven folders and leaves it out.
    EXPECT_EQ(TreemapTiles::collapsedChainEnd(chain[1], *nested->tree), chain[7]);
    const auto deep = TreemapTiles::layout(inputsFor(*nested), 400, 300);
    ASSERT_FALSE(deep.empty());
    EXPECT_EQ(deep[0].id, RowID::forNode(chain[7]));
    EXPECT_EQ(deep[0].name, "F1 \u203A F2 \u203A F3 \u203A F4 \u203A F5 \u203A F6 \u203A F7");
}

TEST(TreemapTiles, SizesHeadersAndTheLimitOfChildren)
{
    DiskTreeBuilder b("h", "/h");
    NodeID x = b.addDirectory(b.root(), "X", NodeKind::directory, FileCategory::other);
    b.addFile(x, "one", 600, 600, 600, FileCategory::other);
    b.addFile(x, "two", 400, 400, 400, FileCategory::other);
    auto result = resultOf(std::move(b).build(), "/h");
    const auto inputs = inputsFor(*result);

    // A side of exactly 4 is still too small; the first size that gives tiles lies above it.
    EXPECT_TRUE(TreemapTiles::layout(inputs, 4, 300).empty());
    EXPECT_FALSE(TreemapTiles::layout(inputs, 4.5, 300).empty());
    // The only top tile is the view less one point each side: 60 × 50 has no room for its children,
    // 60 × 56 has (40 of children below a 16-point strip).
    const auto low = TreemapTiles::layout(inputs, 62, 52);
    // The 60 × 50 tile would keep just 34 points below a 16-point strip, so X is drawn as a plain
    // tile without its two files.
    ASSERT_EQ(low.size(), 1u);
    EXPECT_FALSE(low[0].header);
    const auto tall = TreemapTiles::layout(inputs, 62, 58);
    // X and its files "one" and "two". The strip starts at 1, 1 because of the one-point margin
    // round the view.
    ASSERT_EQ(tall.size(), 3u);
    ASSERT_TRUE(tall[0].header);
    EXPECT_EQ(*tall[0].header, (Treemap::Rect{1, 1, 60, 16}));

    // Past 150 children, folding off: the rest is one folded tile that says what it holds.
    DiskTreeBuilder many("m", "/m");
    for (int i = 0; i < 200; ++i) {
        many.addFile(many.root(), "f" + std::to_string(i), 100, 100, 100, FileCategory::other);
    }
    auto wide = resultOf(std::move(many).build(), "/m");
    // Folding must be off to test the limit by itself: one percent of 20,000 bytes is 200, so with
    // folding on, each 100-byte file would fall below the threshold.
    const auto tiles = TreemapTiles::layout(inputsFor(*wide, false), 1200, 1000);
    EXPECT_EQ(tiles.size(), 151u);
    // Node 0 is the root, and a folded tile is identified by the folder whose children it gathers.
    // It stands for 200 − 150 = 50 files of 100 bytes, hence 5000 bytes and 151 tiles in all.
    const auto* rest = find(tiles, RowID::foldedOf(NodeID(0)));
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest->bytes, 5000);
    EXPECT_EQ(rest->name, DiskUsageUILocalization::format("row.folded", {"50", Format::bytes(5000)}));
    EXPECT_TRUE(rest->isAggregate);
}

TEST(TreemapTiles, SmallChildrenAndSmallOwnFilesShareOneFoldedTile)
{
    // The sizes add up to 10,000, which puts the threshold at 100: big 9000, small1 600, small2
    // 300, own files 80 and whole 20. The assertion on the used bytes guards that sum, so adjust
    // the expectations below if a size changes.
    DiskTreeBuilder b("f", "/f");
    NodeID big = b.addDirectory(b.root(), "big", NodeKind::directory, FileCategory::other);
    NodeID sub = b.addDirectory(big, "sub", NodeKind::directory, FileCategory::other);
    NodeID deep = b.addFile(sub, "deep", 5000, 5000, 5000, FileCategory::videos);
    b.addFile(big, "other", 4000, 4000, 4000, FileCategory::audio);
    NodeID small = b.addFile(b.root(), "small1", 600, 600, 600, FileCategory::other);
    b.addFile(b.root(), "small2", 300, 300, 300, FileCategory::other);
    b.addOwnFiles(b.root(), 80, 80, 80, 2, 0, FileCategory::other);
    NodeID whole = b.addFile(b.root(), "whole", 20, 20, 20, FileCategory::other);
    auto result = resultOf(std::move(b).build(), "/f");
    ASSERT_EQ(result->usedForPercentages(), 10'000);
    const auto inputs = inputsFor(*result);
    const auto tiles = TreemapTiles::layout(inputs, 600, 400);
    const auto* folded = find(tiles, RowID::foldedOf(NodeID(0)));
    ASSERT_NE(folded, nullptr);
    // small2 (300 ≥ 100) stays; small1 too; "whole" (20) and the own files (80) fold.
    EXPECT_EQ(folded->bytes, 100);
    EXPECT_EQ(find(tiles, RowID::ownFilesOf(NodeID(0))), nullptr);
    EXPECT_NE(find(tiles, RowID::forNode(small)), nullptr);

    const auto ids = idsOf(tiles);
    // Three levels down, inside a top tile that shows its children: the tile of its second-level
    // ancestor.
    EXPECT_EQ(TreemapTiles::highlighted(ids, RowID::forNode(deep), std::nullopt, inputs), RowID::forNode(sub));
    // With no first row given, the second one decides, and big has a tile of its own.
    EXPECT_EQ(TreemapTiles::highlighted(ids, std::nullopt, RowID::forNode(big), inputs), RowID::forNode(big));
    // "whole" was folded away, so the folded tile of its parent, the root, stands for it.
    EXPECT_EQ(TreemapTiles::highlighted(ids, RowID::forNode(whole), std::nullopt, inputs),
              RowID::foldedOf(NodeID(0)));
    EXPECT_EQ(TreemapTiles::highlighted(ids, std::nullopt, std::nullopt, inputs), std::nullopt);
}

class TreemapModel : public ModelFixture {};

TEST_F(TreemapModel, TheTilesOfASizeAreKeptUntilTheFoldingChanges)
{
    DiskTreeBuilder b("t", "/t");
    b.addFile(b.root(), "large", 9900, 9900, 9900, FileCategory::other);
    b.addFile(b.root(), "small", 60, 60, 60, FileCategory::other);
    b.addFile(b.root(), "smaller", 40, 40, 40, FileCategory::other);
    auto tree = std::move(b).build();
    // The result is made from the plan the model hands over, so it belongs to the model's own
    // target. The lambda keeps a share of the tree for as long as the source may call it.
    source->scanResult = [tree](const ScanPlan& plan) {
        return ScanResult(tree, plan, ScanStats{}, std::chrono::system_clock::now());
    };
    // An initial path sets a folder target at once, so the scan can start without loading volumes
    // first.
    auto model = makeModel(std::string("/t"));
    // Asked before the scan at the same size as below: the empty answer must not be kept once a
    // result arrives.
    EXPECT_TRUE(model->treemapTiles(300, 200).empty());
    ASSERT_TRUE(scanToEnd(*model));
    const auto* first = model->treemapTiles(300, 200).data();
    ASSERT_NE(first, nullptr);
    // An equal address shows that the second call returned the stored tiles and did not lay them
    // out again.
    EXPECT_EQ(model->treemapTiles(300, 200).data(), first);
    // The threshold is 100, so 60 and 40 share a folded tile beside "large". Without folding each
    // file has its own, which makes three; a stale cache would still answer two.
    EXPECT_EQ(model->treemapTiles(300, 200).size(), 2u);
    model->setNoiseFoldingEnabled(false);
    EXPECT_EQ(model->treemapTiles(300, 200).size(), 3u);
    EXPECT_TRUE(model->treemapTiles(300, 4).empty());
}

} // namespace
} // namespace sorvel::diskusage::testing
