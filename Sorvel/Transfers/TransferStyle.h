// The look the transfers window shares among its views: the small symbols, the named colours and the
// text styles. The symbols are drawn here rather than taken from the icon theme: a theme may lack one,
// or draw it in its own colour, and a status icon that goes missing or loses its colour says nothing.
#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPalette>

class QAbstractButton;
class QLabel;
class QWidget;

namespace sorvel::app {

enum class Symbol {
    checkmarkCircleFill,
    exclamationTriangleFill,
    xmarkOctagonFill,
    exclamationOctagonFill,
    minusCircleFill,
    pauseCircleFill,
    infoCircle,
    playFill,
    pauseFill,
    xmark,
    xmarkCircle,
    chevronUp,
    chevronDown,
    chevronRight,
    arrowLeftRight,
};

namespace TransferColors {
// Between red and yellow, as warnings are drawn.
QColor warning();
QColor red();
QColor green();
// The text colour of the palette at the opacity of secondary and tertiary text.
QColor secondary(const QPalette& palette);
QColor tertiary(const QPalette& palette);
} // namespace TransferColors

// The text styles, from the application font: the body text's size is 100 %.
namespace TransferFonts {
QFont callout();
QFont caption();
QFont caption2();
QFont headline();
QFont title2();
// The font of small controls (buttons of the footer, the problem list and the remedies).
QFont smallControl();
QFont monospacedCaption();
QFont monospacedCaption2();
} // namespace TransferFonts

// Sets the colour of a widget's text.
void setTextColor(QWidget& widget, const QColor& color);

// The symbol in `color`, drawn for a square of `size` device-independent pixels at every scale. The
// same arguments give the same icon, so that setting it again changes nothing.
QIcon symbolIcon(Symbol symbol, const QColor& color, int size = 16);

// Set an icon or picture only when it differs from the one shown: setting one always lays its
// widget's parents out again, which views redrawn many times a second cannot afford.
void setIconOnce(QAbstractButton& button, const QIcon& icon);
void setPixmapOnce(QLabel& label, const QPixmap& pixmap);

} // namespace sorvel::app
