// The transfers window's geometry as plain arithmetic over rectangles and screen descriptions, so
// that each rule is testable without a display: the height fitted to the content, whether a saved
// frame can be used, and where the window goes on the screen the user works on. Qt coordinates: the
// origin at the top left, y growing downwards.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include <QRectF>
#include <QSizeF>

#include "Sorvel/State/WindowFrame.h"

namespace sorvel::app::TransferWindowGeometry {

inline constexpr QSizeF defaultContentSize{560, 460};
inline constexpr QSizeF minimumContentSize{460, 260};
// What the fitted height leaves free: below the screen's top (beyond the title bar), and above its
// bottom edge.
inline constexpr double topMargin = 16;
inline constexpr double bottomMargin = 8;

// The content height for measured card, footer and notice heights: the whole of them, rounded up, at
// least the minimum height, and on a screen of `visibleHeight` (0 when unknown) no more than what fits
// below its top with the title bar. The screen's cap wins over the minimum.
double fittedContentHeight(double cards, double footer, double notice, double visibleHeight,
                           double titleBarHeight);

// What the window leaves free beside or below the main window's menus.
inline constexpr double menusGap = 8;

// The window's frame for a new content height: the top edge, left edge and width stay; when the
// bottom would come closer than the margin to the visible area's bottom (an empty area when unknown),
// the window moves up instead, keeping the height, but its top goes no higher than `highestTop`; what
// still does not fit makes it shorter.
QRectF fittedFrame(const QRectF& frame, double currentContentHeight, double targetContentHeight,
                   const QRectF& visible, double highestTop = -1e9);

// The window never covers the main window's title bar, menu bar and toolbar: `menus` is that band,
// across the main window's frame from its top to the toolbar's bottom (empty when there is no main
// window). A frame that meets it moves beside the main window, to its right or else its left, where the
// visible area has room for its width; otherwise below the band, shortened to end the bottom margin
// above the area's bottom, but no shorter than `minimumHeight`. A frame clear of the band stays.
QRectF clearOfMenus(const QRectF& frame, const QRectF& menus, const QRectF& visible, double minimumHeight);

// How high a growing window's top may go: the visible area's top, or just below the menus where the
// window stands across their width; never lower than the top it has.
double highestTop(const QRectF& frame, const QRectF& menus, const QRectF& visible);

// Whether a saved frame string is used as it stands: it holds a frame whose content size is at
// least the minimum, and the frame meets the available area of a screen (a size alone, saved where
// the position was unknown, needs a screen). Otherwise the window opens at the centred default size.
bool savedFrameUsable(std::string_view saved, const std::vector<ScreenArea>& screens);

// The window's frame centred on the reference screen's available area, no larger than that area;
// none when the window already stands mostly on the reference screen (the screen holding the largest
// part of it, the earlier on equal parts, is the reference screen, and it holds some of it).
std::optional<QRectF> placementOnScreen(const QRectF& frame, const std::vector<ScreenArea>& screens,
                                        std::size_t referenceScreen);

} // namespace sorvel::app::TransferWindowGeometry
