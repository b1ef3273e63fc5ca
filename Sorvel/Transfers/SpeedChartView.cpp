/*
 * Draws speed against progress, together with the current speed, the value of the scale's top and
 * a readout under the pointer. setInputs() and setHoverX() store a change and schedule a repaint;
 * paintEvent() then passes both to draw(), which works from its arguments alone. Heights come from
 * one rate-to-pixel function scaled by ceiling(), so the curve, the speed line and the hover dot
 * agree with each other. Rates and fractions that are not finite are replaced or skipped before
 * they reach the painter. speedText() serves both the label in the chart and the accessible
 * description.
 */
#include "Sorvel/Transfers/SpeedChartView.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "Sorvel/State/Localization.h"
#include "Sorvel/Transfers/TransferStyle.h"
#include "SorvelBase/Format/Format.h"

namespace sorvel::app {

namespace {

// Below 10 one fraction digit at most ("0.5", "3", "9.9"); from 10 on a grouped whole number.
QString itemCountText(double x)
{
    QLocale locale;
    if (x < 10) {
        // Rounding happens here, after the choice of branch: 3 becomes "3.0" and then "3", 0.04
        // becomes "0", and 9.96 becomes "10.0" and then "10". The ending is built from the
        // locale's own decimal point and zero digit, so it also matches where these are not "."
        // and "0".
        QString text = locale.toString(x, 'f', 1);
        const QString zeroFraction = locale.decimalPoint() + locale.zeroDigit();
        if (text.endsWith(zeroFraction)) {
            text.chop(zeroFraction.size());
        }
        return text;
    }
    // Far beyond any real rate, but kept inside the integer range so the conversion is defined.
    const double rounded = std::min(std::round(x), 9.0e18);
    return locale.toString(static_cast<qlonglong>(rounded));
}

// Charts this small have no room for a curve.
constexpr double smallestSide = 10;

double finiteOr(double value, double fallback)
{
    return std::isfinite(value) ? value : fallback;
}

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

// A 1 px line on a whole pixel.
double onPixel(double coordinate)
{
    return std::round(coordinate) + 0.5;
}

// Text over a rounded backing, its top-leading corner at `origin`.
void drawLabel(QPainter& painter, const QString& text, const QFont& font, QPointF origin,
               const QColor& textColor, const QColor& backing)
{
    const QFontMetricsF metrics(font);
    const QRectF textRect(origin, QSizeF(metrics.horizontalAdvance(text), metrics.height()));
    // A default-constructed QColor is invalid and means no backing; the ceiling's value is drawn
    // that way. The backing reaches 3 px beyond the text at the sides and 1 px above and below.
    if (backing.isValid()) {
        QPainterPath path;
        path.addRoundedRect(textRect.adjusted(-3, -1, 3, 1), 3, 3);
        painter.fillPath(path, backing);
    }
    painter.setFont(font);
    painter.setPen(textColor);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignTop, text);
}

// The rate of the bucket under `hoverX`, when that bucket holds one.
std::optional<double> bucketRate(const SpeedHistory& history, double hoverX, double width)
{
    const auto& buckets = history.buckets();
    if (buckets.empty()) {
        return std::nullopt;
    }
    const int count = static_cast<int>(buckets.size());
    const auto& rate =
        buckets[static_cast<std::size_t>(std::clamp(static_cast<int>(count * hoverX / width), 0, count - 1))];
    if (!rate || !std::isfinite(*rate)) {
        return std::nullopt;
    }
    return rate;
}

QSizeF textSize(const QString& text, const QFont& font)
{
    const QFontMetricsF metrics(font);
    return {metrics.horizontalAdvance(text), metrics.height()};
}

} // namespace

SpeedChartView::SpeedChartView(QWidget* parent) : QWidget(parent)
{
    // Without tracking, Qt sends move events only while a button is held, and the readout would
    // not follow a plain hover.
    setMouseTracking(true);
    setAccessibleName(L("Transfer speed"));
    // Needed here because setInputs() returns early for inputs equal to the defaults and would
    // leave the description empty.
    describe();
}

void SpeedChartView::setInputs(Inputs inputs)
{
    if (inputs.history == inputs_.history && inputs.fraction == inputs_.fraction &&
        inputs.currentSpeed == inputs_.currentSpeed && inputs.showsSpeed == inputs_.showsSpeed &&
        inputs.tone == inputs_.tone && inputs.unit == inputs_.unit) {
        return;
    }
    inputs_ = std::move(inputs);
    describe();
    update();
}

// Only a repaint is needed: the accessible description doesn't depend on the pointer.
void SpeedChartView::setHoverX(std::optional<double> x)
{
    if (x == hoverX_) {
        return;
    }
    hoverX_ = x;
    update();
}

void SpeedChartView::describe()
{
    const double fraction = std::clamp(finiteOr(inputs_.fraction, 0), 0.0, 1.0);
    // Rounds down so that unfinished work isn't announced as complete: 0.999 reads as 99%.
    setAccessibleDescription(
        L("%@, %d%% done", speedText(inputs_), static_cast<int>(std::floor(fraction * 100))));
}

QColor SpeedChartView::toneColor(Tone tone)
{
    switch (tone) {
    case Tone::running:
        return QColor(12, 163, 12);
    case Tone::paused:
        return QColor(250, 178, 25);
    case Tone::blocked:
        return QColor(208, 59, 59);
    }
    // A value outside the enumerators gets the running colour.
    return QColor(12, 163, 12);
}

// Rounds up to a step of the form 1, 1.2, 1.5 and so on times a power of ten. 1150 has the
// magnitude 1000; the step 1.0 is too small and 1.2 fits, giving 1200. Zero, negative and
// non-finite values are answered with 1 first, as their logarithm is of no use here.
double SpeedChartView::niceCeiling(double value)
{
    if (!std::isfinite(value) || value <= 0) {
        return 1;
    }
    const double magnitude = std::pow(10.0, std::floor(std::log10(value)));
    for (double step : {1.0, 1.2, 1.5, 2.0, 2.5, 3.0, 4.0, 5.0, 6.0, 8.0}) {
        // The products are not exact (1.2 × 10 is 12.000000000000002): a relative tolerance keeps
        // 12 from rounding up to 15.
        if (step * magnitude >= value * (1 - 1e-12)) {
            return step * magnitude;
        }
    }
    // Values above 8 times the magnitude go to the next power of ten: 9 gives 10.
    return 10 * magnitude;
}

// The 1.15 leaves headroom above the highest rate: a peak of 100 becomes about 115 and then 120.
// The lower bound of 1 means that an idle chart gets 1.2, so the result is never zero and draw()
// can divide by it.
double SpeedChartView::ceiling(const Inputs& inputs)
{
    const double peak = finiteOr(inputs.history.peak(), 0);
    const double current = finiteOr(inputs.currentSpeed, 0);
    return niceCeiling(std::max({1.0, peak, current}) * 1.15);
}

QString SpeedChartView::speedText(const Inputs& inputs)
{
    // Takes precedence over the tone, so a paused or blocked operation that is stopping also reads
    // as stopping.
    if (!inputs.showsSpeed) {
        return L("Stopping…");
    }
    switch (inputs.tone) {
    case Tone::paused:
        return L("Speed: paused");
    case Tone::blocked:
        return L("Speed: waiting");
    case Tone::running:
        break;
    }
    const double speed = finiteOr(inputs.currentSpeed, 0);
    if (inputs.unit == Unit::items) {
        // Item rates below 0.05 count as standing still, and byte rates below 1 get a fixed zero
        // text instead of a formatted fraction.
        return L("Speed: %@", format(speed < 0.05 ? 0 : speed, Unit::items));
    }
    return L("Speed: %@", speed < 1 ? L("0 B/s") : QString::fromStdString(Format::rate(speed)));
}

// The percentage is the pointer's place across the chart, not the progress: 50 of 200 px reads
// 25%. When the bucket there has no rate, the percentage stands alone.
QString SpeedChartView::readoutText(const Inputs& inputs, double hoverX, double width)
{
    const int percent = static_cast<int>(std::round(hoverX / width * 100));
    auto rate = bucketRate(inputs.history, hoverX, width);
    return rate ? L("%d%% — %@", percent, format(*rate, inputs.unit)) : L("%d%%", percent);
}

namespace {

// Nine vertical lines and two horizontal ones, faint, on whole pixels.
void drawGrid(QPainter& painter, double width, double height, const QColor& primary)
{
    QPainterPath grid;
    for (int k = 1; k <= 9; ++k) {
        const double x = onPixel(width * k / 10);
        grid.moveTo(x, 0);
        grid.lineTo(x, height);
    }
    for (double share : {1.0 / 3, 2.0 / 3}) {
        const double gy = onPixel(height * share);
        grid.moveTo(0, gy);
        grid.lineTo(width, gy);
    }
    // Antialiasing is off for the straight lines and back on afterwards, because the curve drawn
    // next expects it.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.strokePath(grid, QPen(withAlpha(primary, 0.07), 1));
    painter.setRenderHint(QPainter::Antialiasing);
}

// The history's curve up to the progress (`px`) and the area under it; `y` places a rate.
void drawCurve(QPainter& painter, const SpeedHistory& history, double width, double height, double px,
               const QColor& tone, const std::function<double(double)>& y)
{
    // Points with a rate or fraction that isn't finite are dropped, and the line joins their
    // neighbours directly. If none remain, nothing is drawn.
    std::vector<SpeedHistory::Point> points;
    for (const auto& point : history.points()) {
        if (std::isfinite(point.rate) && std::isfinite(point.fraction)) {
            points.push_back(point);
        }
    }
    if (points.empty()) {
        return;
    }
    QPainterPath line;
    // Starts at the left edge at the first point's height, so the curve has no gap before the
    // first sample.
    line.moveTo(0, y(points.front().rate));
    for (const auto& point : points) {
        line.lineTo(point.fraction * width, y(point.rate));
    }
    // Extends the last rate flat to the progress edge. With a width of 200, a last point at 0.4
    // and progress at 0.5, the flat piece runs from 80 to 100. Should the last point lie beyond
    // the progress, the curve ends at that point instead of turning back.
    const double ex = std::max(points.back().fraction * width, px);
    line.lineTo(ex, y(points.back().rate));
    // Copied before the bottom edge is added: the area has to be closed along the base, while the
    // stroke should follow only the curve itself.
    QPainterPath area = line;
    area.lineTo(ex, height);
    area.lineTo(0, height);
    area.closeSubpath();
    painter.fillPath(area, withAlpha(tone, 0.22));
    QPen pen(tone, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter.strokePath(line, pen);
}

} // namespace

// The steps paint over one another, so their order matters: the region and grid lie under the
// curve, and the labels and readout lie on top. save() and restore() keep the pen, brush and hints
// set here from leaking into the caller's drawing.
void SpeedChartView::draw(QPainter& painter, const QSizeF& size, const Inputs& inputs,
                          std::optional<double> hoverX, const QPalette& palette)
{
    const double width = size.width();
    const double height = size.height();
    if (width <= smallestSide || height <= smallestSide) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tone = toneColor(inputs.tone);
    const QColor primary = palette.color(QPalette::WindowText);
    const QColor textBackground = palette.color(QPalette::Base);
    const double top = ceiling(inputs);
    // Maps 0 to the bottom edge and the ceiling to 2 px below the top, so the curve's 2 px stroke
    // isn't cut off there. At a height of 100, half the ceiling lands at 51. Negative rates sit on
    // the base, and rates above the ceiling stay at its height.
    auto y = [&](double rate) { return height - std::min(1.0, std::max(0.0, rate) / top) * (height - 2); };
    const double px = std::clamp(finiteOr(inputs.fraction, 0), 0.0, 1.0) * width;

    // 1. The progress region.
    painter.fillRect(QRectF(0, 0, px, height), withAlpha(tone, 0.07));

    // 2. The grid.
    drawGrid(painter, width, height, primary);

    // 3. The curve and the area under it.
    drawCurve(painter, inputs.history, width, height, px, tone, y);

    // 4. The current speed, and 5. its label, above the line unless that leaves the chart.
    if (inputs.showsSpeed) {
        const double current = finiteOr(inputs.currentSpeed, 0);
        const double currentY = y(current);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(withAlpha(primary, 0.75), 1));
        painter.drawLine(QPointF(0, onPixel(currentY)), QPointF(width, onPixel(currentY)));
        painter.setRenderHint(QPainter::Antialiasing);

        QFont labelFont = TransferFonts::caption();
        labelFont.setWeight(QFont::DemiBold);
        const QString speed = speedText(inputs);
        const QSizeF speedSize = textSize(speed, labelFont);
        // With the line at 10 and text 14 high, the label would start at -7, so it moves below the
        // line to 13.
        double labelY = currentY - speedSize.height() - 3;
        if (labelY < 2) {
            labelY = currentY + 3;
        }
        drawLabel(painter, speed, labelFont, {width - speedSize.width() - 6, labelY}, primary,
                  withAlpha(textBackground, 0.85));
    }

    // 6. The ceiling's value.
    drawLabel(painter, format(top, inputs.unit), TransferFonts::caption2(), {5, 3},
              TransferColors::secondary(palette), QColor());

    // 7. The readout under the pointer.
    if (hoverX && *hoverX >= 0 && *hoverX <= width) {
        const double hx = *hoverX;
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(withAlpha(primary, 0.35), 1));
        painter.drawLine(QPointF(onPixel(hx), 0), QPointF(onPixel(hx), height));
        painter.setRenderHint(QPainter::Antialiasing);
        if (auto rate = bucketRate(inputs.history, hx, width)) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(textBackground);
            // The larger disc in the background colour leaves a 1 px ring around the coloured one,
            // setting it off from the curve.
            painter.drawEllipse(QPointF(hx, y(*rate)), 4, 4);
            painter.setBrush(tone);
            painter.drawEllipse(QPointF(hx, y(*rate)), 3, 3);
        }
        QFont readoutFont = TransferFonts::caption2();
        readoutFont.setWeight(QFont::Medium);
        const QString readout = readoutText(inputs, hx, width);
        const QSizeF readoutSize = textSize(readout, readoutFont);
        // Normally 6 px to the right of the pointer, but held back 4 px from the right edge: at a
        // width of 200 with text 50 wide, a pointer at 180 puts it at 146.
        const double rx = std::min(width - readoutSize.width() - 4, std::max(2.0, hx + 6));
        drawLabel(painter, readout, readoutFont, {rx, height - readoutSize.height() - 4}, primary,
                  withAlpha(palette.color(QPalette::Window), 0.95));
    }
    painter.restore();
}

void SpeedChartView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());
    QPainterPath frame;
    frame.addRoundedRect(bounds, 3, 3);
    painter.fillPath(frame, palette().color(QPalette::Base));
    // Clips the chart to the rounded frame, as its fills reach into the corners. Clipping is
    // lifted again before the border, so that the border's own corners are not trimmed.
    painter.setClipPath(frame);
    draw(painter, bounds.size(), inputs_, hoverX_, palette());
    painter.setClipping(false);
    painter.setPen(QPen(withAlpha(palette().color(QPalette::WindowText), 0.15), 1));
    painter.setBrush(Qt::NoBrush);
    // The inset of half a pixel places the 1 px outline fully inside the widget; drawn on the
    // bounds themselves, half of it would fall outside.
    painter.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
}

void SpeedChartView::mouseMoveEvent(QMouseEvent* event)
{
    setHoverX(event->position().x());
    QWidget::mouseMoveEvent(event);
}

void SpeedChartView::leaveEvent(QEvent* event)
{
    setHoverX(std::nullopt);
    QWidget::leaveEvent(event);
}

QString SpeedChartView::format(double rate, Unit unit)
{
    if (unit == Unit::bytes) {
        return QString::fromStdString(Format::rate(std::isfinite(rate) ? rate : 0));
    }
    // Negative item rates are treated as 0 here, like those that are not finite.
    const double x = std::isfinite(rate) && rate >= 0 ? rate : 0;
    const QString number = itemCountText(x);
    // French takes the singular below two ("1,5 élément/s"); elsewhere only the number one is singular.
    const bool singular =
        LanguageOverride::interfaceLanguage() == "fr" ? x < 2 : number == QStringLiteral("1");
    return singular ? L("%@ item/s", number) : L("%@ items/s", number);
}

} // namespace sorvel::app
