// A plain-text label that wraps its words, whose sizes at a width are worked out once for each text,
// font and width and then kept: laying out a wrapped text is what costs most when the problem list
// measures its rows, and a row is measured many times over at the same few widths.
#pragma once

#include <QLabel>

namespace sorvel::app {

class WrappedLabel : public QLabel {
    Q_OBJECT

public:
    explicit WrappedLabel(QWidget* parent = nullptr);

    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // How many sizes are kept for all such labels together; the oldest half goes beyond it.
    static constexpr int keptSizes = 8192;
    // Lets every kept size go (a benchmark starts each run from nothing).
    static void forgetSizes();

private:
    enum class Measure : char { heightForWidth, sizeHint, minimumSizeHint };
    QSize kept(Measure measure, int width) const;
};

} // namespace sorvel::app
