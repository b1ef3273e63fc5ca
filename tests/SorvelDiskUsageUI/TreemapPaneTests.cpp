// The treemap pane: which tile a point hits at the edges, which tiles get labels at the edges of the
// thresholds, where the tooltip goes near the pane's edges, and the pane itself drawn into an image
// while the pointer moves over a tile, out of the pane and back over nothing.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QMouseEvent>

#include "SorvelDiskUsageUI/Text/DiskUsageUILocalization.h"
#include "SorvelDiskUsageUI/Views/TreemapPaneView.h"
#include "tests/SorvelDiskUsageUI/UITestSupport.h"

namespace sorvel::diskusage::testing {
namespace {

TreemapTileModel tileAt(NodeID node, Treemap::Rect rect, int depth, std::optional<Treemap::Rect> header = {})
{
    TreemapTileModel tile;
    tile.id = RowID::forNode(node);
    tile.rect = rect;
    tile.depth = depth;
    tile.header = header;
    tile.name = "t";
    return tile;
}

TEST(TreemapPane, HitTestingFindsTheDeepestTileAndLeavesOutTheMaximumEdges)
{
    const NodeID parentNode{1};
    const NodeID childNode{2};
    const NodeID otherNode{3};
    const std::vector<TreemapTileModel> tiles = {
        tileAt(parentNode, {0, 0, 100, 100}, 1, Treemap::Rect{0, 0, 100, 16}),
        tileAt(childNode, {10, 20, 40, 40}, 2),
        tileAt(otherNode, {100, 0, 50, 100}, 1),
    };
    const struct {
        QPointF point;
        std::optional<NodeID> hit;
    } cases[] = {
        {{20, 30}, childNode},    // inside the child, and its parent
        {{10, 20}, childNode},    // the child's minimum corner
        {{49.9, 59.9}, childNode}, // just inside the child's maximum edges
        {{30, 60}, parentNode},   // the child's bottom edge: back to the parent
        {{50, 30}, parentNode},   // the child's right edge
        {{5, 5}, parentNode},     // the parent's header strip
        {{80, 80}, parentNode},   // a gap between the parent's children
        {{100, 50}, otherNode},   // the parent's right edge is its neighbour's left
        {{150, 50}, std::nullopt}, // the last tile's right edge
        {{50, 100}, std::nullopt}, // the bottom edge
        {{-0.1, 5}, std::nullopt},
    };
    for (const auto& c : cases) {
        const TreemapTileModel* found = TreemapDrawing::hit(tiles, c.point);
        const std::optional<NodeID> got = found != nullptr ? std::optional<NodeID>(found->id.node) : std::nullopt;
        EXPECT_EQ(got, c.hit) << c.point.x() << ", " << c.point.y();
    }
    EXPECT_EQ(TreemapDrawing::hit({}, {1, 1}), nullptr);
}

TEST(TreemapPane, LabelsAppearOnlyPastTheirThresholds)
{
    using Label = TreemapDrawing::Label;
    const struct {
        Treemap::Rect rect;
        std::optional<Treemap::Rect> header;
        Label label;
    } cases[] = {
        {{0, 0, 54, 26}, {}, Label::none},
        {{0, 0, 54, 100}, {}, Label::none},
        {{0, 0, 100, 26}, {}, Label::none},
        {{0, 0, 54.5, 26.5}, {}, Label::name},
        {{0, 0, 54.5, 38}, {}, Label::name},
        {{0, 0, 54.5, 38.5}, {}, Label::nameAndSize},
        {{0, 0, 40, 60}, Treemap::Rect{0, 0, 40, 16}, Label::none},
        {{0, 0, 40.5, 60}, Treemap::Rect{0, 0, 40.5, 16}, Label::header},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TreemapDrawing::label(tileAt(NodeID{1}, c.rect, 1, c.header)), c.label)
            << c.rect.width << " x " << c.rect.height;
    }
}

TEST(TreemapPane, TheTooltipFlipsAwayFromTheRightAndBottomEdgesAndStaysInsideTheTopLeft)
{
    const QSizeF pane(600, 400);
    const struct {
        QPointF pointer;
        QPointF centre;
    } cases[] = {
        {{100, 100}, {214, 149}}, // below and to the right
        {{500, 100}, {386, 149}}, // flipped left
        {{100, 380}, {214, 331}}, // flipped above
        {{580, 390}, {466, 341}}, // both
        {{0, 0}, {114, 49}},
        {{50, 380}, {164, 331}},
        {{10, 20}, {124, 69}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TreemapDrawing::tooltipCentre(c.pointer, pane), c.centre) << c.pointer.x() << ", " << c.pointer.y();
    }
    // A pane narrower than the tooltip flips it left, where the left edge holds it.
    EXPECT_EQ(TreemapDrawing::tooltipCentre({20, 10}, {150, 60}), QPointF(100, 35));
}

class TreemapCanvasTest : public ModelFixture {
protected:
    void move(TreemapCanvas& canvas, QPointF at)
    {
        QMouseEvent event(QEvent::MouseMove, at, canvas.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&canvas, &event);
    }
    void leave(TreemapCanvas& canvas)
    {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(&canvas, &event);
    }
};

TEST_F(TreemapCanvasTest, HoveringATileVeilsItAndShowsItsTooltipUntilThePointerLeaves)
{
    auto model = makeModel();
    ASSERT_TRUE(await([&](auto done) { model->loadVolumes(done); }));
    ASSERT_TRUE(scanToEnd(*model));
    TreemapCanvas canvas(*model);
    canvas.resize(600, 400);
    const QImage plain = canvas.grab().toImage();

    // The largest leaf tile, and a point inside it well away from its label and its tooltip.
    const TreemapTileModel* leaf = nullptr;
    for (const auto& tile : canvas.tiles()) {
        if (!tile.header && (leaf == nullptr || tile.rect.area() > leaf->rect.area())) {
            leaf = &tile;
        }
    }
    ASSERT_NE(leaf, nullptr);
    const RowID leafID = leaf->id;
    const QPointF pointer(leaf->rect.maxX() - 4, leaf->rect.maxY() - 4);
    const QPoint probe(static_cast<int>(leaf->rect.x + leaf->rect.width / 2),
                       static_cast<int>(leaf->rect.maxY() - 8));

    move(canvas, pointer);
    EXPECT_EQ(canvas.hovered(), leafID);
    const auto tooltip = canvas.tooltipRect();
    ASSERT_TRUE(tooltip.has_value());
    const QPointF centre = TreemapDrawing::tooltipCentre(pointer, canvas.size());
    EXPECT_DOUBLE_EQ(tooltip->center().x(), centre.x());
    EXPECT_DOUBLE_EQ(tooltip->center().y(), centre.y());
    EXPECT_LE(tooltip->width(), 260 + 16);

    const QImage hovered = canvas.grab().toImage();
    const QColor before = plain.pixelColor(probe);
    const QColor veiled = hovered.pixelColor(probe);
    EXPECT_GT(veiled.lightness(), before.lightness()) << "the veil lightens the tile under the pointer";
    if (!tooltip->contains(QPointF(probe))) {
        EXPECT_NE(hovered, plain);
    }

    leave(canvas);
    EXPECT_FALSE(canvas.hovered().has_value());
    EXPECT_FALSE(canvas.tooltipRect().has_value());
    EXPECT_EQ(canvas.grab().toImage(), plain);

    // Back over a point that no tile holds.
    move(canvas, QPointF(-1, -1));
    EXPECT_FALSE(canvas.hovered().has_value());
    EXPECT_FALSE(canvas.tooltipRect().has_value());
}

TEST_F(TreemapCanvasTest, TheRingFollowsTheSelectionAndAPaneTooSmallDrawsNothing)
{
    auto model = makeModel();
    ASSERT_TRUE(await([&](auto done) { model->loadVolumes(done); }));
    ASSERT_TRUE(scanToEnd(*model));
    TreemapCanvas canvas(*model);
    canvas.resize(600, 400);
    const auto& tiles = canvas.tiles();
    ASSERT_FALSE(tiles.empty());
    const RowID first = tiles.front().id;
    model->select(first);
    EXPECT_EQ(canvas.ring(), first);
    const QImage ringed = canvas.grab().toImage();
    model->select(std::nullopt);
    EXPECT_FALSE(canvas.ring().has_value());
    EXPECT_NE(canvas.grab().toImage(), ringed);

    canvas.resize(4, 300);
    EXPECT_TRUE(canvas.tiles().empty());
    move(canvas, QPointF(2, 2));
    EXPECT_FALSE(canvas.hovered().has_value());
    EXPECT_FALSE(canvas.tooltipRect().has_value());
}

// The top-level tiles are buttons for assistive technologies, labelled as the outline labels a row, whose
// press focuses the outline as a click does; their labels are drawn at 10 (name) and 9 pixels (size).
TEST_F(TreemapCanvasTest, TopLevelTilesAreButtonsAndLabelsTakeTheirSizes)
{
    auto model = makeModel();
    ASSERT_TRUE(await([&](auto done) { model->loadVolumes(done); }));
    ASSERT_TRUE(scanToEnd(*model));
    TreemapCanvas canvas(*model);
    canvas.resize(600, 400);
    canvas.show();
    std::vector<const TreemapTileModel*> top;
    for (const auto& tile : canvas.tiles()) {
        if (tile.depth == 1) {
            top.push_back(&tile);
        }
    }
    ASSERT_FALSE(top.empty());
    QAccessibleInterface* container = QAccessible::queryAccessibleInterface(&canvas);
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->text(QAccessible::Name),
              QString::fromStdString(DiskUsageUILocalization::string("treemap.accessibility")));
    ASSERT_EQ(container->childCount(), static_cast<int>(top.size()));
    const RowID pressed = top.back()->id;
    for (std::size_t i = 0; i < top.size(); ++i) {
        QAccessibleInterface* button = container->child(static_cast<int>(i));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->role(), QAccessible::Button);
        EXPECT_EQ(button->text(QAccessible::Name), TreemapDrawing::accessibleText(*top[i]));
        EXPECT_EQ(button->rect().size(), TreemapDrawing::rect(top[i]->rect).toAlignedRect().size());
    }
    container->child(static_cast<int>(top.size()) - 1)
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(model->highlighted(), pressed) << "the press is the tile's click";

    struct Font {
        QFont font;
        int pixels;
        QFont::Weight weight;
    };
    for (const auto& f : {Font{TreemapDrawing::nameFont(canvas.font()), 10, QFont::DemiBold},
                          Font{TreemapDrawing::sizeFont(canvas.font()), 9, QFont::Normal}}) {
        EXPECT_EQ(f.font.pixelSize(), f.pixels);
        EXPECT_EQ(f.font.weight(), f.weight);
    }
}

} // namespace
} // namespace sorvel::diskusage::testing
