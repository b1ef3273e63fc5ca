/*
 * Turns a symbol name, a colour and a size into an icon, and derives the window's text colours and
 * fonts from the palette and the application font. An icon request goes through symbolIcon(),
 * which looks in its cache and on a miss paints the symbol twice, for plain and for doubled pixel
 * density, through draw(). The shapes are given in fixed units, and the painter's scale alone fits
 * them to the size asked for. The cache and the two "once" setters belong together: the setters
 * compare cache keys, which agree only because the same request hands out the same icon.
 */
#include "Sorvel/Transfers/TransferStyle.h"

#include <cmath>
#include <numbers>

#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <QWidget>

namespace sorvel::app {

QColor TransferColors::warning()
{
    return QColor(255, 149, 0);
}
QColor TransferColors::red()
{
    return QColor(255, 59, 48);
}
QColor TransferColors::green()
{
    return QColor(40, 175, 70);
}

QColor TransferColors::secondary(const QPalette& palette)
{
    // setAlphaF() replaces the opacity the palette colour had, it does not multiply it; the hue
    // follows a light or dark palette.
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.6F);
    return color;
}

QColor TransferColors::tertiary(const QPalette& palette)
{
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.4F);
    return color;
}

namespace {

QFont scaled(double factor, QFont::Weight weight = QFont::Normal)
{
    QFont font = QApplication::font();
    // A font sized in pixels reports a point size of -1, so 10 points stand in for it. With a 10
    // point application font a factor of 0.85 gives 8.5 points.
    const double base = font.pointSizeF() > 0 ? font.pointSizeF() : 10;
    font.setPointSizeF(base * factor);
    font.setWeight(weight);
    return font;
}

QFont monospaced(double factor)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The size comes from the application font, not from the fixed font, so that monospaced text
    // keeps its proportion to the text around it.
    const double base = QApplication::font().pointSizeF() > 0 ? QApplication::font().pointSizeF() : 10;
    font.setPointSizeF(base * factor);
    return font;
}

} // namespace

QFont TransferFonts::callout()
{
    return scaled(0.95);
}
QFont TransferFonts::caption()
{
    return scaled(0.85);
}
QFont TransferFonts::caption2()
{
    return scaled(0.8);
}
QFont TransferFonts::headline()
{
    return scaled(1.0, QFont::DemiBold);
}
QFont TransferFonts::title2()
{
    return scaled(1.35);
}
QFont TransferFonts::smallControl()
{
    return scaled(0.9);
}
QFont TransferFonts::monospacedCaption()
{
    return monospaced(0.85);
}
QFont TransferFonts::monospacedCaption2()
{
    return monospaced(0.8);
}

void setTextColor(QWidget& widget, const QColor& color)
{
    QPalette palette = widget.palette();
    // Labels, text views and buttons read different palette roles, so all three are set. Without a
    // colour group setColor() covers the disabled and inactive states too: a disabled widget does
    // not turn grey by itself afterwards.
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    widget.setPalette(palette);
}

namespace {

// All symbols are drawn in a 16 × 16 box.
constexpr double box = 16;

QPolygonF octagon(double inset)
{
    QPolygonF shape;
    // The inset is measured to the flat sides, the radius to the corners, hence the division. An
    // inset of 1 gives 7 / cos(22.5°) ≈ 7.58; starting at 22.5°, the first corner lies at about
    // (15, 10.9), so the right side stands upright at x = 15.
    const double radius = (box / 2 - inset) / std::cos(std::numbers::pi / 8);
    for (int k = 0; k < 8; ++k) {
        const double angle = std::numbers::pi / 8 + k * std::numbers::pi / 4;
        shape << QPointF(box / 2 + radius * std::cos(angle), box / 2 + radius * std::sin(angle));
    }
    return shape;
}

// Draws with the pen the caller has set. `half` is the reach from the centre: 4.5 runs from 3.5 to
// 12.5 both ways.
void cross(QPainter& p, double half)
{
    const QPointF c(box / 2, box / 2);
    p.drawLine(c + QPointF(-half, -half), c + QPointF(half, half));
    p.drawLine(c + QPointF(-half, half), c + QPointF(half, -half));
}

void exclamation(QPainter& p, double top, double bottom)
{
    // The stroke stops 2.6 above the dot to leave a gap: with a bottom of 12.2 it ends at 9.6. The
    // dot is a single point, made round and visible by the pen's width and round cap.
    p.drawLine(QPointF(box / 2, top), QPointF(box / 2, bottom - 2.6));
    p.drawPoint(QPointF(box / 2, bottom));
}

void chevron(QPainter& p, QPointF a, QPointF tip, QPointF b)
{
    // The path stays open, yet a brush would still fill the area between its arms. The outlined
    // chevrons therefore count on the painter having no brush set.
    QPainterPath path(a);
    path.lineTo(tip);
    path.lineTo(b);
    p.drawPath(path);
}

// The filled symbols: a coloured disc, triangle or octagon with a white mark knocked out of it. False
// for the others.
bool drawFilled(QPainter& p, Symbol symbol, const QColor& color)
{
    const QColor knockout(255, 255, 255);
    QPen inner(knockout, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    const QRectF circle(1, 1, box - 2, box - 2);
    switch (symbol) {
    case Symbol::checkmarkCircleFill:
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(circle);
        p.setPen(inner);
        chevron(p, {4.6, 8.2}, {7.0, 10.6}, {11.4, 5.6});
        return true;
    case Symbol::exclamationTriangleFill: {
        QPolygonF triangle;
        triangle << QPointF(box / 2, 1) << QPointF(box - 0.5, box - 1.5) << QPointF(0.5, box - 1.5);
        // A pen in the fill's own colour rounds the triangle's corners, which a bare polygon would
        // leave sharp.
        p.setPen(QPen(color, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(color);
        p.drawPolygon(triangle);
        p.setPen(inner);
        exclamation(p, 5.5, 12.2);
        return true;
    }
    case Symbol::xmarkOctagonFill:
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPolygon(octagon(1));
        p.setPen(inner);
        cross(p, 2.8);
        return true;
    case Symbol::exclamationOctagonFill:
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPolygon(octagon(1));
        p.setPen(inner);
        exclamation(p, 4.2, 11.6);
        return true;
    case Symbol::minusCircleFill:
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(circle);
        p.setPen(inner);
        p.drawLine(QPointF(4.8, box / 2), QPointF(box - 4.8, box / 2));
        return true;
    case Symbol::pauseCircleFill:
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(circle);
        p.setPen(inner);
        p.drawLine(QPointF(6.4, 5), QPointF(6.4, 11));
        p.drawLine(QPointF(9.6, 5), QPointF(9.6, 11));
        return true;
    default:
        // Nothing has been painted or set on the painter at this point, so draw() can pass it on
        // to drawOutlined() as it came.
        return false;
    }
}

// The symbols drawn in lines, and the play and pause buttons.
void drawOutlined(QPainter& p, Symbol symbol, const QColor& color)
{
    QPen line(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    const QRectF circle(1, 1, box - 2, box - 2);
    switch (symbol) {
    case Symbol::infoCircle:
        p.setPen(QPen(color, 1.3));
        p.setBrush(Qt::NoBrush);
        // Half of the pen's width falls outside the path. Drawn half a unit further in, the ring's
        // outer edge lies at 1.5 - 0.65 = 0.85, close to the edge of the filled discs.
        p.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
        p.setPen(line);
        p.drawLine(QPointF(box / 2, 7.2), QPointF(box / 2, 11.6));
        p.drawPoint(QPointF(box / 2, 4.6));
        return;
    case Symbol::playFill: {
        QPolygonF triangle;
        triangle << QPointF(4, 2.5) << QPointF(13, box / 2) << QPointF(4, box - 2.5);
        p.setPen(QPen(color, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(color);
        p.drawPolygon(triangle);
        return;
    }
    case Symbol::pauseFill:
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(QRectF(3.5, 2.5, 3.2, 11), 1, 1);
        p.drawRoundedRect(QRectF(9.3, 2.5, 3.2, 11), 1, 1);
        return;
    case Symbol::xmark:
        p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap));
        cross(p, 4.5);
        return;
    case Symbol::xmarkCircle:
        p.setPen(QPen(color, 1.3));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
        p.setPen(QPen(color, 1.4, Qt::SolidLine, Qt::RoundCap));
        cross(p, 2.6);
        return;
    case Symbol::chevronUp:
        p.setPen(line);
        chevron(p, {3.5, 10.5}, {box / 2, 5.5}, {12.5, 10.5});
        return;
    case Symbol::chevronDown:
        p.setPen(line);
        chevron(p, {3.5, 5.5}, {box / 2, 10.5}, {12.5, 5.5});
        return;
    case Symbol::chevronRight:
        p.setPen(line);
        chevron(p, {5.5, 3.5}, {10.5, box / 2}, {5.5, 12.5});
        return;
    case Symbol::arrowLeftRight:
        p.setPen(QPen(color, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(2, 5.5), QPointF(13.5, 5.5));
        chevron(p, {5, 2.5}, {2, 5.5}, {5, 8.5});
        p.drawLine(QPointF(2.5, 10.5), QPointF(14, 10.5));
        chevron(p, {11, 7.5}, {14, 10.5}, {11, 13.5});
        return;
    default:
        return;
    }
}

void draw(QPainter& p, Symbol symbol, const QColor& color)
{
    if (!drawFilled(p, symbol, color)) {
        drawOutlined(p, symbol, color);
    }
}

} // namespace

QIcon symbolIcon(Symbol symbol, const QColor& color, int size)
{
    static QHash<QString, QIcon> made;
    // The key holds everything the drawing depends on. Entries are kept until the program ends,
    // one for each combination asked for, so a colour that changes continuously would make the
    // cache grow.
    const QString key = QStringLiteral("%1/%2/%3").arg(static_cast<int>(symbol)).arg(color.rgba()).arg(size);
    if (auto found = made.constFind(key); found != made.constEnd()) {
        return *found;
    }
    QIcon icon;
    for (int scale : {1, 2}) {
        QPixmap pixmap(size * scale, size * scale);
        pixmap.setDevicePixelRatio(scale);
        // A new pixmap's contents are undefined; without this the background could show garbage.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // The pixel ratio already accounts for the density, so only the size counts here. Size 24
        // at ratio 2 is a 48 pixel pixmap, painted in coordinates from 0 to 24, with a factor of
        // 1.5.
        painter.scale(size / box, size / box);
        draw(painter, symbol, color);
        // Painting ends before the icon takes its copy of the pixmap.
        painter.end();
        icon.addPixmap(pixmap);
    }
    made.insert(key, icon);
    return icon;
}

void setIconOnce(QAbstractButton& button, const QIcon& icon)
{
    // The keys tell whether both are copies of one icon, not whether they look alike: two icons
    // built separately from the same picture count as different and are set. Icons kept from
    // symbolIcon() pass the test.
    if (button.icon().cacheKey() != icon.cacheKey()) {
        button.setIcon(icon);
    }
}

void setPixmapOnce(QLabel& label, const QPixmap& pixmap)
{
    if (label.pixmap().cacheKey() != pixmap.cacheKey()) {
        label.setPixmap(pixmap);
    }
}

} // namespace sorvel::app
