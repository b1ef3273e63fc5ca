#include "Sorvel/Widgets/FrameOnScreen.h"

#include <algorithm>
#include <chrono>

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include "Sorvel/State/WindowFrame.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::app {

QRect frameOnScreen(const QRect& frame, const QRect& area, const QSize& minimum)
{
    const QSize size = frame.size().boundedTo(area.size()).expandedTo(minimum);
    const QPoint at(
        std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() + 1 - size.width())),
        std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height())));
    return {at, size};
}

bool windowsCanBePlaced()
{
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

namespace {

// The frame (position and size, as QWidget gives them) keepFrameOnScreen fitted a window to.
constexpr const char* fittedFrameProperty = "sorvelFittedFrame";

constexpr const char* keeperName = "sorvelFrameKeeper";

// Fits the window each time the program shows it, once the window manager has framed it.
class FrameKeeper : public QObject {
public:
    static constexpr int framingChecks = 25;
    static constexpr std::chrono::milliseconds framingCheckInterval{40};

    explicit FrameKeeper(QWidget& window) : QObject(&window), window_(window)
    {
        setObjectName(QLatin1String(keeperName));
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A show of the program's own, not the window system's (a window coming back from the task bar).
        if (watched == &window_ && event->type() == QEvent::Show && !event->spontaneous()) {
            placed_ = QRect(window_.pos(), window_.size());
            window_.setProperty(fittedFrameProperty, QVariant());
            const int shown = ++shows_;
            QTimer::singleShot(0, this, [this, shown] { check(shown, 0); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void check(int shown, int attempt)
    {
        if (shown != shows_ || !window_.isVisible()) {
            return;
        }
        if (window_.frameGeometry() == window_.geometry() && attempt < framingChecks) {
            QTimer::singleShot(framingCheckInterval, this,
                               [this, shown, attempt] { check(shown, attempt + 1); });
            return;
        }
        fit();
    }

    void fit()
    {
        QScreen* screen = window_.screen() != nullptr ? window_.screen() : QGuiApplication::primaryScreen();
        if (screen == nullptr || window_.isMaximized() || window_.isFullScreen()) {
            return;
        }
        // The frame the window was placed at, with the decoration it now has: where the window went
        // since (the window manager's doing, or the user's) is not this check's business.
        const QRect frame = window_.frameGeometry();
        const QSize decoration = frame.size() - window_.size();
        const QRect fitted = frameOnScreen(QRect(placed_.topLeft(), placed_.size() + decoration),
                                           screen->availableGeometry(), window_.minimumSize() + decoration);
        const QSize size = fitted.size() - decoration;
        const QPoint at = fitted.topLeft();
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
                            {"to", WindowFrame::logText(QRectF(fitted))}});
    }

    QWidget& window_;
    QRect placed_;
    // Counts the shows, so that a check left from an earlier one ends.
    int shows_ = 0;
};

} // namespace

void keepFrameOnScreen(QWidget& window)
{
    // Found by its name: the keeper has no meta-object of its own to be found by.
    if (window.findChild<QObject*>(QLatin1String(keeperName), Qt::FindDirectChildrenOnly) == nullptr) {
        new FrameKeeper(window);
    }
}

std::optional<QRect> fittedFrame(const QWidget& window)
{
    const QVariant fitted = window.property(fittedFrameProperty);
    return fitted.isValid() ? std::optional(fitted.toRect()) : std::nullopt;
}

} // namespace sorvel::app
