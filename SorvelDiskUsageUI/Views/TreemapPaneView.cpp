#include "SorvelDiskUsageUI/Views/TreemapPaneView.h"

#include <algorithm>

#include <QAccessible>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "SorvelBase/Format/Format.h"
#include "SorvelDiskUsageUI/Model/DiskUsageViewModel.h"
#include "SorvelDiskUsageUI/Text/DiskUsageUILocalization.h"
#include "SorvelDiskUsageUI/Views/DiskUsageStyle.h"

namespace sorvel::diskusage {

using DiskUsageStyle::text;

namespace TreemapDrawing {

namespace {
bool contains(const Treemap::Rect& r, QPointF p)
{
    return p.x() >= r.minX() && p.x() < r.maxX() && p.y() >= r.minY() && p.y() < r.maxY();
}
} // namespace

const TreemapTileModel* hit(const std::vector<TreemapTileModel>& tiles, QPointF point)
{
    for (auto it = tiles.rbegin(); it != tiles.rend(); ++it) {
        if (it->depth == 2 && contains(it->rect, point)) {
            return &*it;
        }
    }
    for (auto it = tiles.rbegin(); it != tiles.rend(); ++it) {
        if (contains(it->rect, point)) {
            return &*it;
        }
    }
    return nullptr;
}

QPointF tooltipCentre(QPointF pointer, QSizeF pane)
{
    constexpr double halfWidth = 100;
    constexpr double halfHeight = 35;
    constexpr double distance = 14;
    double x = pointer.x() + halfWidth + distance;
    double y = pointer.y() + halfHeight + distance;
    if (x + halfWidth > pane.width()) {
        x = pointer.x() - halfWidth - distance;
    }
    if (y + halfHeight > pane.height()) {
        y = pointer.y() - halfHeight - distance;
    }
    return {std::max(x, halfWidth), std::max(y, halfHeight)};
}

Label label(const TreemapTileModel& tile)
{
    if (tile.header) {
        return tile.header->width > 40 ? Label::header : Label::none;
    }
    if (!(tile.rect.width > 54) || !(tile.rect.height > 26)) {
        return Label::none;
    }
    return tile.rect.height > 38 ? Label::nameAndSize : Label::name;
}

double fillOpacity(const TreemapTileModel& tile)
{
    if (tile.isAggregate) {
        return 0.35;
    }
    if (tile.header) {
        return 0.28;
    }
    return tile.depth == 1 ? 0.9 : 0.82;
}

QRectF rect(const Treemap::Rect& r)
{
    return {r.x, r.y, r.width, r.height};
}

namespace {

QFont pixelFont(const QFont& base, int pixels, QFont::Weight weight)
{
    QFont f = base;
    f.setPixelSize(pixels);
    f.setWeight(weight);
    return f;
}

} // namespace

QFont nameFont(const QFont& base)
{
    return pixelFont(base, 10, QFont::DemiBold);
}

QFont sizeFont(const QFont& base)
{
    return pixelFont(base, 9, QFont::Normal);
}

QString accessibleText(const TreemapTileModel& tile)
{
    return DiskUsageStyle::text(DiskUsageUILocalization::format(
        "a11y.row", {tile.name, Format::bytes(tile.bytes), Format::percent(tile.fraction, 1)}));
}

} // namespace TreemapDrawing

namespace {

// The room around a tooltip's frame its shadow takes.
constexpr double tooltipMargin = 8;

QRectF outward(const QRectF& r, double by)
{
    return r.adjusted(-by, -by, by, by);
}

} // namespace

TreemapCanvas::TreemapCanvas(DiskUsageViewModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAccessibleName(text(DiskUsageUILocalization::string("treemap.accessibility")));
    DrawnButtons::install();
    auto refreshRing = [this] {
        const auto before = ring_;
        ring();
        if (before != ring_) {
            if (before) {
                update(outward(tileArea(*before), 3).toAlignedRect());
            }
            if (ring_) {
                update(outward(tileArea(*ring_), 3).toAlignedRect());
            }
        }
    };
    connect(&model_, &DiskUsageViewModel::highlightChanged, this, refreshRing);
    connect(&model_, &DiskUsageViewModel::selectionChanged, this, refreshRing);
    connect(&model_, &DiskUsageViewModel::tilesChanged, this, [this] {
        idsOf_ = nullptr;
        tilesImageOf_ = nullptr;
        hoverImageOf_.reset();
        tooltipOf_.reset();
        update();
        if (QAccessible::isActive()) {
            QAccessibleEvent reorder(this, QAccessible::ObjectReorder);
            QAccessible::updateAccessibility(&reorder);
        }
    });
}

const std::vector<TreemapTileModel>& TreemapCanvas::tiles()
{
    const auto& list = model_.treemapTiles(width(), height());
    if (list.data() != idsOf_ || list.size() != idsCount_) {
        idsOf_ = list.data();
        idsCount_ = list.size();
        ids_.clear();
        for (const auto& t : list) {
            ids_.insert(t.id);
        }
        ring_ = model_.highlightedTile(ids_);
    }
    return list;
}

std::optional<RowID> TreemapCanvas::ring()
{
    tiles();
    ring_ = model_.highlightedTile(ids_);
    return ring_;
}

const TreemapTileModel* TreemapCanvas::tile(RowID id)
{
    for (const auto& t : tiles()) {
        if (t.id == id) {
            return &t;
        }
    }
    return nullptr;
}

QRectF TreemapCanvas::tileArea(RowID id)
{
    const TreemapTileModel* found = tile(id);
    return found != nullptr ? TreemapDrawing::rect(found->rect) : QRectF();
}

QSizeF TreemapCanvas::tooltipSize(const TreemapTileModel& t) const
{
    const QFont nameFont = DiskUsageStyle::font(font(), DiskUsageStyle::TextStyle::callout, QFont::DemiBold);
    const QFont caption = DiskUsageStyle::font(font(), DiskUsageStyle::TextStyle::caption);
    const QFont caption2 = DiskUsageStyle::font(font(), DiskUsageStyle::TextStyle::caption2);
    constexpr int inner = 260 - 16;
    const QFontMetrics nameMetrics(nameFont);
    const QRect name = nameMetrics.boundingRect(QRect(0, 0, inner, nameMetrics.lineSpacing() * 2),
                                                Qt::TextWordWrap | Qt::TextWrapAnywhere, text(t.name));
    const QString figures = text(DiskUsageUILocalization::format(
        "treemap.tooltip", {Format::bytes(t.bytes), Format::percent(t.fraction, 1)}));
    const QString category = text(localizedName(t.category));
    const double width = std::max({name.width(), QFontMetrics(caption).horizontalAdvance(figures),
                                   QFontMetrics(caption2).horizontalAdvance(category)});
    const double height = std::min(name.height(), nameMetrics.lineSpacing() * 2) + 2 + QFontMetrics(caption).height() +
                          2 + QFontMetrics(caption2).height();
    return {std::min<double>(width, inner) + 16, height + 16};
}

std::optional<QRectF> TreemapCanvas::tooltipRect()
{
    if (!hovered_) {
        return std::nullopt;
    }
    const TreemapTileModel* shown = tile(*hovered_);
    if (shown == nullptr) {
        return std::nullopt;
    }
    if (tooltipOf_ != hovered_) {
        tooltipOf_ = hovered_;
        tooltipSize_ = tooltipSize(*shown);
        tooltipImage_ = QImage();
    }
    const QSizeF size = tooltipSize_;
    const QPointF centre = TreemapDrawing::tooltipCentre(hoverLocation_, QSizeF(width(), height()));
    return QRectF(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height());
}

void TreemapCanvas::setHover(std::optional<RowID> id, QPointF location)
{
    const auto oldTooltip = tooltipRect();
    const auto oldHover = hovered_;
    hoverLocation_ = location;
    hovered_ = id;
    if (oldHover != hovered_) {
        if (oldHover) {
            update(outward(tileArea(*oldHover), 1).toAlignedRect());
        }
        if (hovered_) {
            update(outward(tileArea(*hovered_), 1).toAlignedRect());
        }
    }
    const auto newTooltip = tooltipRect();
    if (oldTooltip != newTooltip) {
        // The shadow reaches a few points past the frame.
        if (oldTooltip) {
            update(outward(*oldTooltip, 8).toAlignedRect());
        }
        if (newTooltip) {
            update(outward(*newTooltip, 8).toAlignedRect());
        }
    }
}

void TreemapCanvas::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF at = event->position();
    const TreemapTileModel* under = TreemapDrawing::hit(tiles(), at);
    setHover(under != nullptr ? std::optional<RowID>(under->id) : std::nullopt, at);
}

void TreemapCanvas::leaveEvent(QEvent*)
{
    setHover(std::nullopt, hoverLocation_);
}

void TreemapCanvas::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        return;
    }
    if (const TreemapTileModel* under = TreemapDrawing::hit(tiles(), event->position())) {
        model_.clickTile(under->id);
    }
}

void TreemapCanvas::paintEvent(QPaintEvent* event)
{
    const auto& list = tiles();
    if (list.empty()) {
        return;
    }
    QPainter painter(this);
    const QRegion dirty = event->region();
    const TreemapTileModel* hoveredTile = hovered_ ? tile(*hovered_) : nullptr;
    const QRect hoverArea = hoveredTile != nullptr ? outward(TreemapDrawing::rect(hoveredTile->rect), 1).toAlignedRect() : QRect();
    // Outside the hovered tile the tiles are copied as drawn once.
    const QImage& drawn = tilesImage(list);
    const double ratio = drawn.devicePixelRatio();
    for (const QRect& r : dirty.subtracted(QRegion(hoverArea))) {
        painter.drawImage(QRectF(r), drawn, QRectF(r.x() * ratio, r.y() * ratio, r.width() * ratio, r.height() * ratio));
    }
    if (hoveredTile != nullptr && dirty.intersects(hoverArea)) {
        const QImage& veiled = hoverImage(list, *hoveredTile, hoverArea);
        for (const QRect& r : dirty.intersected(QRegion(hoverArea))) {
            const QRect in = r.translated(-hoverArea.topLeft());
            painter.drawImage(QRectF(r), veiled,
                              QRectF(in.x() * ratio, in.y() * ratio, in.width() * ratio, in.height() * ratio));
        }
    }
    painter.setRenderHint(QPainter::Antialiasing);
    if (ring_) {
        if (const TreemapTileModel* ringed = tile(*ring_)) {
            drawRing(painter, *ringed);
        }
    }
    if (auto frame = tooltipRect(); frame && dirty.intersects(outward(*frame, 8).toAlignedRect())) {
        const QImage& tip = tooltipImage(*hoveredTile, *frame);
        painter.drawImage(frame->topLeft() - QPointF(tooltipMargin, tooltipMargin), tip);
    }
}

void TreemapCanvas::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange ||
        event->type() == QEvent::StyleChange) {
        tilesImageOf_ = nullptr;
        hoverImageOf_.reset();
        tooltipOf_.reset();
        update();
    }
}

const QImage& TreemapCanvas::tilesImage(const std::vector<TreemapTileModel>& list)
{
    const double ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (tilesImageOf_ == list.data() && tilesImageCount_ == list.size() && tilesImage_.size() == pixels &&
        tilesImage_.devicePixelRatio() == ratio) {
        return tilesImage_;
    }
    tilesImage_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    tilesImage_.setDevicePixelRatio(ratio);
    tilesImage_.fill(Qt::transparent);
    QPainter painter(&tilesImage_);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const auto& t : list) {
        drawTile(painter, t, false);
    }
    tilesImageOf_ = list.data();
    tilesImageCount_ = list.size();
    return tilesImage_;
}

const QImage& TreemapCanvas::hoverImage(const std::vector<TreemapTileModel>& list, const TreemapTileModel& hovered,
                                        const QRect& area)
{
    const double ratio = devicePixelRatioF();
    if (hoverImageOf_ == hovered.id && hoverImageArea_ == area && !hoverImage_.isNull() &&
        hoverImage_.devicePixelRatio() == ratio) {
        return hoverImage_;
    }
    hoverImage_ = QImage((QSizeF(area.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    hoverImage_.setDevicePixelRatio(ratio);
    hoverImage_.fill(Qt::transparent);
    QPainter painter(&hoverImage_);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(-area.topLeft());
    // Every tile the area meets, in order, so the veil lies under the hovered tile's children.
    const QRectF within(area);
    for (const auto& t : list) {
        if (within.intersects(outward(TreemapDrawing::rect(t.rect), 1))) {
            drawTile(painter, t, &t == &hovered);
        }
    }
    hoverImageOf_ = hovered.id;
    hoverImageArea_ = area;
    return hoverImage_;
}

const QImage& TreemapCanvas::tooltipImage(const TreemapTileModel& t, const QRectF& frame)
{
    const double ratio = devicePixelRatioF();
    if (tooltipImage_.isNull() || tooltipImage_.devicePixelRatio() != ratio) {
        const QSizeF whole = frame.size() + QSizeF(2 * tooltipMargin, 2 * tooltipMargin);
        tooltipImage_ = QImage((whole * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        tooltipImage_.setDevicePixelRatio(ratio);
        tooltipImage_.fill(Qt::transparent);
        QPainter painter(&tooltipImage_);
        painter.setRenderHint(QPainter::Antialiasing);
        drawTooltip(painter, t, QRectF(QPointF(tooltipMargin, tooltipMargin), frame.size()));
    }
    return tooltipImage_;
}

void TreemapCanvas::drawTile(QPainter& painter, const TreemapTileModel& t, bool veiled) const
{
    const QRectF r = TreemapDrawing::rect(t.rect);
    const double radius = t.depth == 1 ? 4 : 2;
    QPainterPath shape;
    shape.addRoundedRect(r, radius, radius);
    QColor fill = DiskUsageStyle::categoryColor(t.category);
    fill.setAlphaF(static_cast<float>(TreemapDrawing::fillOpacity(t)));
    painter.fillPath(shape, fill);
    if (veiled) {
        painter.fillPath(shape, QColor(255, 255, 255, 46));
    }
    QColor stroke = DiskUsageStyle::primary(palette());
    stroke.setAlphaF(t.depth == 1 ? 0.35f : 0.18f);
    painter.setPen(QPen(stroke, t.depth == 1 ? 1.0 : 0.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
    drawLabel(painter, t);
}

void TreemapCanvas::drawLabel(QPainter& painter, const TreemapTileModel& t) const
{
    const auto kind = TreemapDrawing::label(t);
    if (kind == TreemapDrawing::Label::none) {
        return;
    }
    painter.save();
    const QFont nameFont = TreemapDrawing::nameFont(font());
    if (kind == TreemapDrawing::Label::header) {
        const QRectF strip = TreemapDrawing::rect(*t.header);
        painter.setClipRect(strip);
        painter.setFont(nameFont);
        painter.setPen(DiskUsageStyle::primary(palette()));
        painter.drawText(QRectF(strip.left() + 4, strip.top(), 100000, strip.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         text(t.name) + QStringLiteral("  ") + text(Format::bytes(t.bytes)));
        painter.restore();
        return;
    }
    const QRectF r = TreemapDrawing::rect(t.rect);
    painter.setClipRect(r.adjusted(2, 1, -2, -1));
    const QColor color = t.isAggregate ? DiskUsageStyle::primary(palette()) : DiskUsageStyle::labelColor(t.category);
    painter.setFont(nameFont);
    painter.setPen(color);
    painter.drawText(QPointF(r.left() + 4, r.top() + 3 + QFontMetricsF(nameFont).ascent()), text(t.name));
    if (kind == TreemapDrawing::Label::nameAndSize) {
        const QFont sizeFont = TreemapDrawing::sizeFont(font());
        QColor faded = color;
        faded.setAlphaF(color.alphaF() * 0.85f);
        painter.setFont(sizeFont);
        painter.setPen(faded);
        painter.drawText(QPointF(r.left() + 4, r.top() + 16 + QFontMetricsF(sizeFont).ascent()),
                         text(Format::bytes(t.bytes)));
    }
    painter.restore();
}

void TreemapCanvas::drawRing(QPainter& painter, const TreemapTileModel& t) const
{
    const QRectF r = TreemapDrawing::rect(t.rect).adjusted(1, 1, -1, -1);
    QPainterPath ring;
    ring.addRoundedRect(r, 4, 4);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(DiskUsageStyle::accent(palette()), 3));
    painter.drawPath(ring);
    // A thin white core inside the accent ring, so the ring reads on every fill colour.
    painter.setPen(QPen(QColor(255, 255, 255, 230), 1));
    painter.drawPath(ring);
}

void TreemapCanvas::drawTooltip(QPainter& painter, const TreemapTileModel& t, const QRectF& frame) const
{
    painter.save();
    for (int i = 4; i >= 1; --i) {
        QPainterPath shadow;
        shadow.addRoundedRect(frame.translated(0, 2).adjusted(-i, -i, i, i), 8 + i, 8 + i);
        painter.fillPath(shadow, QColor(0, 0, 0, 84 / (i + 3)));
    }
    QPainterPath plate;
    plate.addRoundedRect(frame, 8, 8);
    QColor material = palette().color(QPalette::Window);
    material.setAlphaF(0.97f);
    painter.fillPath(plate, material);

    const QRectF inner = frame.adjusted(8, 8, -8, -8);
    const QFont nameFont = DiskUsageStyle::font(font(), DiskUsageStyle::TextStyle::callout, QFont::DemiBold);
    const QFont caption = DiskUsageStyle::font(font(), DiskUsageStyle::TextStyle::caption);
    const QFont caption2 = DiskUsageStyle::font(font(), DiskUsageStyle::TextStyle::caption2);
    const QFontMetricsF nameMetrics(nameFont);
    painter.setFont(nameFont);
    painter.setPen(DiskUsageStyle::primary(palette()));
    QRectF nameArea(inner.left(), inner.top(), inner.width(), nameMetrics.lineSpacing() * 2);
    QRectF used = painter.boundingRect(nameArea, Qt::TextWordWrap | Qt::TextWrapAnywhere, text(t.name));
    used.setHeight(std::min(used.height(), nameArea.height()));
    painter.save();
    painter.setClipRect(nameArea);
    painter.drawText(nameArea, Qt::TextWordWrap | Qt::TextWrapAnywhere, text(t.name));
    painter.restore();
    double y = inner.top() + used.height() + 2;
    painter.setFont(DiskUsageStyle::monospacedDigits(caption));
    painter.setPen(DiskUsageStyle::secondary(palette()));
    const QFontMetricsF captionMetrics(caption);
    painter.drawText(QPointF(inner.left(), y + captionMetrics.ascent()),
                     text(DiskUsageUILocalization::format("treemap.tooltip",
                                                          {Format::bytes(t.bytes), Format::percent(t.fraction, 1)})));
    y += captionMetrics.height() + 2;
    painter.setFont(caption2);
    painter.setPen(DiskUsageStyle::categoryColor(t.category));
    painter.drawText(QPointF(inner.left(), y + QFontMetricsF(caption2).ascent()), text(localizedName(t.category)));
    painter.restore();
}

TreemapPaneView::TreemapPaneView(DiskUsageViewModel& model, QWidget* parent)
    : QWidget(parent), canvas_(new TreemapCanvas(model, this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(canvas_);
    setMinimumSize(120, 120);
}

// ---- Assistive technologies

namespace {

std::uint64_t buttonKey(RowID id)
{
    return (static_cast<std::uint64_t>(id.kind) << 32) | static_cast<std::uint32_t>(id.node.raw);
}

} // namespace

QString TreemapCanvas::drawnButtonsLabel() const
{
    return text(DiskUsageUILocalization::string("treemap.accessibility"));
}

std::vector<DrawnButton> TreemapCanvas::drawnButtons()
{
    std::vector<DrawnButton> buttons;
    for (const auto& tile : tiles()) {
        if (tile.depth == 1) {
            buttons.push_back({buttonKey(tile.id), TreemapDrawing::accessibleText(tile),
                               TreemapDrawing::rect(tile.rect).toAlignedRect()});
        }
    }
    return buttons;
}

void TreemapCanvas::pressDrawnButton(std::uint64_t key)
{
    for (const auto& tile : tiles()) {
        if (tile.depth == 1 && buttonKey(tile.id) == key) {
            model_.clickTile(tile.id);
            return;
        }
    }
}

} // namespace sorvel::diskusage
