// The tints of the sidebar's accessories and of the issues' banners.
#pragma once

#include <QColor>

class QPalette;

namespace sorvel::app {

enum class Tint { none, green, amber, accent, red };

// The colours of the tints on this palette; amber lies between red and yellow.
QColor tintColor(Tint tint, const QPalette& palette);

} // namespace sorvel::app
