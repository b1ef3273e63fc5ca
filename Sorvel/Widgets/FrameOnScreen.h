// Every window's frame on the screen: whether the program can place its windows at all, and the check
// that keeps the whole frame of a shown window, title bar included, on its screen.
#pragma once

#include <optional>

#include <QRect>

class QWidget;

namespace sorvel::app {

// The one rule that keeps a window's frame (title bar included) on its screen: `frame` no larger than
// `area`, nor smaller than `minimum` (a frame's minimum), moved onto `area` where it lies partly off it.
QRect frameOnScreen(const QRect& frame, const QRect& area, const QSize& minimum);

// Keeps the whole frame of a window, title bar included, on the available area of its screen each time
// the program shows it: once the window is shown and framed, a window larger than that area shrinks to
// fit (never below its minimum size) and moves onto it, and one that lies partly off it moves onto it;
// one that lies on it is left alone. Every window goes through here, opened at its default frame or at
// a saved one (the transfers window, which fits its height to its cards, applies frameOnScreen as it
// fits): the fitting of a saved frame cannot know the title bar the window manager adds. That
// manager frames a shown window a moment later, so the check waits for the frame, a second at most (a
// display without a manager frames nothing: the window alone must fit).
void keepFrameOnScreen(QWidget& window);
// The position and size keepFrameOnScreen gave the window when it was last shown; none while it changed
// nothing.
std::optional<QRect> fittedFrame(const QWidget& window);

// Whether windows can be placed by the program (not on Wayland).
bool windowsCanBePlaced();

} // namespace sorvel::app
