// The named colours, fonts and symbols that the sheets and the operation views share, so that one
// "warning colour" or "caption font" looks the same in every one of them.
#pragma once

#include <initializer_list>

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QBoxLayout;
class QLabel;
class QWidget;

namespace sorvel::app::SheetStyle {

// The colour between red and yellow that marks a warning.
QColor warning();
QColor red();
QColor green();
// Text of lesser weight: secondary lines, counts, sizes.
QColor secondaryText(const QWidget& widget);

// Relative to the application's font: headline (bold), callout, caption and caption 2 (smaller).
QFont headline();
QFont callout();
QFont caption();
QFont caption2();

// The first icon the theme has of `names` (themes name one symbol differently); a null icon otherwise.
QIcon symbol(std::initializer_list<const char*> names);
// The symbol at `size` pixels, drawn in `color`.
QPixmap tinted(const QIcon& icon, int size, const QColor& color);
// A label showing the symbol in `color` at `size` pixels, with `fallback` as its text when the theme has none.
QLabel* symbolLabel(std::initializer_list<const char*> names, int size, const QString& fallback,
                    const QColor& color, QWidget* parent = nullptr);

// The header row of a sheet: the symbol at 30 pixels beside a headline over a secondary line, whose
// labels are returned for the view to fill.
struct SheetHeader {
    QLabel* headline;
    QLabel* detail;
};
SheetHeader addSheetHeader(QBoxLayout& column, std::initializer_list<const char*> symbolNames,
                           const QString& fallback, const QColor& color, const QFont& detailFont,
                           QWidget& parent);

// Sets the label's text colour.
void setTextColor(QWidget& widget, const QColor& color);

} // namespace sorvel::app::SheetStyle
