// Tag dots and swatches.
#include "Sorvel/FileList/TagDots.h"

#include <algorithm>
#include <cmath>

#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

namespace sorvel::app {

QColor tagColor(TagColor color)
{
    switch (color) {
    case TagColor::none:
        return Qt::transparent;
    case TagColor::gray:
        return QColor(0x8E, 0x8E, 0x93);
    case TagColor::green:
        return QColor(0x34, 0xC7, 0x59);
    case TagColor::purple:
        return QColor(0xAF, 0x52, 0xDE);
    case TagColor::blue:
        return QColor(0x00, 0x7A, 0xFF);
    case TagColor::yellow:
        return QColor(0xFF, 0xCC, 0x00);
    case TagColor::red:
        return QColor(0xFF, 0x3B, 0x30);
    case TagColor::orange:
        return QColor(0xFF, 0x95, 0x00);
    }
    // Reached only by a value outside the enumerators; without it such a value would run off the
    // end of the function.
    return Qt::transparent;
}

namespace TagDots {

namespace {

// An icon that draws itself at whatever size it is asked for.
class SwatchEngine : public QIconEngine {
public:
    SwatchEngine(TagColor color, qreal diameter) : color_(color), diameter_(diameter) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The circle takes the shorter side and is centred along the longer: a 20 by 16 rect gives
        // side 16 at x offset 2. The inset of 0.5 keeps the 1-wide ring, which straddles the
        // circle's edge, inside the rect.
        qreal side = std::min(rect.width(), rect.height());
        QRectF circle(rect.x() + (rect.width() - side) / 2.0, rect.y() + (rect.height() - side) / 2.0, side, side);
        circle.adjust(0.5, 0.5, -0.5, -0.5);
        if (color_ == TagColor::none) {
            QColor ring = QGuiApplication::palette().color(QPalette::PlaceholderText);
            painter->setPen(QPen(ring, 1.0));
            painter->setBrush(Qt::NoBrush);
        } else {
            painter->setPen(Qt::NoPen);
            painter->setBrush(tagColor(color_));
        }
        painter->drawEllipse(circle);
        painter->restore();
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap image(size);
        // A new QPixmap starts with undefined pixels, so the area around the circle has to be
        // cleared.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return image;
    }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        // Rounded up so that a fractional diameter is not cut: 11.5 asks for 12. A smaller
        // requested size still wins.
        int side = static_cast<int>(std::ceil(diameter_));
        return size.boundedTo(QSize(side, side));
    }
    // QIcon owns the copy it gets when a shared icon detaches, so both fields have to be carried
    // over.
    QIconEngine* clone() const override { return new SwatchEngine(color_, diameter_); }

private:
    TagColor color_;
    qreal diameter_;
};

} // namespace

void Image::paint(QPainter& painter, QPointF origin, const QColor& outline) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(outline, 1.0));
    // Painted in order, so a later dot covers the edge of the one before it and its outline draws
    // the gap between them.
    for (const auto& dot : dots) {
        painter.setBrush(dot.color);
        painter.drawEllipse(dot.rect.translated(origin));
    }
    painter.restore();
}

std::optional<Image> image(const std::vector<FinderTag>& tags, qreal diameter)
{
    std::vector<TagColor> colors;
    for (const auto& tag : tags) {
        if (tag.color != TagColor::none && colors.size() < 3) {
            colors.push_back(tag.color);
        }
    }
    if (colors.empty()) {
        return std::nullopt;
    }
    // Three coloured tags at diameter 10 give a step of 5.5, dots at x 1, 6.5 and 12, and a size
    // of 23 by 12; the extra 2 leave a margin of 1 on each side for the outline.
    const qreal step = diameter - 0.45 * diameter;
    const auto count = static_cast<qreal>(colors.size());
    Image result;
    result.size = QSizeF(step * (count - 1) + diameter + 2, diameter + 2);
    for (std::size_t i = 0; i < colors.size(); ++i) {
        result.dots.push_back({QRectF(static_cast<qreal>(i) * step + 1, 1, diameter, diameter), tagColor(colors[i])});
    }
    return result;
}

QIcon swatch(TagColor color, qreal diameter)
{
    // QIcon takes ownership of the engine.
    return QIcon(new SwatchEngine(color, diameter));
}

} // namespace TagDots

} // namespace sorvel::app
