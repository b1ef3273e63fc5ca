/*
 * Turns a row and its rectangle into cell rectangles, texts, symbols and colours, then paints
 * them. The functions in OutlineLine do the arithmetic and make the choices without a painter, so
 * painting and the tooltip over the lock work from the same rectangles. The delegate fetches the
 * row from the OutlineRowModel for each paint and asks the view model whether there is a diff and
 * which row is highlighted. The paint helpers share one painter and leave their pens, brushes and
 * fonts on it, so their order matters.
 */
#include "SorvelDiskUsageUI/Views/OutlineLine.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include "SorvelBase/Format/Format.h"
#include "SorvelDiskUsageUI/Model/DiskUsageViewModel.h"
#include "SorvelDiskUsageUI/Views/DiskUsageStyle.h"
#include "SorvelDiskUsageUI/Views/OutlineRowModel.h"
#include "SorvelDiskUsageUI/Views/SymbolIcons.h"

namespace sorvel::diskusage {

namespace OutlineLine {

Cells cells(const QRect& line, int depth, bool showDelta)
{
    Cells c;
    // The list's insets (4 leading, 8 trailing), then the line's own 4 on each side and 1 above and below.
    c.content = line.adjusted(8, 1, -12, -1);
    int right = c.content.right() + 1;
    if (showDelta) {
        c.delta = QRect(right - deltaWidth, c.content.top(), deltaWidth, c.content.height());
        right -= deltaWidth + cellSpacing;
    }
    c.share = QRect(right - shareWidth, c.content.top(), shareWidth, c.content.height());
    right -= shareWidth + cellSpacing;
    c.size = QRect(right - sizeWidth, c.content.top(), sizeWidth, c.content.height());
    right -= sizeWidth + cellSpacing;
    const int middle = c.content.center().y();
    int x = c.content.left() + depth * indentStep;
    c.disclosure = QRect(x, middle - disclosureSize / 2, disclosureSize, disclosureSize);
    x += disclosureSize + 3;
    c.icon = QRect(x, middle - iconSize / 2, iconSize, iconSize);
    x += iconSize + 3;
    // Deep indentation in a narrow pane can push the name past the size cell; its width then stops
    // at 0 instead of going negative.
    c.name = QRect(x, c.content.top(), std::max(0, right - x), c.content.height());
    return c;
}

double barFill(double fraction, double trackWidth)
{
    // A positive share shows at least 2 points: on a track of 32, 0.5 gives 16, 0.01 would give
    // 0.32 and becomes 2, and 1.2 is cut to 32.
    const double share = fraction < 1 ? fraction * trackWidth : trackWidth;
    return std::max(share, fraction > 0 ? 2.0 : 0.0);
}

bool isAggregate(const OutlineRow& row)
{
    return row.kind.kind == RowKind::Case::folded || row.kind.kind == RowKind::Case::ownFiles;
}

NameLayout nameLayout(const OutlineRow& row, const QRect& area, const QFont& callout)
{
    NameLayout layout;
    layout.font = callout;
    // The italic is set before measuring, because the elision and the lock's place depend on the
    // widths of the font that is drawn.
    layout.font.setItalic(isAggregate(row));
    layout.text = area;
    // The lock takes 3 points of gap and 10 of symbol, so 14 are kept free for it even when the
    // name fills its cell: in a cell 68 wide the text gets 54 and the lock ends at 67.
    const int lockWidth = row.isUnreadable ? 14 : 0;
    layout.text.setRight(layout.text.right() - lockWidth);
    const QFontMetrics metrics(layout.font);
    layout.shown = metrics.elidedText(DiskUsageStyle::text(row.name), Qt::ElideMiddle, layout.text.width());
    if (row.isUnreadable) {
        layout.lock = QRect(layout.text.left() + metrics.horizontalAdvance(layout.shown) + 3,
                            area.center().y() - 5, 10, 10);
    }
    return layout;
}

DeltaText deltaText(std::optional<std::int64_t> delta)
{
    if (!delta) {
        return {};
    }
    if (*delta == 0) {
        return {QStringLiteral("\u2014"), DeltaText::Tone::secondary};
    }
    return {DiskUsageStyle::text(Format::byteDelta(*delta)), *delta > 0 ? DeltaText::Tone::grew : DeltaText::Tone::shrank};
}

std::string iconSymbol(const OutlineRow& row)
{
    // The depth is tested first, since the root has a kind of its own and would otherwise get that
    // kind's symbol.
    if (row.depth == 0) {
        return "internaldrive.fill";
    }
    switch (row.kind.kind) {
    case RowKind::Case::folded:
        return "ellipsis.circle";
    case RowKind::Case::ownFiles:
        return "doc.on.doc";
    case RowKind::Case::directory:
        return "folder.fill";
    case RowKind::Case::package:
        return "shippingbox.fill";
    case RowKind::Case::file:
        return "doc.fill";
    case RowKind::Case::otherVolumes:
        return "internaldrive.fill";
    case RowKind::Case::hidden:
        return "eye.slash.fill";
    }
    return "doc.fill";
}

} // namespace OutlineLine

namespace {

QColor iconTint(const OutlineRow& row, const QPalette& palette)
{
    switch (row.kind.kind) {
    case RowKind::Case::folded:
    case RowKind::Case::hidden:
        return DiskUsageStyle::secondary(palette);
    case RowKind::Case::otherVolumes:
        return QColor::fromRgbF(0.53f, 0.56f, 0.62f);
    default:
        return DiskUsageStyle::categoryColor(row.category);
    }
}

struct Pens {
    QColor primary;
    QColor secondary;
};

// The line's plate: the accent outline of the highlighted row or the selection's fill; answers the
// colours of the texts on it.
Pens paintPlate(QPainter* painter, const QRectF& plate, const QPalette& palette, bool highlighted, bool selected)
{
    Pens pens{DiskUsageStyle::primary(palette), DiskUsageStyle::secondary(palette)};
    // The highlight wins over the selection: a row that is both gets the accent plate and keeps
    // the normal text colours.
    if (highlighted) {
        QColor fill = DiskUsageStyle::accent(palette);
        fill.setAlphaF(0.22f);
        QPainterPath shape;
        shape.addRoundedRect(plate, 4, 4);
        painter->fillPath(shape, fill);
        painter->setPen(QPen(DiskUsageStyle::accent(palette), 1.5));
        // Half of the 1.5 pen falls outside its path, so the rectangle is drawn 0.75 inside to
        // keep the stroke within the plate, and the radius shrinks from 4 to 3.25 to follow the
        // same corner.
        painter->drawRoundedRect(plate.adjusted(0.75, 0.75, -0.75, -0.75), 3.25, 3.25);
    } else if (selected) {
        QPainterPath shape;
        shape.addRoundedRect(plate, 4, 4);
        painter->fillPath(shape, palette.color(QPalette::Highlight));
        pens.primary = palette.color(QPalette::HighlightedText);
        pens.secondary = pens.primary;
        pens.secondary.setAlphaF(0.8f);
    }
    return pens;
}

// The name, elided in the middle, in italics for the rows that stand for several items, and a lock
// after the name of a folder that could not be read.
void paintName(QPainter* painter, const OutlineRow& row, const QRect& area, const QFont& callout, const Pens& pens,
               qreal ratio)
{
    const OutlineLine::NameLayout layout = OutlineLine::nameLayout(row, area, callout);
    painter->setFont(layout.font);
    painter->setPen(OutlineLine::isAggregate(row) ? pens.secondary : pens.primary);
    painter->drawText(layout.text, Qt::AlignLeft | Qt::AlignVCenter, layout.shown);
    if (layout.lock) {
        painter->drawPixmap(layout.lock->topLeft(),
                            SymbolIcons::tinted("lock.fill", DiskUsageStyle::amber(), 10, ratio));
    }
}

// The share: a 32 × 6 track with the coloured part, then the percentage in 46 points.
void paintShare(QPainter* painter, const OutlineRow& row, const QRect& share, const QPalette& palette,
                const QColor& secondary)
{
    using namespace OutlineLine;
    // Percentage 46, gap 6 and track 32 make 84 of the cell's 86 points. In a share cell from 220
    // to 306 the percentage starts at 260 and the track at 222.
    const int shareRight = share.right() + 1;
    const QRectF percent(shareRight - percentWidth, share.top(), percentWidth, share.height());
    const QRectF track(percent.left() - cellSpacing - barWidth, share.center().y() - barHeight / 2.0 + 0.5, barWidth,
                       barHeight);
    painter->setPen(Qt::NoPen);
    painter->setBrush(DiskUsageStyle::quaternary(palette));
    painter->drawRoundedRect(track, barHeight / 2.0, barHeight / 2.0);
    const double fill = barFill(row.fraction, barWidth);
    if (fill > 0) {
        painter->setBrush(DiskUsageStyle::categoryColor(row.category));
        painter->drawRoundedRect(QRectF(track.left(), track.top(), fill, barHeight), barHeight / 2.0, barHeight / 2.0);
    }
    painter->setPen(secondary);
    painter->drawText(percent, Qt::AlignRight | Qt::AlignVCenter,
                      DiskUsageStyle::text(Format::percent(row.fraction, row.fraction < 0.1 ? 1 : 0)));
}

// The change since the compared scan: grown in red, shrunk in green, unchanged as a dash.
void paintDelta(QPainter* painter, const QRect& area, std::optional<std::int64_t> delta, const QColor& secondary)
{
    const OutlineLine::DeltaText change = OutlineLine::deltaText(delta);
    switch (change.tone) {
    case OutlineLine::DeltaText::Tone::none:
        break;
    case OutlineLine::DeltaText::Tone::secondary:
        painter->setPen(secondary);
        break;
    case OutlineLine::DeltaText::Tone::grew:
        painter->setPen(DiskUsageStyle::red());
        break;
    case OutlineLine::DeltaText::Tone::shrank:
        painter->setPen(DiskUsageStyle::green());
        break;
    }
    painter->drawText(area, Qt::AlignRight | Qt::AlignVCenter, change.text);
}

} // namespace

OutlineRowDelegate::OutlineRowDelegate(DiskUsageViewModel& model, QObject* parent)
    : QStyledItemDelegate(parent), model_(model)
{
}

QSize OutlineRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // The height depends on the font and not on the row, as the list's uniform row heights
    // require. A callout font 20 high gives 24, while one 16 high stays at the minimum of 22.
    const QFont callout = DiskUsageStyle::font(option.font, DiskUsageStyle::TextStyle::callout);
    return {200, std::max(OutlineLine::minimumHeight, QFontMetrics(callout).height() + 4)};
}

bool OutlineRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                   const QStyleOptionViewItem& option, const QModelIndex& index)
{
    const auto* rows = qobject_cast<const OutlineRowModel*>(index.model());
    const auto row = rows != nullptr ? rows->row(index) : std::nullopt;
    if (event != nullptr && event->type() == QEvent::ToolTip && row && row->isUnreadable) {
        // The lock is no widget of its own, so its place is worked out again from the same cells,
        // font and name layout that paint uses; changing one side alone would move the tooltip off
        // the symbol.
        const auto c = OutlineLine::cells(option.rect, row->depth, model_.diff() != nullptr);
        const QFont callout = DiskUsageStyle::font(option.font, DiskUsageStyle::TextStyle::callout);
        const auto lock = OutlineLine::nameLayout(*row, c.name, callout).lock;
        if (lock && lock->adjusted(-2, -4, 2, 4).contains(event->pos())) {
            QToolTip::showText(event->globalPos(), OutlineRowModel::unreadableText(), view);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

void OutlineRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The row is read straight from an OutlineRowModel: with a proxy model between, the cast fails
    // and nothing is painted.
    const auto* rows = qobject_cast<const OutlineRowModel*>(index.model());
    const auto row = rows != nullptr ? rows->row(index) : std::nullopt;
    if (!row) {
        return;
    }
    using namespace OutlineLine;
    const QPalette& palette = option.palette;
    const bool highlighted = model_.highlighted() == row->id;
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    const bool showDelta = model_.diff() != nullptr;
    const Cells c = cells(option.rect, row->depth, showDelta);

    // The painter goes on to other lines, so the antialiasing, pens, brushes and fonts set below
    // are undone at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const Pens pens = paintPlate(painter, QRectF(option.rect).adjusted(4, 0.75, -8, -0.75), palette, highlighted,
                                 selected);
    const qreal ratio = painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1;
    if (row->isExpandable) {
        const QPixmap chevron = SymbolIcons::tinted(row->isExpanded ? "chevron.down" : "chevron.right", pens.secondary,
                                                    12, ratio);
        // The centre of a 14 point cell rounds down to 6 from its left edge; taking 6 away and
        // adding 1 leaves a margin of 1 around the 12 point chevron.
        painter->drawPixmap(c.disclosure.center() - QPoint(6, 6) + QPoint(1, 1), chevron);
    }
    painter->drawPixmap(c.icon.topLeft(), SymbolIcons::tinted(iconSymbol(*row), iconTint(*row, palette), iconSize, ratio));

    const QFont callout = DiskUsageStyle::font(option.font, DiskUsageStyle::TextStyle::callout);
    paintName(painter, *row, c.name, callout, pens, ratio);

    // paintName leaves its own font, perhaps italic, and its own pen, so both are set anew. This
    // font also serves the percentage and the change.
    painter->setFont(DiskUsageStyle::monospacedDigits(callout));
    painter->setPen(pens.primary);
    painter->drawText(c.size, Qt::AlignRight | Qt::AlignVCenter, DiskUsageStyle::text(Format::bytes(row->bytes)));
    paintShare(painter, *row, c.share, palette, pens.secondary);
    if (c.delta) {
        paintDelta(painter, *c.delta, row->delta, pens.secondary);
    }
    painter->restore();
}

} // namespace sorvel::diskusage
