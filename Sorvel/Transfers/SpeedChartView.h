// The throughput chart of one operation, and the rate text that the chart, the transfer card and the
// progress details of the operations popover share.
#pragma once

#include <QString>
#include <QWidget>

namespace sorvel::app {

class SpeedChartView : public QWidget {
    Q_OBJECT

public:
    // What a rate counts per second.
    enum class Unit { bytes, items };

    using QWidget::QWidget;

    // "1.5 MB/s" for bytes; "0.5 items/s", "1 item/s", "1,235 items/s" for items, in the current
    // locale. A negative or non-finite rate reads as 0.
    static QString format(double rate, Unit unit);
};

} // namespace sorvel::app
