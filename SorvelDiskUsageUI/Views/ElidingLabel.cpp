/*
 * Paints the label's text shortened to the width at hand, while text() and the size hint keep the
 * whole of it.
 */
#include "SorvelDiskUsageUI/Views/ElidingLabel.h"

#include <QPainter>

namespace sorvel::diskusage {

ElidingLabel::ElidingLabel(QWidget* parent, Qt::TextElideMode mode) : QLabel(parent), mode_(mode)
{
    // Ignored lets a layout give the label whatever width is left; otherwise a long text would
    // claim its full width from its neighbours.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize ElidingLabel::minimumSizeHint() const
{
    return {fontMetrics().averageCharWidth() * 4, fontMetrics().height()};
}

QSize ElidingLabel::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(text()), fontMetrics().height()};
}

void ElidingLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const QRect area = contentsRect();
    painter.drawText(area, static_cast<int>(alignment() | Qt::AlignVCenter),
                     fontMetrics().elidedText(text(), mode_, area.width()));
}

} // namespace sorvel::diskusage
