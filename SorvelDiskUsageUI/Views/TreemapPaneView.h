// The treemap pane: every tile drawn in one widget with QPainter (no widget per tile), a white veil
// over the tile under the pointer with a floating tooltip beside it, the highlight ring on the tile
// that stands for the outline's highlighted row, and a click that focuses the outline on a tile. The
// tiles are the model's, laid out for the widget's size; hovering never lays them out again. The tiles
// as laid out are drawn once into an image, and so are the hovered tile with its veil and its tooltip
// each time the hover moves to another tile: a pointer move only copies from them.
#pragma once

#include <optional>
#include <unordered_set>
#include <vector>

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include "SorvelDiskUsageUI/Model/TreemapTiles.h"
#include "SorvelDiskUsageUI/Views/DrawnButtons.h"

namespace sorvel::diskusage {

class DiskUsageViewModel;

namespace TreemapDrawing {

// The deepest tile under a point: tiles of depth 2 first, then any, each from the last drawn.
// Rectangles hold their minimum edges, not their maximum ones.
const TreemapTileModel* hit(const std::vector<TreemapTileModel>& tiles, QPointF point);
// The centre of the tooltip for a pointer in a pane: below right, flipped left or above where it would
// leave the pane, never left of 100 or above 35.
QPointF tooltipCentre(QPointF pointer, QSizeF pane);

enum class Label { none, header, name, nameAndSize };
Label label(const TreemapTileModel& tile);
double fillOpacity(const TreemapTileModel& tile);

QRectF rect(const Treemap::Rect& rect);

// The labels' fonts: the name semibold at 10 pixels, the size under it regular at 9.
QFont nameFont(const QFont& base);
QFont sizeFont(const QFont& base);

// What assistive technologies read for a tile: "a11y.row" with the name, the size and the share.
QString accessibleText(const TreemapTileModel& tile);

} // namespace TreemapDrawing

// For assistive technologies, one container labelled as the treemap with a button for each top-level
// tile, whose press is the tile's click.
class TreemapCanvas : public QWidget, public DrawnButtonSource {
    Q_OBJECT

public:
    explicit TreemapCanvas(DiskUsageViewModel& model, QWidget* parent = nullptr);

    DiskUsageViewModel& model() const { return model_; }
    const std::vector<TreemapTileModel>& tiles();
    std::optional<RowID> hovered() const { return hovered_; }
    // The tooltip's rectangle in the canvas while one shows.
    std::optional<QRectF> tooltipRect();
    std::optional<RowID> ring();

    QString drawnButtonsLabel() const override;
    std::vector<DrawnButton> drawnButtons() override;
    void pressDrawnButton(std::uint64_t key) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    const TreemapTileModel* tile(RowID id);
    void setHover(std::optional<RowID> id, QPointF location);
    void drawTile(QPainter& painter, const TreemapTileModel& tile, bool veiled) const;
    // The tiles without hover, ring or tooltip, for this list, size and pixel ratio.
    const QImage& tilesImage(const std::vector<TreemapTileModel>& list);
    // The tiles over `area` drawn again in order, `hovered` veiled.
    const QImage& hoverImage(const std::vector<TreemapTileModel>& list, const TreemapTileModel& hovered,
                             const QRect& area);
    // The hovered tile's tooltip, shadow included, drawn for `frame`'s size.
    const QImage& tooltipImage(const TreemapTileModel& tile, const QRectF& frame);
    void drawLabel(QPainter& painter, const TreemapTileModel& tile) const;
    void drawRing(QPainter& painter, const TreemapTileModel& tile) const;
    void drawTooltip(QPainter& painter, const TreemapTileModel& tile, const QRectF& frame) const;
    QSizeF tooltipSize(const TreemapTileModel& tile) const;
    QRectF tileArea(RowID id);

    DiskUsageViewModel& model_;
    std::optional<RowID> hovered_;
    QPointF hoverLocation_;
    // The ids of the tiles last asked for, and the list they came from.
    const TreemapTileModel* idsOf_ = nullptr;
    std::size_t idsCount_ = 0;
    std::unordered_set<RowID> ids_;
    std::optional<RowID> ring_;
    QImage tilesImage_;
    const TreemapTileModel* tilesImageOf_ = nullptr;
    std::size_t tilesImageCount_ = 0;
    QImage hoverImage_;
    std::optional<RowID> hoverImageOf_;
    QRect hoverImageArea_;
    // The size of the hovered tile's tooltip and its drawing.
    std::optional<RowID> tooltipOf_;
    QSizeF tooltipSize_;
    QImage tooltipImage_;
};

class TreemapPaneView : public QWidget {
    Q_OBJECT

public:
    explicit TreemapPaneView(DiskUsageViewModel& model, QWidget* parent = nullptr);
    TreemapCanvas* canvas() const { return canvas_; }

private:
    TreemapCanvas* canvas_;
};

} // namespace sorvel::diskusage
