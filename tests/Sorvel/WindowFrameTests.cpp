// Fitting saved frames to screens, in Qt's coordinates (y grows downwards): the cases as a table over
// one screen with a top panel, the choice between two screens, and the frame strings themselves.
#include <gtest/gtest.h>

#include "Sorvel/State/WindowFrame.h"
#include "tests/Support/LogRecorder.h"

using namespace sorvel;
using namespace sorvel::app;

namespace {

// 1440 × 900 with a 25-point panel along the top.
const ScreenArea laptop{QRectF(0, 0, 1440, 900), QRectF(0, 25, 1440, 875), "eDP-1"};
// The same screen with a 60-point dock along the bottom as well.
const ScreenArea laptopWithDock{QRectF(0, 0, 1440, 900), QRectF(0, 25, 1440, 815), "eDP-1"};
// A larger screen to the right of the laptop, with its panel at the bottom.
const ScreenArea external{QRectF(1440, 0, 1920, 1080), QRectF(1440, 0, 1920, 1040), "HDMI-1"};

} // namespace

TEST(WindowFrame, FittingToOneScreen)
{
    struct Case {
        const char* saved;
        std::optional<QRectF> expected;
        QSizeF minimum = QSizeF(640, 400);
        ScreenArea screen = laptop;
    };
    const Case cases[] = {
        {"100 100 800 600 0 0 1440 900", QRectF(100, 100, 800, 600)},
        // The top edge lies above the usable area (behind the panel).
        {"100 10 800 600", QRectF(100, 25, 800, 600)},
        // Only 50 points of the title strip would show: moved in; with 100 it stays.
        {"-750 100 800 600", QRectF(0, 100, 800, 600)},
        {"-700 100 800 600", QRectF(-700, 100, 800, 600)},
        {"1390 100 800 600", QRectF(640, 100, 800, 600)},
        // Raised to the minimum size, keeping the top left corner.
        {"100 100 300 200", QRectF(100, 100, 640, 400)},
        // Lowered to the usable area, which then holds the whole frame.
        {"0 0 3000 2000", QRectF(0, 25, 1440, 875)},
        // The bottom may hang below the screen as long as the title strip is on it.
        {"100 500 800 600", QRectF(100, 500, 800, 600)},
        // A dock at the bottom is usable area: a frame behind it is not moved.
        {"100 300 800 560", QRectF(100, 300, 800, 560), QSizeF(640, 400), laptopWithDock},
        // A window narrower than 100 points needs its whole strip on the screen.
        {"-30 100 80 60", QRectF(0, 100, 80, 60), QSizeF(0, 0)},
        {"0 100 80 60", QRectF(0, 100, 80, 60), QSizeF(0, 0)},
        // Pieces that are not numbers are skipped.
        {"100 left 120 800 600", QRectF(100, 120, 800, 600)},
        {"  100\t120  800 600  ", QRectF(100, 120, 800, 600)},
        {"100.5 120.25 800 600", QRectF(100.5, 120.25, 800, 600)},
        // No frame, or one on no screen.
        {"5000 5000 800 600", std::nullopt},
        {"100 100 800", std::nullopt},
        {"", std::nullopt},
        {"nan 100 800 600", std::nullopt},
        {"100 100 0 600", std::nullopt},
        {"100 100 -800 600", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saved);
        EXPECT_EQ(WindowFrame::restoredFrame(c.saved, c.minimum, {c.screen}), c.expected);
    }
}

TEST(WindowFrame, FrameOpensOnTheScreenHoldingMostOfIt)
{
    const std::vector<ScreenArea> screens{laptop, external};
    EXPECT_EQ(WindowFrame::screenHolding(QRectF(1000, 100, 800, 600), screens), 0u);
    EXPECT_EQ(WindowFrame::screenHolding(QRectF(1200, 100, 800, 600), screens), 1u);
    // Exactly equal parts: the earlier screen.
    EXPECT_EQ(WindowFrame::screenHolding(QRectF(1040, 100, 800, 600), screens), 0u);
    EXPECT_EQ(WindowFrame::screenHolding(QRectF(1040, 100, 800, 600), {external, laptop}), 0u);
    EXPECT_EQ(WindowFrame::screenHolding(QRectF(9000, 0, 10, 10), screens), std::nullopt);
    EXPECT_EQ(WindowFrame::screenHolding(QRectF(0, 0, 10, 10), {}), std::nullopt);

    // Mostly on the external screen, top edge above it: moved inside that screen, not the laptop's.
    EXPECT_EQ(WindowFrame::restoredFrame("1300 -50 800 600", QSizeF(640, 400), screens),
              QRectF(1440, 0, 800, 600));
    // Too tall for the laptop, and the laptop holds most of it: lowered to the laptop's usable height.
    EXPECT_EQ(WindowFrame::restoredFrame("200 0 800 2000", QSizeF(640, 400), screens),
              QRectF(200, 25, 800, 875));
    EXPECT_EQ(WindowFrame::restoredFrame("100 100 800 600", QSizeF(640, 400), {}), std::nullopt);
}

TEST(WindowFrame, RestoringLogsTheFrameAndTheDisplay)
{
    sorvel::testing::LogRecorder log;
    ASSERT_TRUE(WindowFrame::restoredFrame("1300 -50 800 600", QSizeF(640, 400), {laptop, external}));
    auto events = log.withMessage("Window frame restored");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, "debug");
    EXPECT_EQ(events[0].category, "ui");
    EXPECT_EQ(*events[0].params, (LogParams{{"frame", "{{1440, 0}, {800, 600}}"}, {"display", "HDMI-1"}}));
}

TEST(WindowFrame, FrameStrings)
{
    EXPECT_EQ(WindowFrame::text(QRectF(100, 80, 1200, 800), QRectF(0, 0, 1920, 1080)),
              "100 80 1200 800 0 0 1920 1080");
    EXPECT_EQ(WindowFrame::text(QRectF(-10.5, 0, 640.25, 400)), "-10.5 0 640.25 400");
    EXPECT_EQ(WindowFrame::parse(WindowFrame::text(QRectF(-10.5, 0, 640.25, 400))),
              QRectF(-10.5, 0, 640.25, 400));
    EXPECT_EQ(WindowFrame::numbers("1 2.5 -3 +4 1e2 nan inf x 0x10 --5 \t6\n"),
              (std::vector<double>{1, 2.5, -3, 4, 100, 6}));
    EXPECT_EQ(WindowFrame::numbers("100 200 800 600").size(), 4u);
    EXPECT_EQ(WindowFrame::logText(QRectF(1, 2.5, 3, 4)), "{{1, 2.5}, {3, 4}}");
    EXPECT_EQ(WindowFrame::usableArea(laptopWithDock), QRectF(0, 25, 1440, 875));
}

TEST(WindowFrame, AFrameWithoutAKnownPositionIsItsSizeAlone)
{
    EXPECT_EQ(WindowFrame::sizeText(QSizeF(1000, 700)), "1000 700");
    EXPECT_EQ(WindowFrame::sizeLogText(QSizeF(1000, 700)), "{{-, -}, {1000, 700}}");
    EXPECT_FALSE(WindowFrame::parse("1000 700")) << "no position to restore";
    EXPECT_FALSE(WindowFrame::restoredFrame("1000 700", QSizeF(640, 400), {laptopWithDock}));
    struct Case {
        const char* saved;
        std::optional<QSizeF> size;
    };
    for (const auto& c : std::vector<Case>{{"1000 700", QSizeF(1000, 700)},
                                           {"50 60 1000 700 0 0 1920 1080", QSizeF(1000, 700)},
                                           {"1000", std::nullopt},
                                           {"1 2 3", std::nullopt},
                                           {"", std::nullopt}}) {
        EXPECT_EQ(WindowFrame::savedSize(c.saved), c.size) << c.saved;
    }
}
