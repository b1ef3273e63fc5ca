// The toolbar's operations button: the operations symbol while nothing runs; while operations run, a
// small ring in the symbol's place, spinning without a combined fraction, else filled to it. The ring
// is painted by the button itself, so a click on it is a click on the button.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QToolButton>

namespace sorvel::app {

class OperationCenter;

class OperationsToolbarButton : public QToolButton {
    Q_OBJECT

public:
    enum class Ring { hidden, spinning, determinate };

    explicit OperationsToolbarButton(OperationCenter& center, QWidget* parent = nullptr);

    Ring ring() const { return ring_; }
    // On the ring's scale of 0 to 100; 0 unless determinate.
    double ringValue() const { return ringValue_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Coalesces the changes of one turn of the event loop into one update.
    void scheduleUpdate();
    void update();
    void observe();

    OperationCenter& center_;
    Ring ring_ = Ring::hidden;
    double ringValue_ = 0;
    int spin_ = 0;
    bool updateScheduled_ = false;
    QTimer spinner_;
    std::vector<QMetaObject::Connection> connections_;
};

} // namespace sorvel::app
