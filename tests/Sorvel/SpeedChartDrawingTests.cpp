// The speed chart itself: its axis ceiling, its texts, and its layers drawn into an image and read
// back at the points the drawing rules give, with inputs beyond their limits.
#include <cmath>
#include <limits>

#include <QApplication>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <gtest/gtest.h>

#include "Sorvel/Transfers/SpeedChartView.h"

using namespace sorvel;
using namespace sorvel::app;
using Tone = SpeedChartView::Tone;
using Unit = SpeedChartView::Unit;

namespace {

// Draws the chart without a window: drawn() paints into an image whose single pixels the tests
// read, while the ceiling and text tests call the static functions directly. The US English locale
// is the process default during a test because the expected texts depend on it.
class SpeedChartDrawing : public ::testing::Test {
protected:
    SpeedChartDrawing() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~SpeedChartDrawing() override { QLocale::setDefault(QLocale::c()); }

    // A chart 200 × 110 over white, in the application's palette with black text.
    QImage drawn(const SpeedChartView::Inputs& inputs, std::optional<double> hover = std::nullopt,
                 QSize size = {200, 110})
    {
        // A new QImage holds undefined pixels, so the fill must come first; the tests read white
        // as "nothing drawn here".
        QImage image(size, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPalette palette = QApplication::palette();
        palette.setColor(QPalette::WindowText, Qt::black);
        palette.setColor(QPalette::Base, Qt::white);
        QPainter painter(&image);
        SpeedChartView::draw(painter, QSizeF(size), inputs, hover, palette);
        // The painter has to let go of the image before it is returned.
        painter.end();
        return image;
    }
    // Half the operation done at 100 per second, in ten buckets.
    static SpeedChartView::Inputs halfway()
    {
        SpeedChartView::Inputs inputs;
        inputs.history = SpeedHistory(10);
        // Each sample lies in the middle of its bucket (0.05, 0.15 … 0.45), away from the edges
        // where rounding could move it next door. Buckets 5 to 9 stay empty, and on a chart 200
        // wide the progress ends at x = 100.
        for (int bucket = 0; bucket < 5; ++bucket) {
            inputs.history.record((bucket + 0.5) / 10, 100);
        }
        inputs.fraction = 0.5;
        inputs.currentSpeed = 100;
        return inputs;
    }
    // Compares channels instead of naming a colour, so blending over white does not matter; white
    // and grey have equal channels and fail.
    static bool greenish(QColor c) { return c.green() > c.red() + 20 && c.green() > c.blue() + 20; }
    static bool white(QColor c) { return c == QColor(Qt::white); }
};

TEST_F(SpeedChartDrawing, TheAxisCeilingIsTheNextNiceNumber)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Zero, negative and non-finite values give 1. A value already on a step stays (12, 0.3); one
    // just above it goes to the next (1.0001 to 1.2).
    const std::pair<double, double> cases[] = {
        {0, 1},     {-3, 1},      {nan, 1},   {inf, 1},     {1, 1},     {1.0001, 1.2},      {1.15, 1.2},
        {7, 8},     {8.5, 10},    {12.5, 15}, {115, 120},   {12, 12},   {2'300'000, 2'500'000}, {0.3, 0.3},
    };
    for (auto [value, expected] : cases) {
        EXPECT_NEAR(SpeedChartView::niceCeiling(value), expected, expected * 1e-9) << value;
    }
    SpeedChartView::Inputs idle;
    idle.unit = Unit::items;
    idle.currentSpeed = 0.9;
    // With the headroom that takes 100 to 115, 0.9 becomes 1.035, which rounds up to 1.2.
    EXPECT_NEAR(SpeedChartView::ceiling(idle), 1.2, 1e-9);
    EXPECT_EQ(SpeedChartView::format(SpeedChartView::ceiling(idle), Unit::items), "1.2 items/s");
}

TEST_F(SpeedChartDrawing, SpeedAndReadoutTexts)
{
    SpeedChartView::Inputs inputs;
    inputs.currentSpeed = 0.5;
    EXPECT_EQ(SpeedChartView::speedText(inputs), "Speed: 0 B/s");
    inputs.unit = Unit::items;
    inputs.currentSpeed = 0.04;
    EXPECT_EQ(SpeedChartView::speedText(inputs), "Speed: 0 items/s");
    inputs.tone = Tone::paused;
    EXPECT_EQ(SpeedChartView::speedText(inputs), "Speed: paused");
    inputs.tone = Tone::blocked;
    EXPECT_EQ(SpeedChartView::speedText(inputs), "Speed: waiting");

    auto half = halfway();
    // 30 of 200 is 15%, in bucket 1; 120 of 200 is 60%, in bucket 6, where nothing was recorded.
    EXPECT_EQ(SpeedChartView::readoutText(half, 30, 200), "15% — 100 bytes/s");
    EXPECT_EQ(SpeedChartView::readoutText(half, 120, 200), "60%") << "an empty bucket shows the percent alone";
    half.history.record(0.95, 50);
    // 200 of 200 would be bucket 10, one past the end, so it has to be held at bucket 9, which now
    // has 50.
    EXPECT_EQ(SpeedChartView::readoutText(half, 200, 200), "100% — 50 bytes/s") << "the right edge is the last bucket";

    SpeedChartView view;
    SpeedChartView::Inputs almost = halfway();
    almost.fraction = 0.999;
    view.setInputs(almost);
    EXPECT_EQ(view.accessibleName(), "Transfer speed");
    EXPECT_EQ(view.accessibleDescription(), "Speed: 100 bytes/s, 99% done") << "the percent rounds down";
}

TEST_F(SpeedChartDrawing, TheLayersStandWhereTheRulesPutThem)
{
    // Ceiling: niceCeiling(115) = 120; y(100) = 110 − 100/120 × 108 = 20.
    const QImage image = drawn(halfway());
    EXPECT_TRUE(greenish(image.pixelColor(50, 60))) << "the area under the curve";
    EXPECT_TRUE(greenish(image.pixelColor(70, 19))) << "the curve's line";
    // The last recorded bucket spans 80 to 100 with its middle at 90, so x = 95 is green only if
    // the curve is carried on to the progress edge.
    EXPECT_TRUE(greenish(image.pixelColor(95, 19))) << "flat on to the progress position";
    EXPECT_TRUE(white(image.pixelColor(150, 60))) << "right of the progress: nothing";
    EXPECT_GT(image.pixelColor(50, 10).red(), image.pixelColor(50, 60).red() + 20)
        << "above the curve only the light progress region";
    EXPECT_FALSE(white(image.pixelColor(50, 10)));
    // Read right of the progress, where neither curve nor shading can darken the pixel.
    const QColor line = image.pixelColor(150, 20);
    EXPECT_LT(line.red(), 120) << "the current-speed line across the full width";
    EXPECT_LT(image.pixelColor(150, 37).red(), 255) << "a grid line at a third of the height";

    // The hover dot on the bucket under the pointer, in the tone's colour.
    const QImage hovered = drawn(halfway(), 30);
    // x = 30 is the middle of bucket 1, which spans 20 to 40, and y = 20 is the height of its
    // speed.
    const QColor dot = hovered.pixelColor(30, 20);
    EXPECT_TRUE(greenish(dot)) << dot.name().toStdString();

    auto paused = halfway();
    paused.tone = Tone::paused;
    const QColor amber = drawn(paused).pixelColor(70, 19);
    EXPECT_GT(amber.red(), amber.blue() + 60) << "paused draws amber";
}

TEST_F(SpeedChartDrawing, InputsBeyondTheirLimitsStillDrawSensibly)
{
    // 10 px or less: nothing but what was there.
    auto tiny = drawn(halfway(), 5, {10, 80});
    for (int x = 0; x < tiny.width(); ++x) {
        for (int y = 0; y < tiny.height(); ++y) {
            ASSERT_TRUE(white(tiny.pixelColor(x, y)));
        }
    }
    EXPECT_TRUE(white(drawn(halfway(), std::nullopt, {200, 10}).pixelColor(50, 5)));

    auto beyond = halfway();
    beyond.fraction = 7;
    beyond.currentSpeed = std::numeric_limits<double>::quiet_NaN();
    const QImage full = drawn(beyond);
    EXPECT_FALSE(white(full.pixelColor(190, 100))) << "a fraction above 1 shades the whole width";
    auto before = halfway();
    before.fraction = -3;
    EXPECT_TRUE(white(drawn(before).pixelColor(150, 100))) << "a fraction below 0 shades nothing";
    // The history's 100 still decides: 115 rounds up to 120, whereas niceCeiling of a NaN would
    // give 1.
    EXPECT_GE(SpeedChartView::ceiling(beyond), 120) << "a speed that is not a number is left out";
    const QImage hoveredOut = drawn(halfway(), 500);
    EXPECT_TRUE(white(hoveredOut.pixelColor(150, 60))) << "a pointer beyond the chart shows no readout";
}

} // namespace
