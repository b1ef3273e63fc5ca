/*
 * Supplies the views with colours, fonts and small helpers, so that they share one look. The text
 * tones are the palette's window-text colour at falling opacity and follow the theme, while amber,
 * red, green and the category colours are fixed. Nothing is cached: each call works from the
 * palette or font passed in, so a view that asks again while painting picks up a changed theme.
 */
#include "SorvelDiskUsageUI/Views/DiskUsageStyle.h"

#include <algorithm>

#include <QFrame>

namespace sorvel::diskusage::DiskUsageStyle {

QColor categoryColor(FileCategory category)
{
    const CategoryRGB c = rgb(category);
    return QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue));
}

// Picks dark or white text by the weighted brightness of the category's colour. The weights add up
// to 1, so white scores 1 and gets dark text, while a middle grey of 0.5 stays under the limit and
// gets white.
QColor labelColor(FileCategory category)
{
    const CategoryRGB c = rgb(category);
    const double luminance = 0.2126 * c.red + 0.7152 * c.green + 0.0722 * c.blue;
    return luminance > 0.6 ? QColor(0, 0, 0, 217) : QColor(Qt::white);
}

namespace {
QColor withAlpha(QColor color, double alpha)
{
    // Replaces the colour's alpha and does not multiply it, so a palette colour that is already
    // translucent ends up at exactly the given value.
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}
} // namespace

QColor primary(const QPalette& palette)
{
    return palette.color(QPalette::WindowText);
}
QColor secondary(const QPalette& palette)
{
    return withAlpha(palette.color(QPalette::WindowText), 0.62);
}
QColor tertiary(const QPalette& palette)
{
    return withAlpha(palette.color(QPalette::WindowText), 0.42);
}
QColor quaternary(const QPalette& palette)
{
    return withAlpha(palette.color(QPalette::WindowText), 0.16);
}
QColor accent(const QPalette& palette)
{
    return palette.color(QPalette::Highlight);
}
QColor amber()
{
    return QColor(0xF5, 0x9E, 0x0B);
}
QColor red()
{
    return QColor(0xD9, 0x30, 0x25);
}
QColor green()
{
    return QColor(0x2E, 0x9E, 0x44);
}

QFont font(const QFont& base, TextStyle style, QFont::Weight weight)
{
    QFont f = base;
    // pointSizeF() is -1 for a font whose size was set in pixels; 10 then stands in as the base.
    const qreal size = base.pointSizeF() > 0 ? base.pointSizeF() : 10;
    qreal scale = 1;
    switch (style) {
    case TextStyle::caption2:
        scale = 0.8;
        break;
    case TextStyle::caption:
        scale = 0.87;
        break;
    case TextStyle::callout:
        scale = 0.95;
        break;
    case TextStyle::body:
        scale = 1;
        break;
    case TextStyle::headline:
        scale = 1;
        // A headline is at least DemiBold, yet a heavier weight asked for by the caller is kept.
        weight = std::max(weight, QFont::DemiBold);
        break;
    case TextStyle::title2:
        scale = 1.45;
        break;
    }
    // Small styles stop at 6 points: a base of 7 in caption2 would be 5.6 and becomes 6.
    f.setPointSizeF(std::max<qreal>(6, size * scale));
    f.setWeight(weight);
    return f;
}

QFont monospacedDigits(QFont font)
{
    // The desktop's sans-serif faces (DejaVu Sans, Cantarell, Noto Sans) draw their digits one width by
    // default, and Qt 6.4 has no way to ask for the tabular feature; tabular figures need nothing more.
    return font;
}

QString text(const std::string& utf8)
{
    // The length is passed along, so the text is not cut at an embedded null character.
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// The parent must not be null, as its palette is read here; it also owns the returned line.
QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    QPalette palette = line->palette();
    // A plain frame draws its line in the WindowText colour, so that role is overridden. The tone
    // is taken once, at creation, and does not follow later changes of the parent's palette.
    palette.setColor(QPalette::WindowText, quaternary(parent->palette()));
    line->setPalette(palette);
    return line;
}

} // namespace sorvel::diskusage::DiskUsageStyle
