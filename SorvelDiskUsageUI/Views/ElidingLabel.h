// A one-line label that cuts its text in the middle when it is too long, so a path keeps its start
// and its last component in view.
#pragma once

#include <QLabel>

namespace sorvel::diskusage {

class ElidingLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidingLabel(QWidget* parent = nullptr, Qt::TextElideMode mode = Qt::ElideMiddle);

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::TextElideMode mode_;
};

} // namespace sorvel::diskusage
