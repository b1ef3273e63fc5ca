// Noise folding and category focus over small hand-made trees.
#include "SorvelDiskUsage/Presentation/CategoryFocus.h"
#include "SorvelDiskUsage/Presentation/NoiseFolding.h"

#include <cmath>

#include <gtest/gtest.h>

#include "SorvelDiskUsage/Tree/DiskTreeBuilder.h"

namespace sorvel::diskusage {
namespace {

using C = FileCategory;

TEST(SorvelDiskUsageNoiseFolding, Threshold)
{
    EXPECT_EQ(NoiseFolding::threshold(10'000'000, 0.01), 100'000);
    EXPECT_EQ(NoiseFolding::threshold(-5, 0.01), 0);
    EXPECT_EQ(NoiseFolding::threshold(999, 0.01), 9);
    EXPECT_EQ(NoiseFolding::threshold(1000, std::nan("")), 0);
}

struct FoldFixture {
    std::shared_ptr<const DiskTree> tree;
    std::vector<NodeID> children;
};

FoldFixture folderWith(const std::vector<std::int64_t>& sizes, std::int64_t ownBytes,
                       bool pseudoFirst = false)
{
    DiskTreeBuilder builder("r", "/r");
    std::vector<NodeID> kids;
    if (pseudoFirst) {
        kids.push_back(builder.addPseudo(builder.root(), NodeKind::hidden, "hidden", 1, C::other));
    }
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        kids.push_back(
            builder.addFile(builder.root(), "f" + std::to_string(i), sizes[i], sizes[i], sizes[i], C::other));
    }
    if (ownBytes > 0) {
        builder.addOwnFiles(builder.root(), ownBytes, ownBytes, ownBytes, 1, 0, C::other);
    }
    return {std::move(builder).build(), kids};
}

TEST(SorvelDiskUsageNoiseFolding, FoldsSmallChildrenInInputOrder)
{
    auto f = folderWith({50, 5000, 60}, 0);
    auto result = NoiseFolding::fold(f.tree->root(), f.children, *f.tree, 100, true);
    EXPECT_EQ(result.folded, (std::vector<NodeID>{f.children[0], f.children[2]}));
    EXPECT_EQ(result.shown, (std::vector<NodeID>{f.children[1]}));
    EXPECT_EQ(result.foldedBytes, 110);
    EXPECT_FALSE(result.ownFilesFolded);
}

TEST(SorvelDiskUsageNoiseFolding, OwnFiles)
{
    auto small = folderWith({50, 60, 5000}, 30);
    auto folded = NoiseFolding::fold(small.tree->root(), small.children, *small.tree, 100, true);
    EXPECT_EQ(folded.foldedBytes, 140);
    EXPECT_TRUE(folded.ownFilesFolded);

    auto large = folderWith({50, 60, 5000}, 100);
    auto kept = NoiseFolding::fold(large.tree->root(), large.children, *large.tree, 100, true);
    EXPECT_EQ(kept.foldedBytes, 110);
    EXPECT_FALSE(kept.ownFilesFolded);
}

TEST(SorvelDiskUsageNoiseFolding, SingleSmallChild)
{
    auto alone = folderWith({50, 5000}, 0);
    auto result = NoiseFolding::fold(alone.tree->root(), alone.children, *alone.tree, 100, true);
    EXPECT_EQ(result, (NoiseFolding::Result{alone.children, {}, 0, false}));

    auto withOwn = folderWith({50, 5000}, 20);
    auto together = NoiseFolding::fold(withOwn.tree->root(), withOwn.children, *withOwn.tree, 100, true);
    EXPECT_EQ(together.folded, (std::vector<NodeID>{withOwn.children[0]}));
    EXPECT_EQ(together.foldedBytes, 70);
    EXPECT_TRUE(together.ownFilesFolded);
}

TEST(SorvelDiskUsageNoiseFolding, DisabledPseudoAndZeroThreshold)
{
    auto f = folderWith({50, 60}, 10, true);
    for (auto [threshold, enabled] : {std::pair<std::int64_t, bool>{100, false}, {0, true}, {-4, true}}) {
        auto result = NoiseFolding::fold(f.tree->root(), f.children, *f.tree, threshold, enabled);
        EXPECT_EQ(result, (NoiseFolding::Result{f.children, {}, 0, false}));
    }
    auto result = NoiseFolding::fold(f.tree->root(), f.children, *f.tree, 100, true);
    EXPECT_EQ(result.shown, (std::vector<NodeID>{f.children[0]}));
    EXPECT_EQ(result.folded.size(), 2u);
}

TEST(SorvelDiskUsageCategoryFocus, Walk)
{
    DiskTreeBuilder builder("r", "/r");
    const auto root = builder.root();
    builder.addOwnFiles(root, 900, 900, 900, 1, 0, C::documents);
    // Images: the first step goes into a child holding only 10 %.
    auto pics = builder.addDirectory(root, "pics", NodeKind::directory, C::other);
    builder.addOwnFiles(root, 900, 900, 900, 1, 0, C::images);
    auto weak = builder.addDirectory(pics, "weak", NodeKind::directory, C::other);
    builder.addFile(weak, "a.png", 40, 40, 40, C::images);
    builder.addFile(pics, "b.png", 30, 30, 30, C::images);
    builder.addFile(pics, "c.png", 30, 30, 30, C::images);
    // Audio: a grandchild holding exactly half is entered.
    auto music = builder.addDirectory(root, "music", NodeKind::directory, C::other);
    auto album = builder.addDirectory(music, "album", NodeKind::directory, C::other);
    builder.addFile(album, "s.mp3", 50, 50, 50, C::audio);
    builder.addFile(music, "t.mp3", 50, 50, 50, C::audio);
    // Videos: the largest holder is a package.
    auto lib = builder.addDirectory(root, "Lib.tvlibrary", NodeKind::package, C::videos);
    builder.addFile(lib, "m.mov", 70, 70, 70, C::videos);
    builder.addFile(root, "loose.mov", 30, 30, 30, C::videos);
    // Archives: the largest holder is a file.
    builder.addFile(root, "big.zip", 500, 500, 500, C::archives);
    auto zips = builder.addDirectory(root, "zips", NodeKind::directory, C::other);
    builder.addFile(zips, "s.zip", 100, 100, 100, C::archives);
    // Developer: two children tie; the earlier in child order wins.
    auto dev1 = builder.addDirectory(root, "dev1", NodeKind::directory, C::developer);
    builder.addFile(dev1, "a.c", 20, 20, 20, C::developer);
    auto dev2 = builder.addDirectory(root, "dev2", NodeKind::directory, C::developer);
    builder.addFile(dev2, "b.c", 20, 20, 20, C::developer);
    auto tree = std::move(builder).build();

    EXPECT_EQ(CategoryFocus::target(C::free, *tree, std::nullopt, 0.5), std::nullopt);
    EXPECT_EQ(CategoryFocus::target(C::system, *tree, std::nullopt, 0.5), std::nullopt);
    EXPECT_EQ(CategoryFocus::target(C::documents, *tree, std::nullopt, 0.5), tree->root());
    EXPECT_EQ(CategoryFocus::target(C::images, *tree, std::nullopt, 0.5), pics);
    EXPECT_EQ(CategoryFocus::target(C::audio, *tree, std::nullopt, 0.5), album);
    EXPECT_EQ(CategoryFocus::target(C::videos, *tree, std::nullopt, 0.5), lib);
    EXPECT_EQ(CategoryFocus::target(C::archives, *tree, std::nullopt, 0.5), tree->root());
    const auto kids = tree->children(tree->root());
    const auto firstDev =
        *std::find_if(kids.begin(), kids.end(), [&](NodeID n) { return n == dev1 || n == dev2; });
    EXPECT_EQ(CategoryFocus::target(C::developer, *tree, std::nullopt, 0.5), firstDev);
    EXPECT_EQ(CategoryFocus::target(C::images, *tree, weak, 0.5), weak);
}

TEST(SorvelDiskUsageCategoryFocus, GrandchildBelowDominanceStops)
{
    DiskTreeBuilder builder("r", "/r");
    auto child = builder.addDirectory(builder.root(), "c", NodeKind::directory, C::other);
    auto grandchild = builder.addDirectory(child, "g", NodeKind::directory, C::other);
    builder.addFile(grandchild, "a.png", 40, 40, 40, C::images);
    builder.addFile(child, "b.png", 30, 30, 30, C::images);
    builder.addFile(child, "c.png", 30, 30, 30, C::images);
    auto tree = std::move(builder).build();
    EXPECT_EQ(CategoryFocus::target(C::images, *tree, std::nullopt, 0.5), child);
    EXPECT_EQ(CategoryFocus::target(C::images, *tree, std::nullopt, 0.4), grandchild);
}

} // namespace
} // namespace sorvel::diskusage
