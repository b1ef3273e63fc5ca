/*
 * Writes window frames as text, reads them back and fits a saved one to the screens at hand.
 * Reading rests on numbers(): parse() and savedSize() only count and pick from its list.
 * restoredFrame() takes the parsed frame, asks screenHolding() for its screen and clamps size and
 * position to that screen's usableArea(). The functions share no state, and numbers are read and
 * written the same way in every locale.
 */
#include "Sorvel/State/WindowFrame.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::app {

namespace {

// Unlike std::isspace, this accepts a negative char, such as a byte of UTF-8 text, and ignores the
// locale.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::optional<double> decimal(std::string_view piece)
{
    // from_chars reads a minus sign but no plus sign. A lone "+" is left as it is and fails below.
    if (piece.size() > 1 && piece.front() == '+') {
        piece.remove_prefix(1);
    }
    double value = 0;
    auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    // The whole piece must be read, so "12px" is refused while "1e3" gives 1000. from_chars also
    // accepts "inf" and "nan", hence the last test.
    if (error != std::errc() || end != piece.data() + piece.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::string numberText(double value)
{
    // Below 1e15 a whole double fits a long long exactly; the cast of a far larger one would be
    // undefined. Negative zero comes out as "0".
    if (value == std::trunc(value) && std::fabs(value) < 1e15) {
        return std::to_string(static_cast<long long>(value));
    }
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // at most 24 characters.
    char buffer[32];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc() ? std::string(buffer, end) : "0";
}

// The length of the overlap of [a, a + la) and [b, b + lb); 0 when they do not meet.
double overlapLength(double a, double la, double b, double lb)
{
    // For [0, 100) and [60, 160) this is 100 - 60 = 40. Ranges that only touch give 0.
    return std::max(0.0, std::min(a + la, b + lb) - std::max(a, b));
}

} // namespace

std::vector<double> WindowFrame::numbers(std::string_view text)
{
    std::vector<double> result;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isSpace(text[i])) {
            ++i;
        }
        std::size_t start = i;
        while (i < text.size() && !isSpace(text[i])) {
            ++i;
        }
        if (i > start) {
            // A skipped piece leaves no gap: "10 x 20" gives {10, 20}, so later numbers move up a
            // place.
            if (auto value = decimal(text.substr(start, i - start))) {
                result.push_back(*value);
            }
        }
    }
    return result;
}

std::optional<QRectF> WindowFrame::parse(std::string_view saved)
{
    auto values = numbers(saved);
    if (values.size() < 4) {
        return std::nullopt;
    }
    return QRectF(values[0], values[1], values[2], values[3]);
}

std::string WindowFrame::text(const QRectF& frame, const std::optional<QRectF>& screen)
{
    std::string out = numberText(frame.x()) + " " + numberText(frame.y()) + " " + numberText(frame.width()) +
                      " " + numberText(frame.height());
    if (screen) {
        // The inner call gets no screen, so the recursion ends after one step, with eight numbers
        // in all.
        out += " " + text(*screen);
    }
    return out;
}

std::string WindowFrame::logText(const QRectF& rect)
{
    return "{{" + numberText(rect.x()) + ", " + numberText(rect.y()) + "}, {" + numberText(rect.width()) +
           ", " + numberText(rect.height()) + "}}";
}

std::string WindowFrame::sizeText(const QSizeF& size)
{
    return numberText(size.width()) + " " + numberText(size.height());
}

std::string WindowFrame::sizeLogText(const QSizeF& size)
{
    return "{{-, -}, {" + numberText(size.width()) + ", " + numberText(size.height()) + "}}";
}

std::optional<QSizeF> WindowFrame::savedSize(std::string_view saved)
{
    auto values = numbers(saved);
    // Exactly two numbers are a bare size; three fit neither form and give none.
    if (values.size() == 2) {
        return QSizeF(values[0], values[1]);
    }
    if (values.size() >= 4) {
        return QSizeF(values[2], values[3]);
    }
    return std::nullopt;
}

QRectF WindowFrame::usableArea(const ScreenArea& screen)
{
    // A 1920 x 1080 screen at (0, 0) whose available area starts at 30 gives (0, 30) and 1920 x
    // 1050.
    double top = screen.available.top();
    return {screen.frame.x(), top, screen.frame.width(), screen.frame.bottom() - top};
}

double WindowFrame::overlap(const QRectF& rect, const ScreenArea& screen)
{
    const auto& s = screen.frame;
    return overlapLength(rect.x(), rect.width(), s.x(), s.width()) *
           overlapLength(rect.y(), rect.height(), s.y(), s.height());
}

std::optional<std::size_t> WindowFrame::screenHolding(const QRectF& rect,
                                                      const std::vector<ScreenArea>& screens)
{
    if (screens.empty()) {
        return std::nullopt;
    }
    std::size_t best = 0;
    double bestOverlap = overlap(rect, screens[0]);
    for (std::size_t i = 1; i < screens.size(); ++i) {
        double candidate = overlap(rect, screens[i]);
        if (candidate > bestOverlap) {
            best = i;
            bestOverlap = candidate;
        }
    }
    // The best screen may still hold nothing of the rectangle, since the search starts from the
    // first one whatever its overlap.
    return bestOverlap > 0 ? std::optional(best) : std::nullopt;
}

std::optional<QRectF> WindowFrame::restoredFrame(std::string_view saved, const QSizeF& minimumSize,
                                                 const std::vector<ScreenArea>& screens)
{
    auto parsed = parse(saved);
    if (!parsed || parsed->width() <= 0 || parsed->height() <= 0) {
        return std::nullopt;
    }
    const QRectF r = *parsed;
    auto best = screenHolding(r, screens);
    if (!best) {
        return std::nullopt;
    }
    const QRectF u = usableArea(screens[*best]);
    // The screen's limit is applied last and wins over the minimum: with a minimum width of 800 on
    // a usable 640, w is 640. The clamp of x and y below relies on w and h fitting the area.
    double w = std::min(std::max(r.width(), minimumSize.width()), u.width());
    double h = std::min(std::max(r.height(), minimumSize.height()), u.height());

    bool topInside = r.y() >= u.top();
    double stripVisible = overlapLength(r.y(), titleStripHeight, u.top(), u.height()) > 0
                              ? overlapLength(r.x(), w, u.left(), u.width())
                              : 0;
    // With w = 800 and an area starting at x = 0, a frame at x = -700 shows 100 and stays put; at
    // -750 it shows 50 and is moved to 0.
    bool titleVisible = stripVisible >= std::min(titleStripMinimumVisible, w);

    QRectF result(r.x(), r.y(), w, h);
    // A frame that passes both tests keeps its position, even if it runs past a side or the
    // bottom.
    if (!topInside || !titleVisible) {
        double x = std::min(std::max(r.x(), u.left()), u.right() - w);
        double y = std::min(std::max(r.y(), u.top()), u.bottom() - h);
        result = QRectF(x, y, w, h);
    }
    Log::debug(LogCategory::ui, "Window frame restored",
               LogParams{{"frame", logText(result)}, {"display", screens[*best].name}});
    return result;
}

} // namespace sorvel::app
