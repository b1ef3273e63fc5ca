/*
 * Maps each tint to a colour: green, amber and red are fixed values, while accent and none are
 * read from the given palette and follow it.
 */
#include "Sorvel/Widgets/Tint.h"

#include <QPalette>

namespace sorvel::app {

QColor tintColor(Tint tint, const QPalette& palette)
{
    switch (tint) {
    case Tint::green:
        return QColor(0x2e, 0xa0, 0x43);
    case Tint::amber:
        return QColor(0xf0, 0x9a, 0x00);
    case Tint::accent:
        return palette.color(QPalette::Highlight);
    case Tint::red:
        return QColor(0xd7, 0x2c, 0x2c);
    case Tint::none:
        break;
    }
    return palette.color(QPalette::Text);
}

} // namespace sorvel::app
