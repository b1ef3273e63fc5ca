#include "Sorvel/Window/WindowFrameRestoration.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include <QVariant>

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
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
    if (!size || size->width() < minimumSize.width() || size->height() < minimumSize.height()) {
        return false;
    }
    auto frame = WindowFrame::parse(saved);
    if (!frame) {
        // A size alone, saved where the position was unknown: any screen can take it.
        return !screens.empty();
    }
    return std::any_of(screens.begin(), screens.end(),
                       [&](const ScreenArea& screen) { return screen.available.intersects(*frame); });
}

bool windowsCanBePlaced()
{
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

namespace {

// The frame (position and size, as QWidget gives them) keepFrameOnScreen fitted a window to.
constexpr const char* fittedFrameProperty = "sorvelFittedFrame";

// Waits for the shown window's frame, then fits it; it goes with the check.
class FrameKeeper : public QObject {
public:
    static constexpr int framingChecks = 25;
    static constexpr std::chrono::milliseconds framingCheckInterval{40};

    explicit FrameKeeper(QWidget& window)
        : QObject(&window), window_(window), placed_(window.pos(), window.size())
    {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &window_ && event->type() == QEvent::Show && !checking_) {
            checking_ = true;
            QTimer::singleShot(0, this, [this] { check(0); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void check(int attempt)
    {
        if (window_.frameGeometry() == window_.geometry() && attempt < framingChecks) {
            QTimer::singleShot(framingCheckInterval, this, [this, attempt] { check(attempt + 1); });
            return;
        }
        fit();
        deleteLater();
    }

    void fit()
    {
        QScreen* screen = window_.screen() != nullptr ? window_.screen() : QGuiApplication::primaryScreen();
        if (screen == nullptr || window_.isMaximized() || window_.isFullScreen()) {
            return;
        }
        // The frame the window was placed at, with the decoration it now has: where the window went
        // since (the window manager's doing, or the user's) is not this check's business.
        const QRect area = screen->availableGeometry();
        const QRect frame = window_.frameGeometry();
        const QSize decoration = frame.size() - window_.size();
        const QSize size =
            placed_.size().boundedTo(area.size() - decoration).expandedTo(window_.minimumSize());
        const QSize framed = size + decoration;
        const QPoint at(
            std::clamp(placed_.left(), area.left(), std::max(area.left(), area.right() + 1 - framed.width())),
            std::clamp(placed_.top(), area.top(), std::max(area.top(), area.bottom() + 1 - framed.height())));
        if (size == placed_.size() && at == placed_.topLeft()) {
            return;
        }
        window_.resize(size);
        if (at != placed_.topLeft() && windowsCanBePlaced()) {
            window_.move(at);
        }
        window_.setProperty(fittedFrameProperty, QRect(at, size));
        Log::info(LogCategory::ui, "Window fitted to the screen",
                  LogParams{{"from", WindowFrame::logText(QRectF(frame))},
                            {"to", WindowFrame::logText(QRectF(QRect(at, framed)))}});
    }

    QWidget& window_;
    const QRect placed_;
    bool checking_ = false;
};

} // namespace

void keepFrameOnScreen(QWidget& window)
{
    new FrameKeeper(window);
}

std::optional<QRect> fittedFrame(const QWidget& window)
{
    const QVariant fitted = window.property(fittedFrameProperty);
    return fitted.isValid() ? std::optional(fitted.toRect()) : std::nullopt;
}

void centreOnScreen(QWidget& window)
{
    QScreen* screen = window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    const QRect area = screen->availableGeometry();
    const QPoint centred = area.center() - QPoint(window.width() / 2, window.height() / 2);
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
            window.setProperty(knownPositionProperty, QPointF(frame.topLeft()));
        }
        return;
    }
    if (auto savedSize = WindowFrame::savedSize(saved);
        savedSize && savedSize->width() > 0 && savedSize->height() > 0) {
        QSize size = savedSize->toSize().expandedTo(window.minimumSize());
        if (const auto* primary = QGuiApplication::primaryScreen()) {
            size = size.boundedTo(primary->availableGeometry().size());
        }
        window.resize(size);
    }
    Log::info(LogCategory::ui, "Window frame restored on the main display", LogParams{{"saved", saved}});
}

} // namespace sorvel::app
