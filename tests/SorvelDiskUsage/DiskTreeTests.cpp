// The builder and the finished disk tree: totals, category rows, child order, paths and look-ups, checked
// on small hand-made trees and against a naive model on random ones.
#include "SorvelDiskUsage/Tree/DiskTreeBuilder.h"

#include <algorithm>
#include <random>

#include <gtest/gtest.h>

namespace sorvel::diskusage {
namespace {

using C = FileCategory;

TEST(SorvelDiskUsageDiskTree, RootOnly)
{
    DiskTreeBuilder builder("Disk", "/");
    builder.addOwnFiles(builder.root(), 100, 120, 90, 3, 1, C::documents);
    auto tree = std::move(builder).build();
    EXPECT_EQ(tree->nodeCount(), 1);
    EXPECT_TRUE(tree->children(tree->root()).empty());
    EXPECT_EQ(tree->consumed(tree->root()), 100);
    EXPECT_EQ(tree->allocated(tree->root()), 120);
    EXPECT_EQ(tree->logical(tree->root()), 90);
    EXPECT_EQ(tree->itemCount(tree->root()), 4);
    EXPECT_EQ(tree->ownFilesCount(tree->root()), 3);
    EXPECT_EQ(tree->categoryBytes(tree->root(), C::documents), 100);
    EXPECT_EQ(tree->name(tree->root()), "Disk");
    EXPECT_EQ(tree->rootPath(), "/");
    EXPECT_EQ(tree->depth(tree->root()), 0);
    EXPECT_TRUE(tree->ancestors(tree->root()).empty());
    EXPECT_FALSE(tree->parent(tree->root()));
    EXPECT_FALSE(tree->isAncestor(tree->root(), tree->root()));
}

TEST(SorvelDiskUsageDiskTree, ItemsCountOwnFilesAndChildNodes)
{
    DiskTreeBuilder builder("r", "/r");
    auto folder = builder.addDirectory(builder.root(), "f", NodeKind::directory, C::other);
    builder.addOwnFiles(folder, 10, 10, 10, 2, 0, C::images);
    builder.addDirectory(folder, "empty", NodeKind::directory, C::other);
    auto tree = std::move(builder).build();
    EXPECT_EQ(tree->itemCount(folder), 3);
    EXPECT_EQ(tree->itemCount(tree->root()), 4);
}

TEST(SorvelDiskUsageDiskTree, ChildrenLargestFirstTiesInAddOrder)
{
    DiskTreeBuilder builder("r", "/r");
    auto a = builder.addFile(builder.root(), "a", 5, 5, 5, C::other);
    auto b = builder.addFile(builder.root(), "b", 5, 5, 5, C::other);
    auto c = builder.addFile(builder.root(), "c", 9, 9, 9, C::other);
    auto tree = std::move(builder).build();
    auto kids = tree->children(tree->root());
    ASSERT_EQ(kids.size(), 3u);
    EXPECT_EQ(kids[0], c);
    EXPECT_EQ(kids[1], a);
    EXPECT_EQ(kids[2], b);
}

TEST(SorvelDiskUsageDiskTree, CategoryRowsBreakdownAndDominance)
{
    DiskTreeBuilder builder("r", "/r");
    auto mixed = builder.addDirectory(builder.root(), "mixed", NodeKind::directory, C::other);
    builder.addFile(mixed, "a.png", 40, 40, 40, C::images);
    builder.addFile(mixed, "b.mp3", 30, 30, 30, C::audio);
    builder.addFile(mixed, "free", 1000, 1000, 1000, C::free);
    auto tie = builder.addDirectory(builder.root(), "tie", NodeKind::directory, C::other);
    builder.addFile(tie, "v.mov", 7, 7, 7, C::videos);
    builder.addFile(tie, "i.png", 7, 7, 7, C::images);
    auto empty = builder.addDirectory(builder.root(), "empty", NodeKind::directory, C::system);
    auto app = builder.addDirectory(builder.root(), "X.app", NodeKind::package, C::applications);
    auto file = builder.addFile(builder.root(), "doc.pdf", 0, 0, 0, C::documents);
    const std::vector<std::int64_t> row{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    builder.addOwnFiles(empty, 0, 0, 0, 0, 0, std::span<const std::int64_t>(row).first(0));
    auto tree = std::move(builder).build();

    EXPECT_EQ(tree->consumed(mixed), 1070);
    EXPECT_EQ(tree->categoryBytes(mixed, C::free), 0);
    const std::map<FileCategory, std::int64_t> expected{{C::images, 40}, {C::audio, 30}};
    EXPECT_EQ(tree->breakdown(mixed), expected);
    EXPECT_EQ(tree->dominantCategory(mixed), C::images);
    EXPECT_EQ(tree->dominantCategory(tie), C::images);
    EXPECT_EQ(tree->dominantCategory(empty), C::other);
    EXPECT_EQ(tree->dominantCategory(app), C::applications);
    EXPECT_EQ(tree->dominantCategory(file), C::documents);
    EXPECT_EQ(tree->categoryBytes(tree->root(), C::images), 47);
}

TEST(SorvelDiskUsageDiskTree, OwnFilesRowTakesAtMostNineSlots)
{
    DiskTreeBuilder builder("r", "/r");
    const std::vector<std::int64_t> row{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    builder.addOwnFiles(builder.root(), 45, 45, 45, 9, 0, row);
    auto tree = std::move(builder).build();
    for (auto category : FileCategories::contentCases) {
        EXPECT_EQ(tree->categoryBytes(tree->root(), category), rawValue(category) + 1);
    }
}

TEST(SorvelDiskUsageDiskTree, PathsWithOverrides)
{
    DiskTreeBuilder builder("Scan", "/");
    auto top = builder.addDirectory(builder.root(), "Data", NodeKind::directory, C::other);
    builder.setPathOverride(top, "/srv/data");
    auto child = builder.addDirectory(top, "x", NodeKind::directory, C::other);
    auto plain = builder.addDirectory(builder.root(), "home", NodeKind::directory, C::other);
    auto pseudo = builder.addPseudo(builder.root(), NodeKind::hidden, "home2", 5, C::other);
    auto tree = std::move(builder).build();

    EXPECT_EQ(tree->path(top), "/srv/data");
    EXPECT_EQ(tree->path(child), "/srv/data/x");
    EXPECT_EQ(tree->path(plain), "/home");
    EXPECT_EQ(tree->node("/srv/data/x"), child);
    EXPECT_EQ(tree->node("/srv/data/x///"), child);
    EXPECT_EQ(tree->node("/srv/data"), top);
    EXPECT_EQ(tree->node("/home/"), plain);
    EXPECT_EQ(tree->node("/"), tree->root());
    EXPECT_EQ(tree->node("/home2"), std::nullopt);
    EXPECT_EQ(tree->node("/nowhere"), std::nullopt);
    EXPECT_EQ(tree->node("/srv/data/y"), std::nullopt);
    EXPECT_EQ(tree->node(""), std::nullopt);
    EXPECT_EQ(tree->path(pseudo), "/home2");
    EXPECT_EQ(tree->ancestors(child), (std::vector<NodeID>{tree->root(), top}));
    EXPECT_EQ(tree->depth(child), 2);
    EXPECT_TRUE(tree->isAncestor(tree->root(), child));
    EXPECT_FALSE(tree->isAncestor(plain, child));
    EXPECT_EQ(DiskTree::join("/", {"a", "b"}), "/a/b");
    EXPECT_EQ(DiskTree::join("/a/", {}), "/a/");
}

TEST(SorvelDiskUsageDiskTree, OutsideEveryOverrideIsNone)
{
    DiskTreeBuilder builder("f", "/home/ann/f");
    builder.addDirectory(builder.root(), "x", NodeKind::directory, C::other);
    auto tree = std::move(builder).build();
    EXPECT_EQ(tree->node("/home/ann/fx"), std::nullopt);
    EXPECT_EQ(tree->node("/home"), std::nullopt);
    EXPECT_EQ(tree->node("/home/ann/f/x"), NodeID(1));
}

TEST(SorvelDiskUsageDiskTree, SharedPathOfRootAndTopFolder)
{
    // A plan of several roots gives the root and its first top folder the same path.
    DiskTreeBuilder builder("Two", "/a");
    auto top = builder.addDirectory(builder.root(), "A", NodeKind::directory, C::other);
    builder.setPathOverride(top, "/a");
    auto inner = builder.addDirectory(top, "x", NodeKind::directory, C::other);
    auto tree = std::move(builder).build();
    EXPECT_EQ(tree->node("/a"), tree->root());
    EXPECT_EQ(tree->node("/a/x"), inner);
}

TEST(SorvelDiskUsageDiskTree, NamesAreBytes)
{
    DiskTreeBuilder builder("r", "/r");
    auto composed = builder.addDirectory(builder.root(), "caf\xc3\xa9", NodeKind::directory, C::other);
    auto decomposed = builder.addDirectory(builder.root(), "cafe\xcc\x81", NodeKind::directory, C::other);
    auto invalid = builder.addDirectory(builder.root(), "bad\xff", NodeKind::directory, C::other);
    auto tree = std::move(builder).build();
    EXPECT_EQ(tree->node("/r/caf\xc3\xa9"), composed);
    EXPECT_EQ(tree->node("/r/cafe\xcc\x81"), decomposed);
    EXPECT_EQ(tree->node("/r/bad\xff"), invalid);
    EXPECT_EQ(tree->path(invalid), "/r/bad\xff");
}

TEST(SorvelDiskUsageDiskTree, ForEachContainer)
{
    DiskTreeBuilder builder("r", "/");
    auto big = builder.addDirectory(builder.root(), "big", NodeKind::directory, C::other);
    builder.addFile(big, "f", 100, 100, 100, C::other);
    auto pkg = builder.addDirectory(big, "P.app", NodeKind::package, C::applications);
    builder.addFile(pkg, "bin", 60, 60, 60, C::applications);
    auto small = builder.addDirectory(builder.root(), "small", NodeKind::directory, C::other);
    auto hiddenBelowSmall = builder.addDirectory(small, "deep", NodeKind::directory, C::other);
    builder.addFile(hiddenBelowSmall, "g", 10, 10, 10, C::other);
    builder.addPseudo(builder.root(), NodeKind::hidden, "hidden", 1000, C::other);
    auto tree = std::move(builder).build();

    std::vector<std::pair<NodeID, std::string>> visited;
    tree->forEachContainer(50,
                           [&](NodeID node, const std::string& path) { visited.emplace_back(node, path); });
    const std::vector<std::pair<NodeID, std::string>> expected{
        {tree->root(), "/"}, {big, "/big"}, {pkg, "/big/P.app"}};
    EXPECT_EQ(visited, expected);

    visited.clear();
    tree->forEachContainer(1'000'000,
                           [&](NodeID node, const std::string& path) { visited.emplace_back(node, path); });
    EXPECT_EQ(visited.size(), 1u);
}

TEST(SorvelDiskUsageDiskTreeBuilder, RejectsUnknownParentsAndWrongKinds)
{
    DiskTreeBuilder builder("r", "/r");
    EXPECT_THROW(builder.addFile(NodeID(7), "x", 1, 1, 1, C::other), std::invalid_argument);
    EXPECT_THROW(builder.addDirectory(NodeID(-1), "x", NodeKind::directory, C::other), std::invalid_argument);
    EXPECT_THROW(builder.addDirectory(builder.root(), "x", NodeKind::file, C::other), std::invalid_argument);
    EXPECT_THROW(builder.addPseudo(builder.root(), NodeKind::file, "x", 1, C::other), std::invalid_argument);
    EXPECT_EQ(builder.count(), 1);
    auto tree = std::move(builder).build();
    EXPECT_THROW(tree->consumed(NodeID(1)), std::out_of_range);
}

TEST(SorvelDiskUsageDiskTreeBuilder, TotalsSaturateInsteadOfWrapping)
{
    DiskTreeBuilder builder("r", "/r");
    const auto huge = std::numeric_limits<std::int64_t>::max() - 1;
    builder.addFile(builder.root(), "a", huge, huge, huge, C::other);
    builder.addFile(builder.root(), "b", huge, huge, huge, C::other);
    auto tree = std::move(builder).build();
    EXPECT_EQ(tree->consumed(tree->root()), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(tree->categoryBytes(tree->root(), C::other), std::numeric_limits<std::int64_t>::max());
}

// A random tree built through the builder and, beside it, a plain record per node.
struct ModelNode {
    std::int32_t parent;
    NodeKind kind;
    std::string name;
    std::int64_t consumed = 0, allocated = 0, logical = 0, items = 0;
    std::array<std::int64_t, 9> row{};
};

TEST(SorvelDiskUsageDiskTreeProperty, MatchesNaiveModel)
{
    const std::vector<std::string> pool{"a",     "b",    "node_modules", "caf\xc3\xa9", "cafe\xcc\x81",
                                        "x\xff", "Data", "README.md",    "img.png",     "z"};
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 random(seed);
        DiskTreeBuilder builder("root", "/scan/root");
        std::vector<ModelNode> model{{-1, NodeKind::directory, "root"}};
        std::vector<std::int32_t> containers{0};
        std::vector<std::set<std::string>> siblingNames(1);
        const int count = 50 + static_cast<int>(random() % 1500);
        for (int n = 1; n < count; ++n) {
            const std::int32_t parent = containers[random() % containers.size()];
            // Sibling names are unique so every path names one node; the same name recurs across folders.
            std::string name = pool[random() % pool.size()];
            while (siblingNames[static_cast<std::size_t>(parent)].contains(name)) {
                name += std::to_string(random() % 10);
            }
            siblingNames[static_cast<std::size_t>(parent)].insert(name);
            siblingNames.emplace_back();
            const auto category = static_cast<FileCategory>(random() % 10);
            ModelNode node{parent, NodeKind::file, name};
            const unsigned pick = random() % 10;
            NodeID id;
            if (pick < 3) {
                node.kind = pick == 0 ? NodeKind::package : NodeKind::directory;
                id = builder.addDirectory(NodeID(parent), name, node.kind, category);
                containers.push_back(n);
                if (random() % 3 == 0) {
                    const std::int64_t bytes = random() % 5000;
                    const auto ownCategory = static_cast<FileCategory>(random() % 10);
                    builder.addOwnFiles(id, bytes, bytes + 1, bytes / 2, 2, 1, ownCategory);
                    node.consumed += bytes;
                    node.allocated += bytes + 1;
                    node.logical += bytes / 2;
                    node.items += 3;
                    if (ownCategory != C::free) {
                        node.row[static_cast<std::size_t>(ownCategory)] += bytes;
                    }
                }
            } else if (pick == 3) {
                node.kind = random() % 2 ? NodeKind::hidden : NodeKind::otherVolumes;
                const std::int64_t bytes = random() % 100000;
                id = builder.addPseudo(NodeID(parent), node.kind, name, bytes, category);
                node.consumed = node.allocated = node.logical = bytes;
                if (category != C::free) {
                    node.row[static_cast<std::size_t>(category)] = bytes;
                }
            } else {
                // Few distinct sizes, so equal siblings are common.
                const std::int64_t bytes = (random() % 8) * 1000;
                id = builder.addFile(NodeID(parent), name, bytes, bytes + 7, bytes - 3, category);
                node.consumed = bytes;
                node.allocated = bytes + 7;
                node.logical = bytes - 3;
                if (category != C::free) {
                    node.row[static_cast<std::size_t>(category)] = bytes;
                }
            }
            ASSERT_EQ(id, NodeID(n));
            model.push_back(node);
        }
        auto tree = std::move(builder).build();
        ASSERT_EQ(tree->nodeCount(), count);

        // Naive totals: every node adds itself into each of its ancestors.
        std::vector<ModelNode> totals = model;
        for (std::size_t i = 1; i < model.size(); ++i) {
            for (auto a = model[i].parent; a >= 0; a = model[static_cast<std::size_t>(a)].parent) {
                auto& t = totals[static_cast<std::size_t>(a)];
                t.consumed += model[i].consumed;
                t.allocated += model[i].allocated;
                t.logical += model[i].logical;
                t.items += model[i].items + 1;
                for (std::size_t k = 0; k < 9; ++k) {
                    t.row[k] += model[i].row[k];
                }
            }
        }
        std::size_t childEntries = 0;
        for (std::int32_t i = 0; i < count; ++i) {
            const NodeID id(i);
            const auto& t = totals[static_cast<std::size_t>(i)];
            ASSERT_EQ(tree->consumed(id), t.consumed) << "seed " << seed << " node " << i;
            ASSERT_EQ(tree->allocated(id), t.allocated);
            ASSERT_EQ(tree->logical(id), t.logical);
            ASSERT_EQ(tree->itemCount(id), t.items);
            for (auto category : FileCategories::contentCases) {
                ASSERT_EQ(tree->categoryBytes(id, category), t.row[static_cast<std::size_t>(category)]);
            }
            ASSERT_EQ(tree->name(id), model[static_cast<std::size_t>(i)].name);
            ASSERT_EQ(tree->kind(id), model[static_cast<std::size_t>(i)].kind);

            std::vector<NodeID> expectedChildren;
            for (std::int32_t j = i + 1; j < count; ++j) {
                if (model[static_cast<std::size_t>(j)].parent == i) {
                    expectedChildren.emplace_back(j);
                }
            }
            std::stable_sort(expectedChildren.begin(), expectedChildren.end(), [&](NodeID a, NodeID b) {
                return totals[static_cast<std::size_t>(a.raw)].consumed >
                       totals[static_cast<std::size_t>(b.raw)].consumed;
            });
            const auto kids = tree->children(id);
            ASSERT_EQ(std::vector<NodeID>(kids.begin(), kids.end()), expectedChildren) << "node " << i;
            childEntries += kids.size();

            std::string expectedPath = model[static_cast<std::size_t>(i)].name;
            for (auto a = model[static_cast<std::size_t>(i)].parent; a > 0;
                 a = model[static_cast<std::size_t>(a)].parent) {
                expectedPath = model[static_cast<std::size_t>(a)].name + "/" + expectedPath;
            }
            expectedPath = i == 0 ? "/scan/root" : "/scan/root/" + expectedPath;
            ASSERT_EQ(tree->path(id), expectedPath);
            const auto found = tree->node(tree->path(id));
            if (isPseudo(tree->kind(id))) {
                ASSERT_NE(found, std::optional<NodeID>(id));
            } else {
                ASSERT_EQ(found, std::optional<NodeID>(id)) << expectedPath;
            }
            ASSERT_EQ(tree->depth(id), static_cast<std::int64_t>(tree->ancestors(id).size()));
        }
        ASSERT_EQ(childEntries, static_cast<std::size_t>(count - 1));
    }
}

} // namespace
} // namespace sorvel::diskusage
