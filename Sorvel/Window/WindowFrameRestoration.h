// Saved frames for real windows: the screens as the fitting in Sorvel/State/WindowFrame.h sees them,
// the frame string of a window, and the placing of a window at a saved frame. The main window, the
// other browser windows, the transfers window and the disk-usage window all go through here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <QRect>
#include <vector>

#include "Sorvel/State/WindowFrame.h"
#include "Sorvel/Widgets/FrameOnScreen.h"

class QWidget;

namespace sorvel::app {

// The screens of the running display, in Qt's order (the primary screen first).
std::vector<ScreenArea> currentScreenAreas();

// The frame string of a top-level window: its position and size, then the rectangle of its screen.
// Where windows cannot be placed their positions are unknown: the string keeps the position the window
// was last restored at, or holds its size alone.
std::string savedFrame(const QWidget& window);

// The window's frame as the log writes it, with "-" for a position that is unknown.
std::string frameLogText(const QWidget& window);

// Places a top-level window at a saved frame fitted to the current screens and the window's minimum
// size. Where nothing fits (no frame in the string, or it lies on no screen) the saved size alone is
// applied and the window manager places the window; that is logged as "Window frame restored on the
// main display". On Wayland, where clients cannot place their windows, only the size is restored, and
// the fitted position is kept for the window's saved frame.
void restoreFrame(QWidget& window, const std::string& saved);

// Centres the window on the available area of its screen (the primary one before it has one); a window
// larger than that area keeps its top left on it, where its title bar and menus are.
void centreOnScreen(QWidget& window);

// Whether a window of at least `minimumSize` can open at a saved frame: its size is that large, and a
// frame with a position meets the available area of a screen (a size alone fits any screen).
bool savedFrameUsable(std::string_view saved, const QSizeF& minimumSize, const std::vector<ScreenArea>& screens);

} // namespace sorvel::app
