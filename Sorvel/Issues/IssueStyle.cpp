/*
 * Maps a banner's kind to a colour and an icon, and adjusts the palette or font of single widgets.
 * The functions keep no state and don't depend on one another.
 */
#include "Sorvel/Issues/IssueStyle.h"

#include <QLabel>
#include <QPushButton>

#include "Sorvel/Widgets/ThemedIcon.h"
#include "Sorvel/Widgets/Tint.h"

namespace sorvel::app {

QColor kindColor(Banner::Kind kind, const QPalette& palette)
{
    // The red is fixed and ignores the palette. Information leaves the switch for the last return,
    // so every path yields a colour.
    switch (kind) {
    case Banner::Kind::error:
        return QColor(0xd9, 0x2d, 0x20);
    case Banner::Kind::warning:
        return tintColor(Tint::amber, palette);
    case Banner::Kind::info:
        break;
    }
    return tintColor(Tint::accent, palette);
}

QIcon kindIcon(Banner::Kind kind)
{
    switch (kind) {
    case Banner::Kind::error:
        return themed({"dialog-error", "dialog-error-symbolic"}, QStyle::SP_MessageBoxCritical);
    case Banner::Kind::warning:
        return themed({"dialog-warning", "dialog-warning-symbolic"}, QStyle::SP_MessageBoxWarning);
    case Banner::Kind::info:
        break;
    }
    return themed({"dialog-information", "dialog-information-symbolic"}, QStyle::SP_MessageBoxInformation);
}

void tint(QLabel& label, double alpha)
{
    // Changes a copy and sets it back, which affects this label alone. The alpha is replaced, not
    // multiplied, so repeated calls don't fade the text further.
    auto palette = label.palette();
    auto color = palette.color(QPalette::WindowText);
    color.setAlphaF(alpha);
    palette.setColor(QPalette::WindowText, color);
    label.setPalette(palette);
}

QPushButton* smallButton(const QString& title, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    auto font = button->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    button->setFont(font);
    return button;
}

} // namespace sorvel::app
