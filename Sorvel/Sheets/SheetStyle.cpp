/*
 * Builds the look of the sheets from the application's font, a widget's own palette and the icon
 * theme, with three fixed colours for meaning. The named fonts scale the application font by a
 * factor, and a symbol is a theme icon reduced to its shape and filled with one colour. The header
 * row puts these together: a symbol beside two labels, which it returns empty.
 */
#include "Sorvel/Sheets/SheetStyle.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPalette>

#include "Sorvel/Widgets/ThemedIcon.h"

namespace sorvel::app::SheetStyle {

QColor warning()
{
    return QColor(0xe6, 0x7e, 0x00);
}

QColor red()
{
    return QColor(0xd7, 0x2c, 0x2c);
}

QColor green()
{
    return QColor(0x2e, 0xa0, 0x43);
}

QColor secondaryText(const QWidget& widget)
{
    auto color = widget.palette().color(QPalette::WindowText);
    // Opacity rather than a fixed grey, so the text suits a light or a dark palette.
    color.setAlphaF(0.6f);
    return color;
}

namespace {

QFont scaled(double factor, QFont::Weight weight)
{
    QFont font = QApplication::font();
    // A font sized in pixels reports a point size of -1, hence the second branch. At a factor of
    // 0.78 a 9-pixel font would come to 7 and is held at 8.
    if (font.pointSizeF() > 0) {
        font.setPointSizeF(font.pointSizeF() * factor);
    } else if (font.pixelSize() > 0) {
        font.setPixelSize(std::max(8, static_cast<int>(font.pixelSize() * factor)));
    }
    font.setWeight(weight);
    return font;
}

} // namespace

QFont headline()
{
    return scaled(1.0, QFont::Bold);
}

QFont callout()
{
    return scaled(0.95, QFont::Normal);
}

QFont caption()
{
    return scaled(0.85, QFont::Normal);
}

QFont caption2()
{
    return scaled(0.78, QFont::Normal);
}

QIcon symbol(std::initializer_list<const char*> names)
{
    return themed(names);
}

QPixmap tinted(const QIcon& icon, int size, const QColor& color)
{
    // The symbol's shape in the colour asked for, as a symbol drawn in that colour would be.
    QPixmap pixmap = icon.pixmap(size, size);
    QPainter painter(&pixmap);
    // SourceIn keeps the pixmap's transparency and replaces its colours, so the fill stays inside
    // the symbol.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
    return pixmap;
}

QLabel* symbolLabel(std::initializer_list<const char*> names, int size, const QString& fallback,
                    const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    auto icon = symbol(names);
    if (!icon.isNull()) {
        label->setPixmap(tinted(icon, size, color));
    } else {
        QFont font = QApplication::font();
        // Multiplied first, then divided in whole numbers: a size of 30 gives 22 pixels, which
        // leaves some room around the text in the square.
        font.setPixelSize(size * 3 / 4);
        font.setBold(true);
        label->setFont(font);
        label->setText(fallback);
        setTextColor(*label, color);
    }
    label->setFixedSize(size, size);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

SheetHeader addSheetHeader(QBoxLayout& column, std::initializer_list<const char*> symbolNames,
                           const QString& fallback, const QColor& color, const QFont& detailFont, QWidget& parent)
{
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(symbolLabel(symbolNames, 30, fallback, color, &parent), 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    SheetHeader labels{new QLabel(&parent), new QLabel(&parent)};
    labels.headline->setFont(headline());
    labels.headline->setWordWrap(true);
    labels.detail->setFont(detailFont);
    labels.detail->setWordWrap(true);
    setTextColor(*labels.detail, secondaryText(parent));
    titles->addWidget(labels.headline);
    titles->addWidget(labels.detail);
    header->addLayout(titles, 1);
    column.addLayout(header);
    return labels;
}

void setTextColor(QWidget& widget, const QColor& color)
{
    // Labels draw with WindowText, input fields and lists with Text; the other roles keep the
    // widget's values.
    auto palette = widget.palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget.setPalette(palette);
}

} // namespace sorvel::app::SheetStyle
