#include "Sorvel/Window/WindowFrameRestoration.h"

#include <algorithm>

#include <QGuiApplication>
#include <QScreen>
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

std::string savedFrame(const QWidget& window)
{
    QRectF frame(window.pos(), window.size());
    const auto* screen = window.screen();
    return WindowFrame::text(frame, screen ? std::optional(QRectF(screen->geometry())) : std::nullopt);
}

bool windowsCanBePlaced()
{
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void restoreFrame(QWidget& window, const std::string& saved)
{
    auto fitted = WindowFrame::restoredFrame(saved, QSizeF(window.minimumSize()), currentScreenAreas());
    if (fitted) {
        QRect frame = fitted->toRect();
        window.resize(frame.size());
        if (windowsCanBePlaced()) {
            window.move(frame.topLeft());
        }
        return;
    }
    if (auto parsed = WindowFrame::parse(saved); parsed && parsed->width() > 0 && parsed->height() > 0) {
        QSize size = parsed->size().toSize().expandedTo(window.minimumSize());
        if (const auto* primary = QGuiApplication::primaryScreen()) {
            size = size.boundedTo(primary->availableGeometry().size());
        }
        window.resize(size);
    }
    Log::info(LogCategory::ui, "Window frame restored on the main display", LogParams{{"saved", saved}});
}

} // namespace sorvel::app
