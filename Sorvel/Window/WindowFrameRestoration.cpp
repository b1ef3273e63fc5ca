/*
 * Turns a window's frame into saved text and back, and judges whether saved text still suits the
 * present screens. Where the window system does not let a program place windows, the position is
 * kept in a property on the widget: restoreFrame() writes it and savedFrame() reads it, so a
 * position survives a session that could not apply it. Text holding only a size is accepted as
 * well.
 */
#include "Sorvel/Window/WindowFrameRestoration.h"

#include <algorithm>
#include <optional>

#include <QGuiApplication>
#include <QScreen>
#include <QVariant>
#include <QWidget>

#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::app {

std::vector<ScreenArea> currentScreenAreas()
{
    std::vector<ScreenArea> areas;
    for (const auto* screen : QGuiApplication::screens()) {
        areas.push_back(
            {QRectF(screen->geometry()), QRectF(screen->availableGeometry()), screen->name().toStdString()});
    }
    return areas;
}

namespace {

// The position a window was last placed at, where the window system does not tell (a dynamic property,
// so that every kind of window carries it).
constexpr const char* knownPositionProperty = "sorvelKnownPosition";

// Empty when windows cannot be placed and restoreFrame() has recorded nothing; savedFrame() then
// writes the size alone.
std::optional<QPointF> knownPosition(const QWidget& window)
{
    if (windowsCanBePlaced()) {
        return QPointF(window.pos());
    }
    const QVariant known = window.property(knownPositionProperty);
    return known.isValid() ? std::optional(known.toPointF()) : std::nullopt;
}

} // namespace

std::string savedFrame(const QWidget& window)
{
    const auto position = knownPosition(window);
    if (!position) {
        return WindowFrame::sizeText(QSizeF(window.size()));
    }
    QRectF frame(*position, QSizeF(window.size()));
    const auto* screen = window.screen();
    return WindowFrame::text(frame, screen ? std::optional(QRectF(screen->geometry())) : std::nullopt);
}

std::string frameLogText(const QWidget& window)
{
    if (!windowsCanBePlaced()) {
        return WindowFrame::sizeLogText(QSizeF(window.size()));
    }
    return WindowFrame::logText(QRectF(QRect(window.pos(), window.size())));
}

bool savedFrameUsable(std::string_view saved, const QSizeF& minimumSize, const std::vector<ScreenArea>& screens)
{
    auto size = WindowFrame::savedSize(saved);
    // Applies to both forms of saved text; a size equal to the minimum passes.
    if (!size || size->width() < minimumSize.width() || size->height() < minimumSize.height()) {
        return false;
    }
    auto frame = WindowFrame::parse(saved);
    if (!frame) {
        // A size alone, saved where the position was unknown: any screen can take it.
        return !screens.empty();
    }
    // Any overlap with a screen's available area is enough; the frame need not fit inside it.
    return std::any_of(screens.begin(), screens.end(),
                       [&](const ScreenArea& screen) { return screen.available.intersects(*frame); });
}

void centreOnScreen(QWidget& window)
{
    QScreen* screen = window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    const QRect area = screen->availableGeometry();
    const QPoint centred = area.center() - QPoint(window.width() / 2, window.height() / 2);
    // A window larger than the area keeps its top left corner visible: with an area from 0 to 799
    // and a width of 1000, 399 - 500 = -101 becomes 0.
    window.move(std::max(centred.x(), area.left()), std::max(centred.y(), area.top()));
}

void restoreFrame(QWidget& window, const std::string& saved)
{
    auto fitted = WindowFrame::restoredFrame(saved, QSizeF(window.minimumSize()), currentScreenAreas());
    if (fitted) {
        QRect frame = fitted->toRect();
        window.resize(frame.size());
        if (windowsCanBePlaced()) {
            window.move(frame.topLeft());
        } else {
            // Remembers the position that could not be applied, so the next savedFrame() does not
            // lose it.
            window.setProperty(knownPositionProperty, QPointF(frame.topLeft()));
        }
        return;
    }
    if (auto savedSize = WindowFrame::savedSize(saved);
        savedSize && savedSize->width() > 0 && savedSize->height() > 0) {
        // Grown to the minimum first, then cut to the primary screen: 300 by 200 with a minimum of
        // 600 by 400 gives 600 by 400. A zero or negative size leaves the window as it is.
        QSize size = savedSize->toSize().expandedTo(window.minimumSize());
        if (const auto* primary = QGuiApplication::primaryScreen()) {
            size = size.boundedTo(primary->availableGeometry().size());
        }
        window.resize(size);
    }
    Log::info(LogCategory::ui, "Window frame restored on the main display", LogParams{{"saved", saved}});
}

} // namespace sorvel::app
