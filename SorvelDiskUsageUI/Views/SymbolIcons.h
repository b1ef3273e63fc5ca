// The window's icons, named by the symbol names its design uses ("folder.fill", "chevron.down"): one
// table maps each to the desktop's freedesktop icon, and the module's own SVG stands in where the icon
// theme has none. Tinted icons are drawn as a single colour through the icon's shape.
#pragma once

#include <string_view>

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace sorvel::diskusage::SymbolIcons {

// The freedesktop name of a symbol; empty for a symbol the table lacks.
std::string_view themeName(std::string_view symbol);
QIcon icon(std::string_view symbol);
// The icon at `size` points (at the device pixel ratio) in one colour.
QPixmap tinted(std::string_view symbol, const QColor& color, int size, qreal devicePixelRatio = 1);

} // namespace sorvel::diskusage::SymbolIcons
