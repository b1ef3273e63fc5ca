// The thumbnail grid's tiles: their geometry and their drawing.
#include "Sorvel/Thumbnails/ThumbnailItem.h"

#include <cmath>

#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include "Sorvel/FileList/IconProvider.h"
#include "Sorvel/FileList/TagDots.h"
#include "Sorvel/Thumbnails/ThumbnailGridModel.h"
#include "SorvelBase/Settings/Settings.h"

namespace sorvel::app {

namespace ThumbnailItem {

// Derives a tile's geometry from the thumbnail size and lets the delegate draw and edit by it.
// Painting and the placing of the rename field share the same layout, so the field lies over the
// name. Wrapped names are cached by the delegate between frames. An image that is not ready is
// replaced by the icon, and its arrival calls back for a repaint that asks again. createEditor and
// destroyEditor set and clear editing_, which tells paint to leave out the name under an open
// field.
double thumbnailSize()
{
    const double stored = SettingsStore::standard().doubleValue(SettingsKey::thumbnailSize);
    // NaN is caught before the conversion and gives 256.
    return std::isnan(stored) ? 256.0 : SettingsKey::thumbnailSizeFromSetting(stored);
}

QSize tileSize(double thumbnailSize)
{
    // A size of 256 gives a tile of 280 by 306; fractional sizes are rounded to whole pixels.
    return {static_cast<int>(std::lround(thumbnailSize + 24)), static_cast<int>(std::lround(thumbnailSize + 50))};
}

QSize cellSize(double thumbnailSize)
{
    return tileSize(thumbnailSize).grownBy(cellPadding);
}

QRect tileIn(const QRect& cell, double thumbnailSize)
{
    // Undoes the growth by cellPadding in cellSize, taking the cell's corner and the computed size
    // rather than the cell's own extent.
    return {cell.topLeft() + QPoint(cellPadding.left(), cellPadding.top()), tileSize(thumbnailSize)};
}

Layout layout(const QRect& tile, int labelHeight, QSizeF tagsSize)
{
    Layout parts;
    // The image area is a square set by the tile's width. For a tile 280 wide at 0,0, edge is 272
    // and the square covers pixels 4 to 275.
    const int edge = std::max(0, tile.width() - 8);
    parts.thumb = QRect(tile.left() + 4, tile.top() + 4, edge, edge);
    // QRect::bottom() is the last row inside, hence the + 1. In the same example the box is 275 +
    // 1 + 4 = 280 high, and the label starts at 282.
    parts.selectionBox = QRect(tile.left(), tile.top(), tile.width(), parts.thumb.bottom() + 1 + 4 - tile.top());
    parts.label = QRect(tile.left() + 2, parts.thumb.bottom() + 1 + 6, std::max(0, tile.width() - 4), labelHeight);
    const int tagsWidth = static_cast<int>(std::ceil(tagsSize.width()));
    parts.tags = QRect(tile.left() + (tile.width() - tagsWidth) / 2, parts.label.bottom() + 1 + 1, tagsWidth,
                       static_cast<int>(std::ceil(tagsSize.height())));
    return parts;
}

QFont labelFont(const QFont& base)
{
    QFont font = base;
    font.setPixelSize(labelPixels);
    return font;
}

QStringList labelLines(const QString& text, int width, const QFont& font)
{
    QFontMetrics metrics(font);
    // A name that fits stays on one line, and so does any name when there is no width to wrap in.
    if (width <= 0 || metrics.horizontalAdvance(text) <= width) {
        return {text};
    }
    QTextLayout laidOut(text, font);
    QTextOption option;
    // Breaks between words where it can, but also inside a long name without spaces.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    laidOut.setTextOption(option);
    laidOut.beginLayout();
    QTextLine first = laidOut.createLine();
    first.setLineWidth(width);
    laidOut.endLayout();
    // At least one character goes on the first line, even when the width holds none.
    const int cut = std::max(1, first.textLength());
    QString rest = text.mid(cut);
    if (rest.isEmpty()) {
        return {text};
    }
    // Whatever the first line does not hold becomes one second line, shortened in its middle so
    // that the end of the name, often its extension, stays readable.
    return {text.left(cut).trimmed(), metrics.elidedText(rest, Qt::ElideMiddle, width)};
}

} // namespace ThumbnailItem

ThumbnailItemDelegate::ThumbnailItemDelegate(const ThumbnailGridModel& rows, QObject* parent)
    : QStyledItemDelegate(parent), rows_(rows)
{
}

const QStringList& ThumbnailItemDelegate::lines(const QString& text, int width, const QFont& font) const
{
    // Wrapping a name lays it out; the names of a scrolling grid repeat from frame to frame.
    if (font != linesFont_) {
        // The font is not part of the key, so lines wrapped for another font must go.
        lines_.clear();
        linesFont_ = font;
    }
    const QString key = QString::number(width) + QLatin1Char('|') + text;
    if (QStringList* hit = lines_.object(key)) {
        return *hit;
    }
    // The cache owns the list from here on. The returned reference points into it, so callers
    // should be done with it before the next call, which may push entries out.
    lines_.insert(key, new QStringList(ThumbnailItem::labelLines(text, width, font)));
    return *lines_.object(key);
}

ThumbnailItem::Layout ThumbnailItemDelegate::layout(const QRect& tile, const QModelIndex& index, const QFont& base) const
{
    const QFont font = ThumbnailItem::labelFont(base);
    const FileItem* item = rows_.item(index);
    const QString name = index.data(Qt::DisplayRole).toString();
    // Wraps at the label's width, as paint does, so both arrive at the same number of lines and
    // the same label height.
    const int count = static_cast<int>(lines(name, std::max(0, tile.width() - 4), font).size());
    std::optional<TagDots::Image> dots;
    if (item != nullptr && !item->tags.empty()) {
        dots = TagDots::image(item->tags, ThumbnailItem::tagDiameter);
    }
    return ThumbnailItem::layout(tile, count * QFontMetrics(font).height(), dots ? dots->size : QSizeF());
}

void ThumbnailItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const FileItem* item = rows_.item(index);
    if (item == nullptr) {
        return;
    }
    const QRect tile = tileIn(option.rect);
    const QFont font = ThumbnailItem::labelFont(option.font);
    const QString name = index.data(Qt::DisplayRole).toString();
    const QStringList& shownLines = lines(name, std::max(0, tile.width() - 4), font);
    const QFontMetrics metrics(font);
    std::optional<TagDots::Image> dots;
    if (!item->tags.empty()) {
        dots = TagDots::image(item->tags, ThumbnailItem::tagDiameter);
    }
    const auto parts = ThumbnailItem::layout(tile, static_cast<int>(shownLines.size()) * metrics.height(),
                                             dots ? dots->size : QSizeF());
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    // Taken from the Active group, so the selection keeps its colour when the window is not in
    // front.
    const QColor accent = option.palette.color(QPalette::Active, QPalette::Highlight);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    if (selected) {
        QColor box = accent;
        box.setAlphaF(0.25);
        QPainterPath path;
        path.addRoundedRect(QRectF(parts.selectionBox), 6, 6);
        painter->fillPath(path, box);
    }
    // Set after the selection box is filled, so a hidden item's image, name and dots are dimmed
    // but its box is not.
    if (item->isHidden) {
        painter->setOpacity(0.55);
    }
    std::optional<QPixmap> thumbnail;
    if (!item->isNavigable()) {
        // The answer can come after the delegate is gone, so the callback holds a QPointer and not
        // this. The cast is needed because paint is const.
        QPointer<QObject> self(const_cast<ThumbnailItemDelegate*>(this));
        thumbnail = IconProvider::shared().thumbnail(*item, size_, [self](const QPixmap&) {
            if (auto* delegate = qobject_cast<ThumbnailItemDelegate*>(self.data()); delegate && delegate->onThumbnailArrived) {
                delegate->onThumbnailArrived();
            }
        });
    }
    // Folders, images still on their way and null pixmaps all take the icon branch.
    if (thumbnail && !thumbnail->isNull()) {
        const QSizeF natural = thumbnail->deviceIndependentSize();
        // Fits the image by its longer side, enlarging if needed: 256 by 128 in a square of 272
        // becomes 272 by 136, drawn 68 below the top.
        QSizeF fitted = natural.scaled(QSizeF(parts.thumb.size()), Qt::KeepAspectRatio);
        QRectF target(QPointF(parts.thumb.left() + (parts.thumb.width() - fitted.width()) / 2.0,
                              parts.thumb.top() + (parts.thumb.height() - fitted.height()) / 2.0),
                      fitted);
        painter->drawPixmap(target, *thumbnail, QRectF(thumbnail->rect()));
    } else {
        IconProvider::shared().icon(*item).paint(painter, parts.thumb, Qt::AlignCenter, QIcon::Normal);
    }

    painter->setFont(font);
    painter->setPen(selected ? accent : option.palette.color(QPalette::Text));
    int y = parts.label.top();
    // The name is skipped while its field is open, or it would show around the field's edges.
    const bool editing = editing_.isValid() && editing_ == index;
    for (const QString& line : editing ? QStringList() : shownLines) {
        painter->drawText(QRect(parts.label.left(), y, parts.label.width(), metrics.height()),
                          Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, line);
        y += metrics.height();
    }
    if (dots) {
        dots->paint(*painter, parts.tags.topLeft(), option.palette.color(QPalette::Base));
    }
    painter->restore();
}

QSize ThumbnailItemDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return ThumbnailItem::cellSize(size_);
}

QWidget* ThumbnailItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    // A persistent index follows its row when other rows are inserted or removed, so the right
    // name stays hidden.
    editing_ = QPersistentModelIndex(index);
    auto* editor = new QLineEdit(parent);
    editor->setFrame(true);
    editor->setAlignment(Qt::AlignHCenter);
    editor->setFont(ThumbnailItem::labelFont(editor->font()));
    // Kept for the controller, which picks the field up right after edit().
    lastEditor_ = editor;
    return editor;
}

void ThumbnailItemDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const
{
    // Lets paint draw the name again.
    editing_ = QPersistentModelIndex();
    QStyledItemDelegate::destroyEditor(editor, index);
}

void ThumbnailItemDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                 const QModelIndex& index) const
{
    // The field lies where the name is, wide enough for a name to be read even under a small tile.
    const QRect tile = tileIn(option.rect);
    const auto parts = layout(tile, index, option.font);
    // At a thumbnail size of 64 the tile is 88 wide, so the field takes 140 and reaches past both
    // sides of the tile.
    const int width = std::max(tile.width() - 2, 140);
    int left = tile.center().x() - width / 2;
    if (const QWidget* area = editor->parentWidget()) {
        // Keeps the field inside the viewport: a tile 88 wide at x 12 has its centre at 55, so
        // left is -15 and becomes 0. The inner max keeps clamp's upper bound from falling below 0
        // when the area is narrower than the field.
        left = std::clamp(left, 0, std::max(0, area->width() - width));
    }
    const int height = editor->sizeHint().height();
    editor->setGeometry(left, parts.label.top() - 3, width, height);
}

} // namespace sorvel::app
