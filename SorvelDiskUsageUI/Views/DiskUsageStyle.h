// The look the window's views share: category colours as sRGB, the label colour that reads on a
// category's fill, the text styles (caption, callout, headline) derived from the application font,
// and the foreground levels (primary, secondary, tertiary, quaternary) of the palette.
#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

#include "SorvelDiskUsage/Categories/FileCategory.h"

class QFrame;
class QWidget;

namespace sorvel::diskusage::DiskUsageStyle {

QColor categoryColor(FileCategory category);
// Dark text on a light fill (luminance above 0.6), else white.
QColor labelColor(FileCategory category);

// The palette's text colour at the opacity of each level.
QColor primary(const QPalette& palette);
QColor secondary(const QPalette& palette);
QColor tertiary(const QPalette& palette);
QColor quaternary(const QPalette& palette);
QColor accent(const QPalette& palette);
QColor amber();
QColor red();
QColor green();

enum class TextStyle { caption2, caption, callout, body, headline, title2 };
QFont font(const QFont& base, TextStyle style, QFont::Weight weight = QFont::Normal);
// Digits of one width, for figures that change while they are read.
QFont monospacedDigits(QFont font);

QString text(const std::string& utf8);

// A one-pixel horizontal rule in the quaternary colour, between the window's bands.
QFrame* divider(QWidget* parent);

} // namespace sorvel::diskusage::DiskUsageStyle
