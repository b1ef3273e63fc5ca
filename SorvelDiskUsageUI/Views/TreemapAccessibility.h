// The treemap for assistive technologies: one container labelled as the treemap, with a button for
// each top-level tile whose press is the tile's click.
#pragma once

#include <QString>

namespace sorvel::diskusage {

struct TreemapTileModel;

namespace TreemapAccessibility {

// Registers the factory once; the canvas calls it.
void install();
// "a11y.row" with the name, the size and the share.
QString text(const TreemapTileModel& tile);

} // namespace TreemapAccessibility

} // namespace sorvel::diskusage
