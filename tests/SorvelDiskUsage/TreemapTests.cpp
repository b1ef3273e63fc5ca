// Treemap geometry: the fixed vectors, properties on random weights, and the squarified layout's aspect
// ratios against the published example.
#include "SorvelDiskUsage/Treemap/Treemap.h"

#include <cmath>
#include <limits>
#include <numeric>
#include <random>

#include <gtest/gtest.h>

namespace sorvel::diskusage {
namespace {

using Treemap::Rect;
constexpr double eps = 1e-9;
const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

bool inside(const Rect& inner, const Rect& outer, double tolerance = 1e-7)
{
    return inner.minX() >= outer.minX() - tolerance && inner.minY() >= outer.minY() - tolerance &&
           inner.maxX() <= outer.maxX() + tolerance && inner.maxY() <= outer.maxY() + tolerance;
}

double overlap(const Rect& a, const Rect& b)
{
    const double w = std::min(a.maxX(), b.maxX()) - std::max(a.minX(), b.minX());
    const double h = std::min(a.maxY(), b.maxY()) - std::max(a.minY(), b.minY());
    return w > 0 && h > 0 ? w * h : 0;
}

void expectRect(const Rect& actual, const Rect& expected)
{
    EXPECT_NEAR(actual.x, expected.x, eps);
    EXPECT_NEAR(actual.y, expected.y, eps);
    EXPECT_NEAR(actual.width, expected.width, eps);
    EXPECT_NEAR(actual.height, expected.height, eps);
}

TEST(SorvelDiskUsageTreemap, EmptyAndUnusableWeights)
{
    EXPECT_TRUE(Treemap::squarify({}, {0, 0, 10, 10}).empty());
    for (const auto& weights : {std::vector<double>{0, 0, 0}, std::vector<double>{-1, nan, 0}}) {
        for (const auto& r : Treemap::squarify(weights, {5, 7, 10, 10})) {
            EXPECT_EQ(r, (Rect{5, 7, 0, 0}));
        }
        for (const auto& r : Treemap::sliceAndDice(weights, {5, 7, 10, 10})) {
            EXPECT_EQ(r, (Rect{5, 7, 0, 0}));
        }
    }
    for (const Rect& flat :
         {Rect{0, 0, 0, 10}, Rect{0, 0, 10, 0}, Rect{0, 0, nan, 10}, Rect{0, 0, inf, 10}}) {
        for (const auto& r : Treemap::squarify(std::vector<double>{1, 2}, flat)) {
            EXPECT_EQ(r.area(), 0);
        }
    }
}

TEST(SorvelDiskUsageTreemap, MixedWeightsFillWithTheUsableOnes)
{
    const std::vector<double> weights{0, 5, nan, -1, 5};
    auto rects = Treemap::squarify(weights, {0, 0, 100, 50});
    ASSERT_EQ(rects.size(), 5u);
    for (std::size_t i : {0u, 2u, 3u}) {
        EXPECT_EQ(rects[i], (Rect{0, 0, 0, 0}));
    }
    expectRect(rects[1], {0, 0, 50, 50});
    expectRect(rects[4], {50, 0, 50, 50});
}

TEST(SorvelDiskUsageTreemap, InfiniteWeightsGetNoArea)
{
    auto rects = Treemap::squarify(std::vector<double>{inf, 1}, {0, 0, 10, 10});
    EXPECT_EQ(rects[0].area(), 0);
    expectRect(rects[1], {0, 0, 10, 10});
    auto slices = Treemap::sliceAndDice(std::vector<double>{inf, 1}, {0, 0, 10, 10});
    EXPECT_EQ(slices[0].area(), 0);
    expectRect(slices[1], {0, 0, 10, 10});
}

TEST(SorvelDiskUsageTreemap, HugeWeightsStayFinite)
{
    const double big = std::numeric_limits<double>::max();
    auto rects = Treemap::squarify(std::vector<double>{big, big, big}, {0, 0, 30, 10});
    double area = 0;
    for (const auto& r : rects) {
        EXPECT_TRUE(std::isfinite(r.area()));
        area += r.area();
    }
    EXPECT_NEAR(area, 300, 1e-6);
}

TEST(SorvelDiskUsageTreemap, TinyWeightsStayFiniteAndInside)
{
    // The area per unit of weight overflows for weights this small.
    const Rect in{0, 0, 1000, 1000};
    for (double tiny : {1e-310, 1e-305, std::numeric_limits<double>::denorm_min()}) {
        auto rects = Treemap::squarify(std::vector<double>{tiny, tiny, tiny}, in);
        double area = 0;
        for (const auto& r : rects) {
            EXPECT_TRUE(std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) &&
                        std::isfinite(r.height))
                << tiny;
            EXPECT_TRUE(inside(r, in)) << tiny;
            area += r.area();
        }
        EXPECT_NEAR(area, 1e6, 1e-3) << tiny;
        EXPECT_NEAR(rects[0].area(), rects[2].area(), 1e-3) << tiny;
    }
}

TEST(SorvelDiskUsageTreemap, SingleWeightFillsExactly)
{
    auto rects = Treemap::squarify(std::vector<double>{42}, {10, 20, 300, 100});
    EXPECT_EQ(rects[0], (Rect{10, 20, 300, 100}));
}

TEST(SorvelDiskUsageTreemap, AspectRatio)
{
    EXPECT_DOUBLE_EQ(Treemap::aspectRatio({0, 0, 10, 40}), 4);
    EXPECT_DOUBLE_EQ(Treemap::aspectRatio({0, 0, 40, 10}), 4);
    EXPECT_EQ(Treemap::aspectRatio({0, 0, 0, 5}), inf);
}

TEST(SorvelDiskUsageTreemap, SliceAndDice)
{
    auto wide = Treemap::sliceAndDice(std::vector<double>{1, 3}, {0, 0, 100, 10});
    expectRect(wide[0], {0, 0, 25, 10});
    expectRect(wide[1], {25, 0, 75, 10});
    auto tall = Treemap::sliceAndDice(std::vector<double>{1, 3}, {0, 0, 10, 100});
    expectRect(tall[0], {0, 0, 10, 25});
    expectRect(tall[1], {0, 25, 10, 75});
}

double meanAspectRatio(const std::vector<Rect>& rects)
{
    double sum = 0;
    for (const auto& r : rects) {
        sum += Treemap::aspectRatio(r);
    }
    return sum / static_cast<double>(rects.size());
}

TEST(SorvelDiskUsageTreemap, SquarifiedExampleIsNoWorseThanThePaper)
{
    const std::vector<double> weights{6, 6, 4, 3, 2, 2, 1};
    const Rect bounds{0, 0, 6, 4};
    auto rects = Treemap::squarify(weights, bounds);
    double area = 0;
    for (std::size_t i = 0; i < rects.size(); ++i) {
        area += rects[i].area();
        EXPECT_TRUE(inside(rects[i], bounds));
        EXPECT_NEAR(rects[i].area(), weights[i], 1e-9);
        for (std::size_t j = i + 1; j < rects.size(); ++j) {
            EXPECT_LT(overlap(rects[i], rects[j]), 1e-9);
        }
    }
    EXPECT_NEAR(area, 24, 1e-9);

    // The final layout of the published example: two columns of 6, a strip of 4 and 3, then 2, 2 and 1.
    const std::vector<Rect> paper{
        {0, 0, 3, 2},
        {0, 2, 3, 2},
        {3, 0, 12.0 / 7, 7.0 / 3},
        {3 + 12.0 / 7, 0, 9.0 / 7, 7.0 / 3},
        {3, 7.0 / 3, 1.2, 5.0 / 3},
        {4.2, 7.0 / 3, 1.2, 5.0 / 3},
        {5.4, 7.0 / 3, 0.6, 5.0 / 3},
    };
    EXPECT_LE(meanAspectRatio(rects), meanAspectRatio(paper) + 1e-9);
    EXPECT_LT(meanAspectRatio(rects), meanAspectRatio(Treemap::sliceAndDice(weights, bounds)));
}

TEST(SorvelDiskUsageTreemap, RandomWeightsTileTheirRectangle)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int round = 0; round < 200; ++round) {
        const std::size_t count = random() % 40;
        std::vector<double> weights;
        for (std::size_t i = 0; i < count; ++i) {
            const unsigned pick = random() % 12;
            weights.push_back(pick == 0   ? 0
                              : pick == 1 ? -unit(random)
                              : pick == 2 ? nan
                                          : std::pow(10, 6 * unit(random)));
        }
        const Rect bounds{unit(random) * 50, unit(random) * 50, 1 + unit(random) * 800,
                          1 + unit(random) * 600};
        double total = 0;
        for (double w : weights) {
            if (std::isfinite(w) && w > 0) {
                total += w;
            }
        }
        for (bool squarified : {true, false}) {
            auto rects =
                squarified ? Treemap::squarify(weights, bounds) : Treemap::sliceAndDice(weights, bounds);
            ASSERT_EQ(rects.size(), weights.size());
            for (std::size_t i = 0; i < rects.size(); ++i) {
                ASSERT_GE(rects[i].width, 0);
                ASSERT_GE(rects[i].height, 0);
                ASSERT_TRUE(inside(rects[i], bounds));
                const bool usable = std::isfinite(weights[i]) && weights[i] > 0;
                if (!usable) {
                    ASSERT_EQ(rects[i], (Rect{bounds.x, bounds.y, 0, 0}));
                    continue;
                }
                const double expectedArea = weights[i] / total * bounds.area();
                ASSERT_NEAR(rects[i].area(), expectedArea, 1e-6 * bounds.area());
                for (std::size_t j = i + 1; j < rects.size(); ++j) {
                    ASSERT_LT(overlap(rects[i], rects[j]), 1e-6);
                }
            }
        }
    }
}

using Item = Treemap::Item<int>;
const Treemap::Size minChild{48, 40};

TEST(SorvelDiskUsageTreemap, TwoLevelHeaderAndInnerArea)
{
    const std::vector<Item> items{{1, 10, {{11, 1, {}}}}};
    auto tiles = Treemap::twoLevel(items, {0, 0, 100, 100}, 3, 16, 1, minChild);
    ASSERT_EQ(tiles.size(), 2u);
    EXPECT_EQ(tiles[0].id, 1);
    EXPECT_EQ(tiles[0].depth, 1);
    expectRect(tiles[0].rect, {1, 1, 98, 98});
    ASSERT_TRUE(tiles[0].header);
    expectRect(*tiles[0].header, {1, 1, 98, 16});
    EXPECT_FALSE(tiles[0].parent);
    EXPECT_EQ(tiles[1].id, 11);
    EXPECT_EQ(tiles[1].depth, 2);
    EXPECT_EQ(tiles[1].parent, 1);
    EXPECT_FALSE(tiles[1].header);
    expectRect(tiles[1].rect, {4.5, 17.5, 91, 78});
    EXPECT_TRUE(inside(tiles[1].rect, {4, 17, 92, 79}));
}

TEST(SorvelDiskUsageTreemap, TwoLevelTooSmallForChildren)
{
    const std::vector<Item> items{{1, 10, {{11, 1, {}}}}};
    auto tiles = Treemap::twoLevel(items, {0, 0, 100, 56}, 3, 16, 1, minChild);
    ASSERT_EQ(tiles.size(), 1u);
    expectRect(tiles[0].rect, {1, 1, 98, 54});
    EXPECT_FALSE(tiles[0].header);

    // Big enough for a header, but the inner area is only 2 wide: the header stays, no child tiles.
    auto narrow = Treemap::twoLevel(items, {0, 0, 10, 40}, 3, 16, 1, {1, 1});
    ASSERT_EQ(narrow.size(), 1u);
    EXPECT_TRUE(narrow[0].header);

    const std::vector<Item> leaf{{2, 10, {}}};
    auto alone = Treemap::twoLevel(leaf, {0, 0, 1000, 1000}, 3, 16, 1, minChild);
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_FALSE(alone[0].header);
}

TEST(SorvelDiskUsageTreemap, AreasThatUnderflowToZeroStillLieInside)
{
    // Beside a huge weight the others' areas round to zero; their rectangles are empty, but they have
    // a place, and it is inside the parent.
    const std::vector<std::vector<double>> weightSets = {
        {1e300, 1e-300, 1e-300},
        {1e-300, 1e300},
        {1e308, std::numeric_limits<double>::denorm_min(), 1, 1e-320},
    };
    for (const auto& weights : weightSets) {
        for (const Rect in : {Rect{0, 0, 100, 100}, Rect{10, 20, 300, 100}, Rect{5, 5, 40, 200}}) {
            auto rects = Treemap::squarify(weights, in);
            ASSERT_EQ(rects.size(), weights.size());
            for (const auto& r : rects) {
                EXPECT_TRUE(std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) &&
                            std::isfinite(r.height));
                EXPECT_TRUE(inside(r, in)) << r.x << "," << r.y << " " << r.width << "x" << r.height;
            }
        }
    }
    std::vector<Item> items{{1, 1e300, {{10, 1e300, {}}, {11, 1e-300, {}}, {12, 1e-300, {}}}}, {2, 1e-300, {}}};
    const Rect bounds{0, 0, 400, 300};
    for (const auto& tile : Treemap::twoLevel(items, bounds, 3, 16, 1, minChild)) {
        EXPECT_TRUE(inside(tile.rect, bounds)) << tile.id;
    }
}

TEST(SorvelDiskUsageTreemap, TwoLevelRandomTilesNestAndDoNotOverlap)
{
    std::mt19937 random(11);
    for (int round = 0; round < 50; ++round) {
        std::vector<Item> items;
        const int count = 1 + static_cast<int>(random() % 12);
        for (int i = 0; i < count; ++i) {
            Item item{i, static_cast<double>(random() % 1000), {}};
            const int kids = static_cast<int>(random() % 6);
            for (int k = 0; k < kids; ++k) {
                item.children.push_back({100 * (i + 1) + k, static_cast<double>(random() % 100), {}});
            }
            items.push_back(item);
        }
        const Rect bounds{0, 0, 200 + static_cast<double>(random() % 800),
                          200 + static_cast<double>(random() % 600)};
        auto tiles = Treemap::twoLevel(items, bounds, 3, 16, 1, minChild);
        std::map<int, Treemap::Tile<int>> parents;
        for (const auto& tile : tiles) {
            ASSERT_TRUE(inside(tile.rect, bounds));
            if (tile.depth == 1) {
                parents[tile.id] = tile;
                continue;
            }
            ASSERT_TRUE(tile.parent);
            const auto& parent = parents.at(*tile.parent);
            ASSERT_TRUE(parent.header);
            ASSERT_TRUE(inside(tile.rect, parent.rect));
            ASSERT_LT(overlap(tile.rect, *parent.header), 1e-9);
        }
        for (std::size_t i = 0; i < tiles.size(); ++i) {
            for (std::size_t j = i + 1; j < tiles.size(); ++j) {
                if (tiles[i].depth == tiles[j].depth) {
                    ASSERT_LT(overlap(tiles[i].rect, tiles[j].rect), 1e-9);
                }
            }
        }
    }
}

} // namespace
} // namespace sorvel::diskusage
