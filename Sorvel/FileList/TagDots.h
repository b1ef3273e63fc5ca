// The coloured dots that stand for an item's Finder tags beside its name, and the single swatch of
// one tag colour in the tag menus and the sidebar. Both are drawn as vectors when they are painted,
// so they stay sharp at any scale.
#pragma once

#include <optional>
#include <vector>

#include <QColor>
#include <QIcon>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include "SorvelBase/Model/FinderTag.h"

class QPainter;

namespace sorvel::app {

// The colour each tag colour is drawn in; clear for `none`.
QColor tagColor(TagColor color);

namespace TagDots {

struct Image {
    struct Dot {
        QRectF rect; // inside the image, origin at its top left
        QColor color;
        bool operator==(const Dot&) const = default;
    };
    QSizeF size;
    std::vector<Dot> dots;

    // Draws the dots with their top-left corner at `origin`, each outlined with a 1-point line in
    // `outline` (the background behind them) so that overlapping dots stay apart.
    void paint(QPainter& painter, QPointF origin, const QColor& outline) const;
};

// One dot per coloured tag, the first three at most, each overlapping the one before by 0.45 of the
// diameter; none when no tag has a colour.
std::optional<Image> image(const std::vector<FinderTag>& tags, qreal diameter);
// A filled disc of the colour, or an empty grey ring for `none`, `diameter` points across.
QIcon swatch(TagColor color, qreal diameter);

} // namespace TagDots

} // namespace sorvel::app
