#include "Sorvel/OperationViews/OperationsToolbarButton.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStylePainter>

#include "Sorvel/Operations/OperationCenter.h"
#include "Sorvel/Sheets/SheetStyle.h"
#include "Sorvel/State/Localization.h"

namespace sorvel::app {

namespace {

QIcon operationsSymbol()
{
    static const QIcon icon = [] {
        auto themed = SheetStyle::symbol({"network-transmit-receive-symbolic", "network-transmit-receive",
                                          "emblem-synchronizing-symbolic", "emblem-synchronizing",
                                          "view-refresh", "view-refresh-symbolic"});
        return themed;
    }();
    return icon;
}

} // namespace

OperationsToolbarButton::OperationsToolbarButton(OperationCenter& center, QWidget* parent)
    : QToolButton(parent), center_(center)
{
    setObjectName(QStringLiteral("OperationsToolbarButton"));
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setIcon(operationsSymbol());
    if (operationsSymbol().isNull()) {
        setText(QStringLiteral("⇅"));
        setToolButtonStyle(Qt::ToolButtonTextOnly);
    }
    setAccessibleName(L("Operations"));
    setToolTip(L("Running and recent operations"));
    spinner_.setInterval(80);
    connect(&spinner_, &QTimer::timeout, this, [this] {
        spin_ = (spin_ + 30) % 360;
        QWidget::update();
    });
    connect(&center_, &OperationCenter::recordsChanged, this, &OperationsToolbarButton::observe);
    observe();
}

QSize OperationsToolbarButton::sizeHint() const
{
    // The same size with or without the ring, so that the toolbar never shifts.
    return QToolButton::sizeHint().expandedTo(QSize(26, 26));
}

void OperationsToolbarButton::observe()
{
    for (const auto& connection : connections_) {
        disconnect(connection);
    }
    connections_.clear();
    for (auto* record : center_.records()) {
        connections_.push_back(
            connect(record, &OperationRecord::stateChanged, this, &OperationsToolbarButton::scheduleUpdate));
        connections_.push_back(
            connect(record, &OperationRecord::progressChanged, this, &OperationsToolbarButton::scheduleUpdate));
    }
    scheduleUpdate();
}

void OperationsToolbarButton::scheduleUpdate()
{
    if (updateScheduled_) {
        return;
    }
    updateScheduled_ = true;
    QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection);
}

void OperationsToolbarButton::update()
{
    updateScheduled_ = false;
    const auto& records = center_.records();
    const bool running = std::any_of(records.begin(), records.end(), [](const auto* record) {
        return record->state() == OperationRecord::State::running;
    });
    if (!running) {
        ring_ = Ring::hidden;
        ringValue_ = 0;
        spinner_.stop();
    } else if (auto fraction = center_.aggregateFraction(); fraction && std::isfinite(*fraction)) {
        ring_ = Ring::determinate;
        ringValue_ = std::clamp(*fraction, 0.0, 1.0) * 100;
        spinner_.stop();
    } else {
        ring_ = Ring::spinning;
        ringValue_ = 0;
        if (!spinner_.isActive()) {
            spinner_.start();
        }
    }
    QWidget::update();
}

void OperationsToolbarButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    if (ring_ != Ring::hidden) {
        // The blank in the symbol's place: the button keeps its frame and size, the ring is drawn there.
        option.icon = QIcon();
        option.text.clear();
    }
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
    if (ring_ == Ring::hidden) {
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    const int side = std::min(iconSize().width(), iconSize().height()) - 2;
    QRectF circle(0, 0, side, side);
    circle.moveCenter(QRectF(rect()).center());
    const auto accent = palette().color(QPalette::Highlight);
    auto track = palette().color(QPalette::WindowText);
    track.setAlphaF(0.18f);
    painter.setPen(QPen(track, 2.5));
    painter.drawEllipse(circle);
    painter.setPen(QPen(accent, 2.5, Qt::SolidLine, Qt::RoundCap));
    if (ring_ == Ring::spinning) {
        painter.drawArc(circle, (90 - spin_) * 16, -100 * 16);
    } else {
        painter.drawArc(circle, 90 * 16, -static_cast<int>(std::lround(ringValue_ * 3.6 * 16)));
    }
}

} // namespace sorvel::app
