// The throughput chart of one operation, and the rate text that the chart, the transfer card and the
// progress details of the operations popover share.
//
// The chart's horizontal axis is the operation's progress from 0 to 100 %, not time: the speed history
// keeps one rate per bucket of progress, so the curve grows from the left as work is done. It draws,
// in this order: the shaded progress region, a light grid, the curve with the area under it, a line at
// the current speed with its label (none while the operation stops), the axis ceiling's value, and the
// readout of the bucket under the pointer. A chart of 10 px or less in either direction draws nothing but its
// frame; rates that are not finite numbers are left out, and a fraction outside 0…1 is clamped.
#pragma once

#include <optional>

#include <QColor>
#include <QString>
#include <QWidget>

#include "SorvelBase/Transfer/TransferProgress.h"

class QPainter;

namespace sorvel::app {

class SpeedChartView : public QWidget {
    Q_OBJECT

public:
    // What a rate counts per second.
    enum class Unit { bytes, items };
    // How the operation stands: running, paused by the user, or waiting for an answer to a blocking
    // problem. The card's progress bar takes the same colours.
    enum class Tone { running, paused, blocked };

    // What the chart shows; the hover position is the view's own.
    struct Inputs {
        SpeedHistory history{2};
        double fraction = 0;
        double currentSpeed = 0;
        // False while the operation stops: what it still moves is its clean-up, not its speed, and the
        // chart draws no current speed.
        bool showsSpeed = true;
        Tone tone = Tone::running;
        Unit unit = Unit::bytes;
    };

    explicit SpeedChartView(QWidget* parent = nullptr);

    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return inputs_; }
    // Where the pointer is over the chart, in its own coordinates; none while it is elsewhere.
    const std::optional<double>& hoverX() const { return hoverX_; }
    void setHoverX(std::optional<double> x);

    // "1.5 MB/s" for bytes; "0.5 items/s", "1 item/s", "1,235 items/s" for items, in the current
    // locale. A negative or non-finite rate reads as 0.
    static QString format(double rate, Unit unit);
    // The axis ceiling for a value: the first of 1, 1.2, 1.5, 2, 2.5, 3, 4, 5, 6, 8 (times its power of
    // ten) that is not below it; 1 for values that are not finite or not above 0.
    static double niceCeiling(double value);
    static QColor toneColor(Tone tone);
    // The ceiling the chart's axis uses for these inputs.
    static double ceiling(const Inputs& inputs);
    // "Speed: 1.5 MB/s", "Speed: paused", "Speed: waiting"; "Stopping…" while no speed is shown.
    static QString speedText(const Inputs& inputs);
    // The text of the readout at `hoverX` across a chart `width` wide.
    static QString readoutText(const Inputs& inputs, double hoverX, double width);
    // Draws the chart into a painter over a rectangle of `size` at (0, 0).
    static void draw(QPainter& painter, const QSizeF& size, const Inputs& inputs,
                     std::optional<double> hoverX, const QPalette& palette);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void describe();

    Inputs inputs_;
    std::optional<double> hoverX_;
};

} // namespace sorvel::app
