#include "Sorvel/Transfers/TransferWindowGeometry.h"

#include <algorithm>
#include <cmath>

#include "Sorvel/Window/WindowFrameRestoration.h"

namespace sorvel::app::TransferWindowGeometry {

double fittedContentHeight(double cards, double footer, double notice, double visibleHeight,
                           double titleBarHeight)
{
    double target = std::ceil(footer + std::ceil(cards) + notice);
    target = std::max(target, minimumContentSize.height());
    if (visibleHeight > 0) {
        target = std::min(target, visibleHeight - titleBarHeight - topMargin);
    }
    return target;
}

QRectF fittedFrame(const QRectF& frame, double currentContentHeight, double targetContentHeight,
                   const QRectF& visible)
{
    QRectF next = frame;
    next.setHeight(frame.height() + (targetContentHeight - currentContentHeight));
    if (visible.height() > 0 && next.bottom() > visible.bottom() - bottomMargin) {
        next.moveTop(next.top() - (next.bottom() - (visible.bottom() - bottomMargin)));
    }
    return next;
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
        const double area = WindowFrame::overlap(frame, screens[i]);
        if (area > bestArea) {
            best = i;
            bestArea = area;
        }
    }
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
