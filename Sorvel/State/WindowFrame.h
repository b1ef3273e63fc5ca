// Saved window frames and their fitting to the screens that exist now: a display may be gone, or its
// size or layout changed since the frame was saved. Pure geometry over screen descriptions, so every
// rule is testable without a display; Sorvel/Window/WindowFrameRestoration.h reads the real screens
// and applies the result to a window.
//
// Coordinates are Qt's virtual-desktop coordinates: origin at the top left, y grows downwards. A frame
// is a window's position (the top left of its decorated frame, as QWidget::pos() gives it) and its
// size (QWidget::size()), so that saving and restoring round-trips exactly.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QRectF>
#include <QSizeF>

namespace sorvel::app {

// One screen as the fitting sees it.
struct ScreenArea {
    QRectF frame;     // the whole screen (QScreen::geometry)
    QRectF available; // without panels and docks (QScreen::availableGeometry)
    std::string name; // for the log

    bool operator==(const ScreenArea&) const = default;
};

namespace WindowFrame {

// The height of the band along a frame's top that holds its title bar, and how much of it must stay
// on a screen (or the whole width of a narrower window).
inline constexpr double titleStripHeight = 28;
inline constexpr double titleStripMinimumVisible = 100;

// The pieces of `text`, split at white space, that read as finite decimal numbers, in order; other
// pieces are skipped. Shared by frame strings and the window-move request file.
std::vector<double> numbers(std::string_view text);

// The frame of a saved frame string: its first four numbers as x, y, width and height; none with
// fewer than four.
std::optional<QRectF> parse(std::string_view saved);

// The saved frame string of a frame: "x y w h", followed by the rectangle of the screen that holds it
// when one is given. Whole numbers are written without a fraction.
std::string text(const QRectF& frame, const std::optional<QRectF>& screen = std::nullopt);

// A rectangle as the log writes it: "{{x, y}, {w, h}}".
std::string logText(const QRectF& rect);

// A frame whose position is unknown (a Wayland compositor places windows and never tells where) is
// saved as its size alone, "w h", and logged as "{{-, -}, {w, h}}": never with a position that was not
// applied.
std::string sizeText(const QSizeF& size);
std::string sizeLogText(const QSizeF& size);

// The size a saved string holds: that of its frame, or the two numbers of a size alone; none otherwise.
std::optional<QSizeF> savedSize(std::string_view saved);

// The area a window may cover on a screen: the screen's full width, from the top of its available
// area (below a top panel) down to the screen's bottom edge (a bottom dock or panel counts as usable).
QRectF usableArea(const ScreenArea& screen);

// The area of the intersection of `rect` with the screen's frame; 0 when they do not meet.
double overlap(const QRectF& rect, const ScreenArea& screen);

// The index of the screen that holds the largest part of `rect`: the first screen unless a later one
// holds strictly more. None when there are no screens or `rect` lies on none of them.
std::optional<std::size_t> screenHolding(const QRectF& rect, const std::vector<ScreenArea>& screens);

// The fitted frame of a saved frame string for a window of at least `minimumSize`: on the screen that
// holds most of it, no larger than that screen's usable area, and moved inside that area when its top
// edge lies above it or too little of its title strip would be on it. None when the string holds no
// frame or the frame lies on no screen. Logs "Window frame restored" at debug level.
std::optional<QRectF> restoredFrame(std::string_view saved, const QSizeF& minimumSize,
                                    const std::vector<ScreenArea>& screens);

} // namespace WindowFrame

} // namespace sorvel::app
