/*
 * Pure functions that turn measured heights, rectangles and screen areas into a height or a frame;
 * they keep no state between calls. The height from fittedContentHeight() is what fittedFrame()
 * takes as its target, and highestTop() gives the limit for how far that growth may push the
 * window up. clearOfMenus() and highestTop() use the same gap under the menus, so a window put
 * below them may stay at that top while it grows.
 */
#include "Sorvel/Transfers/TransferWindowGeometry.h"

#include <algorithm>
#include <cmath>

#include "Sorvel/Window/WindowFrameRestoration.h"

namespace sorvel::app::TransferWindowGeometry {

double fittedContentHeight(double cards, double footer, double notice, double visibleHeight,
                           double titleBarHeight)
{
    // Cards of 300.2 and a footer of 45.5 give ceil(45.5 + 301) = 347.
    double target = std::ceil(footer + std::ceil(cards) + notice);
    target = std::max(target, minimumContentSize.height());
    if (visibleHeight > 0) {
        target = std::min(target, visibleHeight - titleBarHeight - topMargin);
    }
    return target;
}

QRectF fittedFrame(const QRectF& frame, double currentContentHeight, double targetContentHeight,
                   const QRectF& visible, double highestTop)
{
    QRectF next = frame;
    // The frame may include a title bar that the content height leaves out, so the difference is
    // added, not the target itself.
    next.setHeight(frame.height() + (targetContentHeight - currentContentHeight));
    const double lowestBottom = visible.bottom() - bottomMargin;
    if (visible.height() > 0 && next.bottom() > lowestBottom) {
        // With the lowest bottom at 992, a frame from 600 to 1100 moves up by 108 to 492. If
        // highestTop is 550 it stops there, and the next line cuts the bottom from 1050 to 992.
        // The inner min keeps a window that already stands above the limit from being pushed down.
        next.moveTop(std::max(next.top() - (next.bottom() - lowestBottom), std::min(highestTop, frame.top())));
        next.setBottom(std::min(next.bottom(), lowestBottom));
    }
    return next;
}

QRectF clearOfMenus(const QRectF& frame, const QRectF& menus, const QRectF& visible, double minimumHeight)
{
    if (menus.isEmpty() || !frame.intersects(menus)) {
        return frame;
    }
    QRectF placed = frame;
    const bool roomRight = menus.right() + menusGap + frame.width() <= visible.right();
    const bool roomLeft = menus.left() - menusGap - frame.width() >= visible.left();
    if (roomRight || roomLeft) {
        placed.moveLeft(roomRight ? menus.right() + menusGap : menus.left() - menusGap - frame.width());
        // The inner max keeps the upper bound from falling below the lower one when the frame is
        // taller than the area; std::clamp is undefined for reversed bounds.
        placed.moveTop(std::clamp(frame.top(), visible.top(), std::max(visible.top(), visible.bottom() - frame.height())));
        return placed;
    }
    placed.moveLeft(std::clamp(frame.left(), visible.left(), std::max(visible.left(), visible.right() - frame.width())));
    placed.moveTop(menus.bottom() + menusGap);
    const double room = visible.bottom() - bottomMargin - placed.top();
    placed.setHeight(std::max(std::min(frame.height(), room), minimumHeight));
    return placed;
}

double highestTop(const QRectF& frame, const QRectF& menus, const QRectF& visible)
{
    const bool acrossMenus = !menus.isEmpty() && frame.left() < menus.right() && frame.right() > menus.left();
    const double top = acrossMenus ? menus.bottom() + menusGap : visible.top();
    return std::min(top, frame.top());
}

bool savedFrameUsable(std::string_view saved, const std::vector<ScreenArea>& screens)
{
    return app::savedFrameUsable(saved, minimumContentSize, screens);
}

std::optional<QRectF> placementOnScreen(const QRectF& frame, const std::vector<ScreenArea>& screens,
                                        std::size_t referenceScreen)
{
    if (referenceScreen >= screens.size()) {
        return std::nullopt;
    }
    std::size_t best = 0;
    double bestArea = 0;
    for (std::size_t i = 0; i < screens.size(); ++i) {
        // The strict comparison below keeps the earlier screen on equal areas.
        const double area = WindowFrame::overlap(frame, screens[i]);
        if (area > bestArea) {
            best = i;
            bestArea = area;
        }
    }
    // `best` starts at 0, so without the area test a frame off every screen would pass for one
    // standing on screen 0.
    if (best == referenceScreen && bestArea > 0) {
        return std::nullopt;
    }
    const QRectF& visible = screens[referenceScreen].available;
    QSizeF size(std::min(visible.width(), frame.width()), std::min(visible.height(), frame.height()));
    QRectF placed(QPointF(0, 0), size);
    placed.moveCenter(visible.center());
    return placed;
}

} // namespace sorvel::app::TransferWindowGeometry
