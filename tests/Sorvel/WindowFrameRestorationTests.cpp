// Saved frames on real (offscreen) windows: the screens as Qt reports them, a frame string written
// and read back, and the fallbacks when a saved frame fits no screen.
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

#include "Sorvel/Window/WindowFrameRestoration.h"
#include "tests/Support/LogRecorder.h"

using namespace sorvel;
using namespace sorvel::app;

TEST(WindowFrameRestoration, ScreensComeFromQt)
{
    auto areas = currentScreenAreas();
    // Both checks are ASSERTs because areas[0] is read below, and indexing an empty vector would
    // be undefined behaviour.
    ASSERT_EQ(areas.size(), static_cast<std::size_t>(QGuiApplication::screens().size()));
    ASSERT_FALSE(areas.empty());
    const auto* primary = QGuiApplication::primaryScreen();
    // The primary screen has to come first in the list, whatever order Qt reports the others in.
    EXPECT_EQ(areas[0].frame, QRectF(primary->geometry()));
    EXPECT_EQ(areas[0].available, QRectF(primary->availableGeometry()));
    EXPECT_EQ(areas[0].name, primary->name().toStdString());
    EXPECT_TRUE(windowsCanBePlaced());
}

TEST(WindowFrameRestoration, SavedFrameRoundTripsThroughAWindow)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The frame restored below ends at x 340 and y 230, so a screen of this size starting at 0,0
    // holds all of it and nothing has to be moved or shrunk.
    ASSERT_GE(screen.width(), 400);
    ASSERT_GE(screen.height(), 300);
    QWidget window;
    window.setMinimumSize(200, 150);
    // The last four numbers describe a screen and do not affect the placement; savedFrame later
    // writes the geometry of the real primary screen in their place.
    restoreFrame(window, "40 30 300 200 0 0 1920 1080");
    EXPECT_EQ(window.pos(), QPoint(40, 30));
    EXPECT_EQ(window.size(), QSize(300, 200));
    const std::string screenText = WindowFrame::text(QRectF(screen));
    EXPECT_EQ(savedFrame(window), "40 30 300 200 " + screenText);

    QWidget copy;
    restoreFrame(copy, savedFrame(window));
    EXPECT_EQ(copy.pos(), window.pos());
    EXPECT_EQ(copy.size(), window.size());

    // Raised to the window's own minimum size.
    restoreFrame(window, "40 30 100 100");
    EXPECT_EQ(window.size(), QSize(200, 150));
}

TEST(WindowFrameRestoration, FrameOnNoScreenKeepsOnlyItsSize)
{
    // Must exist before the first restoreFrame call, or the count of events at the end would come
    // up short.
    sorvel::testing::LogRecorder log;
    const QSize available = QGuiApplication::primaryScreen()->availableGeometry().size();
    QWidget window;
    // A position unlike any in the saved strings, so a fallback that moved the window would show.
    window.move(10, 20);
    restoreFrame(window, "50000 50000 320 240");
    EXPECT_EQ(window.pos(), QPoint(10, 20));
    EXPECT_EQ(window.size(), QSize(320, 240));
    restoreFrame(window, "50000 50000 90000 90000");
    EXPECT_EQ(window.size(), available);
    QSize before = window.size();
    restoreFrame(window, "not a frame");
    EXPECT_EQ(window.size(), before);
    // A size saved where the position was unknown.
    restoreFrame(window, "330 250");
    EXPECT_EQ(window.size(), QSize(330, 250));
    EXPECT_EQ(window.pos(), QPoint(10, 20));
    auto events = log.withMessage("Window frame restored on the main display");
    // One event for each of the four restoreFrame calls, including the text without numbers that
    // changed nothing.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].level, "info");
    EXPECT_EQ(*events[0].params, (LogParams{{"saved", "50000 50000 320 240"}}));
}
